// The runs of a JSON string's bytes that stand as they are: neither the reader nor the
// writer has anything to do with a byte that is no quotation mark, backslash or
// control byte, so both go over such runs eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brenmar {

// Where the run of such bytes from `at` ends: at the first quotation mark, backslash
// or byte below 0x20, or the end of `s`.
inline std::size_t json_plain_run_end(std::string_view s, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  while (s.size() - at >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + at, 8);
    // A byte below 0x20 is one that x - 0x20.. borrows into while its own top bit is clear.
    const std::uint64_t stops = has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\')) |
                                ((word - kOnes * 0x20) & ~word & kHigh);
    if (stops != 0) break;
    at += 8;
  }
  while (at < s.size()) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++at;
  }
  return at;
}

}  // namespace brenmar
