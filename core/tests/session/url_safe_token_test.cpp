/*
 * Checks the text forms used for url-safe tokens and form bodies. A token is 43 characters of the
 * base64url alphabet, the unpadded form of 32 bytes; it is tested on fixed strings, on a fixed
 * byte source and on the system source. The encoder is compared through both of its outputs, a
 * plain string and a SecretText, and the form encoder on one body built pair by pair.
 */
#include "session/url_safe_token.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

namespace brenmar {
namespace {

// 32 bytes are 256 bits, so the 43rd character carries just 4 of them. The check is on length and
// alphabet: 43 times 'a' passes although its spare low bits are not zero.
TEST(UrlSafeToken, AcceptsExactlyTheFortyThreeCharacterForm) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {std::string(43, 'a'), true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop-_", false},  // 44
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmno-_", true},
      {std::string(42, 'a'), false},
      {std::string(42, 'a') + "=", false},
      {std::string(42, 'a') + "+", false},
      {std::string(42, 'a') + "/", false},
      {std::string(42, 'a') + ".", false},
      {std::string(42, 'a') + "%", false},
      {std::string(42, 'a') + std::string(1, '\0'), false},
      {std::string(41, 'a') + "\xc3\xa9", false},  // 43 bytes, not all token characters
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_url_safe_token(c.text), c.ok) << c.text;
    auto checked = check_url_safe_token(SecretText(c.text));
    EXPECT_EQ(checked.has_value(), c.ok) << c.text;
    if (checked) {
      EXPECT_EQ(checked->view(), c.text);
    }
  }
}

TEST(UrlSafeToken, NewTokensComeFromThirtyTwoRandomBytes) {
  // Known bytes give the base64url text of those bytes without padding.
  auto fixed = [](std::span<std::uint8_t> out) {
    // Starts with 3, 11, 19, which encode as "AwsT", and ends at 31 * 8 + 3 = 251, so no value
    // wraps.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 8 + 3);
    return true;
  };
  auto token = random_url_safe_token(fixed);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "AwsTGyMrMztDS1NbY2tze4OLk5ujq7O7w8vT2-Pr8_s");

  // A source that reports failure, or an empty one, must yield no token rather than one made from
  // unfilled bytes.
  auto failing = [](std::span<std::uint8_t>) { return false; };
  EXPECT_FALSE(random_url_safe_token(failing));
  EXPECT_FALSE(random_url_safe_token(RandomSource()));

  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto t = random_url_safe_token(system_random_bytes);
    ASSERT_TRUE(t);
    EXPECT_TRUE(is_url_safe_token(t->view()));
    seen.insert(std::string(t->view()));
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(UrlSafeToken, Base64UrlMatchesTheStandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const Case& c : cases) {
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(base64url_text(bytes), c.text);
    SecretText secret;
    append_base64url(secret, bytes);
    EXPECT_EQ(secret.view(), c.text);
  }
}

TEST(FormEncoding, EscapesEverythingButTheUnreservedSet) {
  SecretText form;
  // Pairs are joined by '&' from the second on. A space becomes '+', '*' stays as it is and '~' is
  // escaped.
  append_form_pair(form, "redirect_uri", "http://127.0.0.1:5000/callback");
  append_form_pair(form, "a b", "x*y-z._~+&=%");
  append_form_pair(form, "utf", "\xc3\xa9");
  EXPECT_EQ(form.view(), "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&a+b=x*y-z._%7E%2B%26%3D%25&utf=%C3%A9");
}

}  // namespace
}  // namespace brenmar
