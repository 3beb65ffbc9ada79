/*
 * Checks, repairs and converts text between UTF-8, code points and UTF-16. Validation and repair
 * both step through the bytes with char_length, so they agree on what is well formed;
 * next_code_point relies on decode_utf8_char instead. Encoding goes through append_utf8, which
 * utf16_to_utf8 calls once for each character.
 */
#include "text/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/unicode_text.h"

namespace brenmar {

namespace {

// The length (1 to 4) of the well-formed character that starts at `p`, or 0 when none
// does; then `*subpart` is the length of the longest start of a well-formed character
// there (at least 1), the unit that one U+FFFD replaces.
std::size_t char_length(const unsigned char* p, const unsigned char* end, std::size_t* subpart) {
  // Reads a byte at once, so p must be before end.
  const unsigned char c = *p;
  *subpart = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // Only the second byte has a narrower range for some leads: E0 80 would be an overlong form and
  // F4 90 would pass U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  const auto left = static_cast<std::size_t>(end - p) - 1;
  for (std::size_t i = 1; i <= need; ++i) {
    // Checked before p[i] is read. For E2 82 at the end of the text, subpart is already 2, so the
    // cut-off pair becomes one U+FFFD.
    if (i > left) return 0;
    const bool ok = i == 1 ? (p[1] >= lo && p[1] <= hi) : (p[i] & 0xC0) == 0x80;
    if (!ok) return 0;
    *subpart = i + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t subpart = 0;
  while (p < end) {
    // Eight ASCII bytes at a time: the common case of every document.
    if (end - p >= 8) {
      std::uint64_t chunk;
      // memcpy allows a read at any alignment. The mask picks the top bit of each byte, so byte
      // order does not matter.
      std::memcpy(&chunk, p, 8);
      if ((chunk & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const std::size_t n = char_length(p, end, &subpart);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // Only a first guess: a single bad byte grows to three.
  out.reserve(text.size() + 8);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  std::size_t subpart = 0;
  while (p < end) {
    const std::size_t n = char_length(p, end, &subpart);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // subpart is at least 1, so the loop always advances.
      p += subpart;
    } else {
      out.append(text.data() + (p - begin), n);
      p += n;
    }
  }
  return out;
}

// Expects a scalar value, since only the size of cp is looked at. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// pos must not exceed the text size, or substr throws. A cut-off E2 82 yields two U+FFFD here, one
// for each byte, where to_valid_utf8 writes one.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  if (auto c = decode_utf8_char(text.substr(pos))) {
    pos += c->length;
    return c->value;
  }
  ++pos;
  return 0xFFFD;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A high surrogate without a low one after it uses up only itself; the next unit is then
    // judged on its own. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace brenmar
