/*
 * Holds pairs of user-facing texts, the Windows wording and its replacement for other systems, in
 * one constant table. It is searched from the top either by key or by the Windows text itself.
 */
#include "platform/wording.h"

#include <array>

namespace brenmar {

namespace {

// The "start" text ends with a space and the "end" text begins with one, so whatever is put
// between them brings no spaces of its own.
constexpr std::array<WordingEntry, 5> kTable{{
    {"write_denied",
     "Windows didn't let Brenmar UI change the AddOn's folder. If Windows Security says it blocked a change, allow "
     "Brenmar UI there; otherwise close programs that may have the folder open, then Try again.",
     "Your system didn't let Brenmar UI change the AddOn's folder. Check that you can write to it and close programs "
     "that may have it open, then Try again."},
    {"credential_store_unavailable", "Windows Credential Manager couldn't be used: you'll sign in again next time.",
     "The system keyring couldn't be used: you'll sign in again next time."},
    {"write_failure_denied_start", "Windows didn't let Brenmar UI change ",
     "Your system didn't let Brenmar UI change "},
    {"write_failure_denied_end",
     " If Windows Security says it blocked a change, allow Brenmar UI there; otherwise close programs that may have "
     "the "
     "folder open, then Try again.",
     " Check that you can write to it and close programs that may have it open, then Try again."},
    {"take_over_denied", "Windows didn't allow the change", "the system didn't allow the change"},
}};

}  // namespace

std::span<const WordingEntry> local_wording_table() {
  return kTable;
}

std::optional<std::string_view> local_wording(std::string_view key) {
  for (const auto& e : kTable) {
    if (e.key == key) return e.local_text;
  }
  return std::nullopt;
}

// Only a whole, exact match is replaced: "Windows didn't allow the change" gives "the system
// didn't allow the change", but with a full stop added it comes back unchanged. That fallback
// views the caller's own characters, so they must outlive the result.
std::string_view localized_text(std::string_view windows_text) {
  for (const auto& e : kTable) {
    if (e.windows_text == windows_text) return e.local_text;
  }
  return windows_text;
}

}  // namespace brenmar
