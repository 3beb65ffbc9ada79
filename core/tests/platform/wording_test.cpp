/*
 * Checks the replacement texts for wording that names parts of Windows. local_wording finds a
 * replacement by key, while localized_text takes the finished Windows text and gives back its
 * local counterpart, or the same text when it has none. The last loop goes over
 * local_wording_table itself, so entries added later are checked too.
 */
#include "platform/wording.h"

#include <gtest/gtest.h>

#include <set>

namespace brenmar {
namespace {

TEST(LocalWording, TheTextsThatNameWindowsParts) {
  struct Case {
    std::string_view key;
    std::string_view want;
  };
  const Case cases[] = {
      {"write_denied",
       "Your system didn't let Brenmar UI change the AddOn's folder. Check that you can write to it and close programs "
       "that may have it open, then Try again."},
      {"credential_store_unavailable", "The system keyring couldn't be used: you'll sign in again next time."},
      {"write_failure_denied_start", "Your system didn't let Brenmar UI change "},
      {"write_failure_denied_end",
       " Check that you can write to it and close programs that may have it open, then Try again."},
      {"take_over_denied", "the system didn't allow the change"},
  };
  for (const Case& c : cases) EXPECT_EQ(local_wording(c.key), c.want) << c.key;
  // A key without a replacement gives nullopt, which a caller can tell from an empty text.
  EXPECT_EQ(local_wording("write_failed"), std::nullopt);
  EXPECT_EQ(local_wording(""), std::nullopt);
}

TEST(LocalWording, WindowsTextsAreReplacedAndOthersKept) {
  // Whole texts are matched, not words inside them: this sentence is replaced, yet "Windows
  // Credential Manager" alone stays as it is below.
  EXPECT_EQ(localized_text("Windows Credential Manager couldn't be used: you'll sign in again next time."),
            "The system keyring couldn't be used: you'll sign in again next time.");
  EXPECT_EQ(localized_text("Windows didn't allow the change"), "the system didn't allow the change");
  // Texts that are never shown, and every other text, stay byte for byte.
  for (std::string_view kept : {"File Explorer", "Windows Credential Manager", "the Windows app-data folder",
                                "Brenmar UI couldn't save its settings on this PC.", ""}) {
    EXPECT_EQ(localized_text(kept), kept);
  }
  // No local text still names a Windows part, and each key is listed once.
  std::set<std::string_view> keys;
  for (const auto& e : local_wording_table()) {
    // insert reports false in second when the key is already in the set, which is how a doubled
    // entry shows up.
    EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    for (std::string_view word : {"Windows", "Explorer", "Credential Manager"}) {
      EXPECT_EQ(e.local_text.find(word), std::string_view::npos) << e.key;
    }
  }
}

}  // namespace
}  // namespace brenmar
