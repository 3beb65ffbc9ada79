/*
 * Accepts a text by comparing its size with the trimmed size, then decoding one UTF-8 character at
 * a time, so that the limit counts characters and not bytes.
 */
#include "versions/display_name.h"

#include <cstddef>

#include "text/unicode_text.h"

namespace brenmar {

bool is_valid_display_name(std::string_view text) {
  if (text.empty() || trim_unicode_space(text).size() != text.size()) return false;
  std::size_t count = 0;
  while (!text.empty()) {
    const auto ch = decode_utf8_char(text);
    if (!ch) return false;
    const char32_t c = ch->value;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (++count > 100) return false;
    text.remove_prefix(ch->length);
  }
  return true;
}

}  // namespace brenmar
