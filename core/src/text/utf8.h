// UTF-8 checks and encoding shared by every reader of outside text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenmar {

// True when `text` is valid UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD, one for each longest start
// of a well-formed character (or each single byte that starts none); a valid text
// comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// The next character of UTF-8 text at `pos`: its code point, advancing `pos` past it;
// a byte that starts no valid sequence gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// UTF-16 code units as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace brenmar
