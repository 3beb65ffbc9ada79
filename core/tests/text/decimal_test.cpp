#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace brenmar {
namespace {

TEST(ParseDecimal, DigitsOnlyWithinTheLimit) {
  constexpr std::uint64_t kAll = UINT64_MAX;
  struct Case {
    std::string_view text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  for (const Case& c :
       {Case{"0", kAll, 0}, Case{"007", kAll, 7}, Case{"18446744073709551615", kAll, kAll},
        Case{"18446744073709551616", kAll, std::nullopt}, Case{"99999999999999999999999", kAll, std::nullopt},
        Case{"4294967295", 4294967295u, 4294967295u}, Case{"4294967296", 4294967295u, std::nullopt},
        Case{"2147483648", 2147483647u, std::nullopt}, Case{"10", 9, std::nullopt}, Case{"9", 9, 9},
        Case{"", kAll, std::nullopt}, Case{"+1", kAll, std::nullopt}, Case{"-1", kAll, std::nullopt},
        Case{" 1", kAll, std::nullopt}, Case{"1 ", kAll, std::nullopt}, Case{"1a", kAll, std::nullopt},
        Case{"\xd9\xa1", kAll, std::nullopt}}) {  // an Arabic-Indic digit is no ASCII digit
    EXPECT_EQ(parse_decimal(c.text, c.max), c.value) << c.text;
  }
}

TEST(DecimalOverflows, ThePositionOfTheFirstSignificantDigitDecides) {
  // Layouts of texts as the readers find them; the exponent carries its sign apart.
  struct Case {
    std::string_view text;
    DecimalLayout layout;
    bool overflows;
  };
  for (const Case& c : {
           Case{"1e400", {0, 1, 1, 1, false, 400}, true},
           Case{"1e-400", {0, 1, 1, 1, true, 400}, false},
           Case{"0.0001e-320", {0, 1, 2, 6, true, 320}, false},
           Case{"0.001e310", {0, 1, 2, 5, false, 310}, true},       // 1e307 after the shift: still left of the point
           Case{"000.000", {0, 3, 4, 7, false, 999999999}, false},  // no significant digit: a zero
           Case{"12345e-5", {0, 5, 5, 5, true, 5}, false},          // magnitude 0: below 1
           Case{"12345e-4", {0, 5, 5, 5, true, 4}, true},
       }) {
    EXPECT_EQ(decimal_overflows(c.text, c.layout), c.overflows) << c.text;
  }
}

}  // namespace
}  // namespace brenmar
