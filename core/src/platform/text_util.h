// Small text helpers shared by the platform readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace brenmar::platform_text {

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when ASCII letter case is ignored.
bool ascii_iequals(std::string_view a, std::string_view b);

// The next character of UTF-8 text at `pos`: its code point, advancing `pos` past it;
// a byte that starts no valid sequence gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

using ::brenmar::append_utf8;

// UTF-16 code units as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Full Unicode lower case (root locale); invalid UTF-8 becomes U+FFFD first.
std::string lower_case_full(std::string_view text);

}  // namespace brenmar::platform_text
