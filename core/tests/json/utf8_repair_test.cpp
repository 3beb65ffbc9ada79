#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace brenmar {
namespace {

// One U+FFFD per longest start of a well-formed character, as browsers decode.
TEST(Utf8Repair, ReplacesEachIllFormedSequence) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},          // cut after the first byte
      {"\xE2\x82", r},      // one start of a three-byte character
      {"\xF0\x9F\x98", r},  // one start of a four-byte character
      {"\xF0\x9F\x98"
       "x",
       r + "x"},                            // ... followed by ASCII
      {"\xC0\xAF", r + r},                  // an overlong form starts nothing
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
      {"\x80\x80", r + r},  // lone continuation bytes
  };
  for (const Case& c : cases) {
    const std::string got = to_valid_utf8(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

}  // namespace
}  // namespace brenmar
