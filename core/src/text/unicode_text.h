// Small Unicode helpers for texts read from outside files: white space as Unicode
// defines it, and UTF-8 decoding that never fails.
//
// The texts handled here come from add-on authors and other programs (TOC files,
// version texts, registry values), so they are treated as bytes that may or may not
// be UTF-8: trimming removes only well-formed white-space characters, and the lossy
// decoder replaces each maximal ill-formed subpart with U+FFFD, so its result is
// always valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

// Unicode's White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(char32_t c);

// One decoded character and the number of bytes it took.
struct Utf8Char {
  char32_t value;
  std::size_t length;
};

// The well-formed UTF-8 character at the start of `text`; none when the text is empty
// or does not begin with one.
std::optional<Utf8Char> decode_utf8_char(std::string_view text);

// `text` without Unicode white space at its start, its end, or both.
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);

// `bytes` as UTF-8 with every maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace brenmar
