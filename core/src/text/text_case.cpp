/*
 * Folds letter case at two levels: byte by byte for ASCII, and through ICU for everything else.
 * The full path decodes UTF-8 to UTF-16, lets ICU lower-case the units and encodes the result
 * again, while pure ASCII input takes the byte path and never reaches ICU.
 */
#include "text/text_case.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace brenmar {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative, so without the cast this test would
    // miss them.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  // The size test keeps the subtraction from wrapping; an empty suffix matches every text.
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string lower_case_full(std::string_view text) {
  // ASCII text, the usual case, lower-cases letter by letter: the full mapping changes
  // nothing else in ASCII.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return ascii_lowered(text);
  }
  // To UTF-16 with replacement characters, lower-case, back to UTF-8.
  std::u16string units;
  // Enough for any input: a character never takes more UTF-16 units than UTF-8 bytes.
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give 0xD83D, the low ten bits 0x200 give
      // 0xDE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  if (units.empty()) return {};
  // Lower-casing can lengthen a text (İ becomes two units); one retry with the size asked.
  std::vector<UChar> lowered(units.size() + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), reinterpret_cast<const UChar*>(units.data()),
                   static_cast<int32_t>(units.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.resize(static_cast<std::size_t>(length));
    // ICU does nothing when called with a failed status, so it must be cleared before the retry.
    // The buffer then fits exactly, without a terminator, which is why the length is passed on
    // below.
    status = U_ZERO_ERROR;
    length = u_strToLower(lowered.data(), length, reinterpret_cast<const UChar*>(units.data()),
                          static_cast<int32_t>(units.size()), "", &status);
  }
  // If ICU fails, the caller gets the input bytes back, neither lower-cased nor repaired.
  if (U_FAILURE(status)) return std::string(text);
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(lowered.data()), static_cast<std::size_t>(length)));
}

}  // namespace brenmar
