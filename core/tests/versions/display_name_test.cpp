#include "versions/display_name.h"

#include <gtest/gtest.h>

#include <string>

namespace brenmar {
namespace {

TEST(IsValidDisplayName, CountsCharactersAndRefusesControlsAndOuterSpace) {
  std::string wide100;
  for (int i = 0; i < 100; ++i) wide100 += "\xE2\x82\xAC";  // 100 characters, 300 bytes
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"1.2.3", true},
      {"v1.0 beta", true},  // inner space is fine
      {"x", true},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {wide100, true},
      {wide100 + "x", false},
      {"", false},
      {" 1.0", false},
      {"1.0\n", false},
      {"\xE3\x80\x80"
       "1.0",
       false},                     // ideographic space
      {"1.0\xE2\x80\xAF", false},  // narrow no-break space
      {"1\x1F", false},
      {"1\x7F", false},
      {"1\xC2\x80", false},  // U+0080
      {"1\xC2\x9F", false},  // U+009F
      {"1\xC2\xA0"
       "0",
       true},  // a no-break space inside the text
      {"\xE2\x80\x8B"
       "1",
       true},  // zero-width space is not white space
      {"1\xFF", false},
      {"1\xC3", false},  // a cut sequence
      {std::string("1\0"
                   "2",
                   3),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_display_name(c.text), c.valid) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace brenmar
