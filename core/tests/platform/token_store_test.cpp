/*
 * Checks the form a stored token must have, the user name built for its entry, and the in-memory
 * store that stands in for a system one. Raw secret bytes go through stored_token_from_text, which
 * accepts 43 bytes of letters, digits, "-" and "_". The fake is then taken through empty,
 * overwritten, malformed and unavailable states in that order, each step building on the entry the
 * previous one left.
 */
#include "platform/token_store.h"
#include "doubles/memory_token_store.h"
#include "testing/expected_error.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

SecretBytes bytes_of(std::string_view text) {
  return SecretBytes(text.begin(), text.end());
}

const std::string kToken = "Abcdefghij-klmnopqrst_uvwxyz0123456789ABCDE";

TEST(StoredToken, OnlyTheTokenForm) {
  ASSERT_EQ(kToken.size(), 43u);
  auto token = stored_token_from_text(bytes_of(kToken));
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), kToken);

  std::string with_plus = kToken;
  // "+" and "/" belong to ordinary base64, whose URL-safe form uses "-" and "_" instead.
  with_plus[5] = '+';
  std::string with_slash = kToken;
  with_slash[42] = '/';
  std::string with_nul = kToken;
  with_nul[0] = '\0';
  std::string with_space = kToken;
  with_space[20] = ' ';
  // The length is right when counted in bytes, so the refusal has to come from the bytes
  // themselves.
  std::string non_ascii = kToken.substr(0, 41) + "\xC3\xA9";  // 43 bytes, 42 characters
  std::string not_utf8 = kToken.substr(0, 42) + "\xFF";
  for (const std::string& bad : {kToken.substr(0, 42), kToken + "A", std::string(), with_plus, with_slash, with_nul,
                                 with_space, non_ascii, not_utf8, kToken + "\n"}) {
    EXPECT_FALSE(stored_token_from_text(bytes_of(bad))) << bad;
  }
}

TEST(TokenUserName, DomainThenSignIn) {
  EXPECT_EQ(token_user_name("brenmar.example"), "brenmar.example sign-in");
}

TEST(MemoryTokenStoreFake, BehavesAsTheStoreSays) {
  MemoryTokenStore store;
  EXPECT_EQ(store.service(), "Brenmar UI");
  // Nothing stored: no token, and deleting succeeds.
  auto none = store.read_token();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(store.delete_token());

  const std::string second = std::string(43, 'b');
  ASSERT_TRUE(store.write_token(kToken));
  ASSERT_TRUE(store.write_token(second));
  auto read = store.read_token();
  // The outer result says whether the store answered, the inner one whether it held a token.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->view(), second);

  // A secret of another form reads as no token; the entry stays for the next write.
  store.store_secret("not a token");
  auto other = store.read_token();
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  EXPECT_TRUE(store.has_entry());

  store.unavailable = true;
  EXPECT_EQ(testing::error_of(store.read_token()).what, "Windows Credential Manager");
  EXPECT_EQ(testing::error_of(store.write_token(kToken)).what, "Windows Credential Manager");
  EXPECT_EQ(testing::error_of(store.delete_token()).what, "Windows Credential Manager");
}

}  // namespace
}  // namespace brenmar
