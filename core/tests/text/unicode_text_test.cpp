#include "text/unicode_text.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

TEST(TrimUnicodeSpace, RemovesOnlyWellFormedSpace) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {" \t\r\nab c\r\n", "ab c"},
      {"\xC2\x85\xC2\xA0x\xE2\x80\x80\xE2\x80\xA8\xE3\x80\x80", "x"},
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor is a byte-order mark
      {"\x80 x \x80", "\x80 x \x80"},      // stray bytes stop the trim
      {" \xC2", "\xC2"},                   // a cut sequence at the end stays
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.want) << c.text;
  EXPECT_EQ(trim_unicode_space_start("  a  "), "a  ");
  EXPECT_EQ(trim_unicode_space_end("  a  "), "  a");
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view bytes;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // one cut sequence, one mark
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong: two marks
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace brenmar
