/*
 * Turns the bytes at pos_ into strings, numbers, literals and member names, each read leaving pos_
 * just past what it consumed. The caller picks the read from the byte it sees and skips whitespace
 * itself; only the gap before a colon is skipped here. A failed read does not put pos_ back, so
 * scanning cannot resume after one. Both key reads end in read_colon, and what follows a number or
 * literal is left for the caller to judge.
 */
#include "json/json_scanner.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "json/json_plain_bytes.h"
#include "text/decimal.h"
#include "text/utf8.h"

namespace brenmar {

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<void, JsonError> JsonScanner::read_string(std::string& out) {
  // pos_ is at the opening quotation mark.
  ++pos_;
  out.clear();
  // Remembered rather than returned at once, so a syntax fault later in the same string is
  // reported in preference to the surrogate.
  bool lone_surrogate = false;
  const std::size_t n = s_.size();
  while (true) {
    // Unescaped bytes are copied a run at a time; the byte that ends a run is a quotation mark, a
    // control byte or a backslash, handled in that order below.
    std::size_t run = json_plain_run_end(s_, pos_);
    out.append(s_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= n) return std::unexpected(JsonError::syntax(n));
    unsigned char c = cur();
    if (c == '"') {
      ++pos_;
      if (lone_surrogate) return std::unexpected(JsonError::lone_surrogate());
      return {};
    }
    if (c < 0x20) return std::unexpected(JsonError::syntax(pos_));
    // A backslash.
    ++pos_;
    if (pos_ >= n) return std::unexpected(JsonError::syntax(n));
    unsigned char e = cur();
    switch (e) {
      case '"':
        out.push_back('"');
        ++pos_;
        continue;
      case '\\':
        out.push_back('\\');
        ++pos_;
        continue;
      case '/':
        out.push_back('/');
        ++pos_;
        continue;
      case 'b':
        out.push_back('\b');
        ++pos_;
        continue;
      case 'f':
        out.push_back('\f');
        ++pos_;
        continue;
      case 'n':
        out.push_back('\n');
        ++pos_;
        continue;
      case 'r':
        out.push_back('\r');
        ++pos_;
        continue;
      case 't':
        out.push_back('\t');
        ++pos_;
        continue;
      case 'u':
        break;
      default:
        return std::unexpected(JsonError::syntax(pos_));
    }
    // `at` is the index of the 'u', so five bytes must remain: the letter and four hex digits.
    // Gives -1 when they do not, or when a digit is bad.
    auto read_unit = [&](std::size_t at) -> int {
      if (n - at < 5) return -1;
      int v = 0;
      for (std::size_t i = 1; i <= 4; ++i) {
        int h = hex_value(static_cast<unsigned char>(s_[at + i]));
        if (h < 0) return -1;
        v = v * 16 + h;
      }
      return v;
    };
    int unit = read_unit(pos_);
    if (unit < 0) return std::unexpected(JsonError::syntax(pos_));
    pos_ += 5;
    auto u = static_cast<std::uint32_t>(unit);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A pair only when an escaped low surrogate follows at once.
      if (n - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
        int low = read_unit(pos_ + 1);
        // A bad second escape gives -1 and fails this test too. pos_ then still stands at its
        // backslash, so the next turn of the loop reads it on its own and reports any fault there.
        if (low >= 0xDC00 && low <= 0xDFFF) {
          pos_ += 6;
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00));
          continue;
        }
      }
      lone_surrogate = true;
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      lone_surrogate = true;
      continue;
    }
    append_utf8(out, u);
  }
}

