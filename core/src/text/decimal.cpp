/*
 * Works on the digit text alone, with no floating-point conversion; the two functions share no
 * state.
 */
#include "text/decimal.h"

namespace brenmar {

std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t max) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the digit goes in: with max 255 and value 25, digit 5 passes (25 <= 25) and
    // digit 6 stops (25 > 24).
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool decimal_overflows(std::string_view text, const DecimalLayout& layout) {
  std::int64_t magnitude = 0;
  bool found = false;
  for (std::size_t i = layout.int_start; i < layout.int_end && !found; ++i) {
    if (text[i] != '0') {
      magnitude = static_cast<std::int64_t>(layout.int_end - i);
      found = true;
    }
  }
  for (std::size_t i = layout.frac_start; i < layout.frac_end && !found; ++i) {
    if (text[i] != '0') {
      magnitude = -static_cast<std::int64_t>(i - layout.frac_start);
      found = true;
    }
  }
  // "12.5e3" gives 2 + 3 = 5, too large; "0.001e-400" gives -2 - 400 = -402, too small.
  magnitude += layout.exponent_negative ? -layout.exponent : layout.exponent;
  return found && magnitude > 0;
}

}  // namespace brenmar
