// Decimal numbers in text: the one reader of unsigned decimal digits, and the range
// test that the JSON and saved-variables readers share for their floating numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace brenmar {

// The value of a text of ASCII digits only (at least one; leading zeros allowed) when
// it is at most `max`; none for any other text or a larger value.
std::optional<std::uint64_t> parse_decimal(std::string_view digits,
                                           std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// Where the parts of a decimal floating number lie in its text: the integer digits
// [int_start, int_end), the fraction digits [frac_start, frac_end) (empty when there
// are none) and the exponent's value (saturated; its sign apart).
struct DecimalLayout {
  std::size_t int_start = 0;
  std::size_t int_end = 0;
  std::size_t frac_start = 0;
  std::size_t frac_end = 0;
  bool exponent_negative = false;
  std::int64_t exponent = 0;
};

// For a number the double conversion found out of range: true when it is too large
// (its first significant digit stands left of the decimal point), false when it is
// too small to tell from zero (the nearest double is a zero).
bool decimal_overflows(std::string_view text, const DecimalLayout& layout);

}  // namespace brenmar