// Needs pos_ to be inside the text, since the first byte is read unchecked.
std::expected<double, JsonError> JsonScanner::read_number() {
  const std::size_t start = pos_;
  const std::size_t n = s_.size();
  auto is_digit = [&](std::size_t i) { return i < n && s_[i] >= '0' && s_[i] <= '9'; };
  bool negative = false;
  if (s_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (!is_digit(pos_)) return std::unexpected(JsonError::syntax(pos_));
  const std::size_t int_start = pos_;
  std::uint64_t digits = 0;  // of the whole part, while it has at most 15
  // A leading zero ends the whole part: "01" yields 0 with pos_ at the '1', which the caller meets
  // as a stray byte.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (is_digit(pos_)) {
      // Digits past the fifteenth are only counted, through pos_, so the sum cannot overflow;
      // longer numbers are converted from their text below.
      if (pos_ - int_start < 15) digits = digits * 10 + static_cast<std::uint64_t>(s_[pos_] - '0');
      ++pos_;
    }
  }
  const std::size_t int_end = pos_;
  // A whole number of at most 15 digits is exact as a double: read as digits, it is
  // the value from_chars gives.
  if (int_end - int_start <= 15 && (pos_ >= n || (s_[pos_] != '.' && s_[pos_] != 'e' && s_[pos_] != 'E'))) {
    const auto whole = static_cast<double>(digits);
    // Negating the double rather than the integer keeps the sign of "-0".
    return negative ? -whole : whole;
  }
  // Equal bounds stand for an absent fraction.
  std::size_t frac_start = pos_, frac_end = pos_;
  if (pos_ < n && s_[pos_] == '.') {
    ++pos_;
    if (!is_digit(pos_)) return std::unexpected(JsonError::syntax(pos_));
    frac_start = pos_;
    while (is_digit(pos_)) ++pos_;
    frac_end = pos_;
  }
  bool exp_negative = false;
  std::int64_t exponent = 0;
  if (pos_ < n && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (s_[pos_] == '+' || s_[pos_] == '-')) {
      exp_negative = s_[pos_] == '-';
      ++pos_;
    }
    if (!is_digit(pos_)) return std::unexpected(JsonError::syntax(pos_));
    while (is_digit(pos_)) {
      // Growth stops once the exponent reaches 1'000'000'000, so it stays under 10^10 and fits
      // however many digits the text has.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s_[pos_] - '0');
      ++pos_;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, value);
  // from_chars gives this one code both for too large and too small, and leaves `value` unset. The
  // layout of the digits tells them apart: 1e400 is refused, while 1e-400 becomes 0 and -1e-400
  // becomes -0.
  if (ec == std::errc::result_out_of_range) {
    const DecimalLayout layout{int_start, int_end, frac_start, frac_end, exp_negative, exponent};
    if (decimal_overflows(s_, layout)) return std::unexpected(JsonError::number_too_large());
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != s_.data() + pos_) {
    return std::unexpected(JsonError::syntax(start));
  }
  if (!std::isfinite(value)) return std::unexpected(JsonError::number_too_large());
  return value;
}

std::expected<JsonValue, JsonError> JsonScanner::read_literal() {
  const std::size_t start = pos_;
  // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal instead
  // of reading past it.
  auto match = [&](std::string_view word) { return s_.substr(start, word.size()) == word; };
  switch (s_[pos_]) {
    case 'n':
      if (match("null")) {
        pos_ += 4;
        return JsonValue(nullptr);
      }
      break;
    case 't':
      if (match("true")) {
        pos_ += 4;
        return JsonValue(true);
      }
      break;
    case 'f':
      if (match("false")) {
        pos_ += 5;
        return JsonValue(false);
      }
      break;
    default:
      break;
  }
  return std::unexpected(JsonError::syntax(start));
}

std::expected<void, JsonError> JsonScanner::read_key(std::string& key) {
  if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
  if (cur() != '"') return std::unexpected(JsonError::syntax(pos_));
  if (auto r = read_string(key); !r) return r;
  return read_colon();
}

// The view returned points into the text or into `scratch`, so in the second case it holds only
// until `scratch` next changes.
std::expected<std::string_view, JsonError> JsonScanner::read_key_in_place(std::string& scratch) {
  if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
  if (cur() != '"') return std::unexpected(JsonError::syntax(pos_));
  std::string_view key;
  const std::size_t end = json_plain_run_end(s_, pos_ + 1);
  // For "id" at offset 0, `end` is 3: the key is the two bytes from 1, and pos_ becomes 4. When
  // the run stops at anything else, pos_ has not moved, so read_string starts over from the
  // opening mark.
  if (end < s_.size() && s_[end] == '"') {
    key = s_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
  } else {
    if (auto r = read_string(scratch); !r) return std::unexpected(r.error());
    key = scratch;
  }
  if (auto r = read_colon(); !r) return std::unexpected(r.error());
  return key;
}

std::expected<void, JsonError> JsonScanner::read_colon() {
  skip_ws();
  if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
  if (cur() != ':') return std::unexpected(JsonError::syntax(pos_));
  ++pos_;
  return {};
}

}  // namespace brenmar
