/*
 * Judges whether the names in a path obey the Windows rules, and folds names to upper case,
 * without calling Windows itself. check_windows_file_name splits the path at "/" and gives each
 * part to check_part, which answers with the fixed text of the first broken rule or with none. The
 * reserved-name test and fold_name share fold_char, so both see letter case the same way.
 * WindowsFileNameRules forwards to these functions and adds the link test.
 */
#include "file_names/file_name_rules.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace brenmar {

namespace {

constexpr std::string_view kTooLong = "a name is too long";
constexpr std::string_view kForbidden = "a name holds a character Windows forbids";
constexpr std::string_view kControl = "a name holds a control character";
constexpr std::string_view kTrailing = "a name ends with a dot or a space";
constexpr std::string_view kReserved = "a name is a reserved device name";
constexpr std::string_view kShortName = "a name has the form of a short (8.3) name, which can stand for another file";

// Linux refuses a single name longer than this many bytes.
constexpr std::size_t kMaxNameBytes = 255;
// Windows refuses a name of this many UTF-16 code units or more.
constexpr std::size_t kMaxNameUnits = 256;

// The reserved device names, already in folded (upper-case) form, as code points.
constexpr std::size_t kMaxReservedLength = 7;
struct ReservedName {
  std::array<char32_t, kMaxReservedLength> chars;
  std::size_t length;
};

// Evaluated at compile time for kReservedNames, so a name longer than kMaxReservedLength would not
// compile. The unused places stay zero, and comparisons go by length.
constexpr ReservedName reserved(std::u32string_view text) {
  ReservedName r{{}, text.size()};
  for (std::size_t i = 0; i < text.size(); ++i) r.chars[i] = text[i];
  return r;
}

constexpr std::array<ReservedName, 33> kReservedNames = {
    reserved(U"CON"),       reserved(U"PRN"),       reserved(U"AUX"),       reserved(U"NUL"),
    reserved(U"CONIN$"),    reserved(U"CONOUT$"),   reserved(U"CLOCK$"),    reserved(U"COM0"),
    reserved(U"COM1"),      reserved(U"COM2"),      reserved(U"COM3"),      reserved(U"COM4"),
    reserved(U"COM5"),      reserved(U"COM6"),      reserved(U"COM7"),      reserved(U"COM8"),
    reserved(U"COM9"),      reserved(U"COM\u00b9"), reserved(U"COM\u00b2"), reserved(U"COM\u00b3"),
    reserved(U"LPT0"),      reserved(U"LPT1"),      reserved(U"LPT2"),      reserved(U"LPT3"),
    reserved(U"LPT4"),      reserved(U"LPT5"),      reserved(U"LPT6"),      reserved(U"LPT7"),
    reserved(U"LPT8"),      reserved(U"LPT9"),      reserved(U"LPT\u00b9"), reserved(U"LPT\u00b2"),
    reserved(U"LPT\u00b3"),
};

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Characters counted by their lead bytes, so that any byte text has a length.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  }
  return n;
}

std::size_t count_utf16_units(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (is_continuation(b)) continue;
    // A lead byte from 0xF0 starts a four-byte character, which takes a surrogate pair in UTF-16.
    n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The upper case of one code point when its full mapping is exactly one character.
char32_t fold_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  UChar src[2];
  int32_t src_len = 0;
  UBool append_error = false;
  U16_APPEND(src, src_len, 2, static_cast<UChar32>(c), append_error);
  if (append_error) return c;
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific mappings such as Turkish dotted I.
  const int32_t len = u_strToUpper(dest, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len <= 0) return c;
  int32_t i = 0;
  UChar32 first = 0;
  // Reads the first character and moves i past it, so i equals len only for a single one. "ß"
  // becomes "SS", giving i = 1 and len = 2, and is therefore kept.
  U16_NEXT(dest, i, len, first);
  if (i != len) return c;  // several characters: keep it as it is
  return static_cast<char32_t>(first);
}

bool is_reserved_device_name(std::string_view part) {
  // An extension doesn't free a device name, nor do spaces before it: "aux .tar.gz" is cut to "aux
  // " and then to "aux", which is reserved.
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::array<char32_t, kMaxReservedLength> folded{};
  std::size_t length = 0;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(base.data());
  const auto size = static_cast<int32_t>(base.size());
  while (i < size) {
    // An eighth character makes the base longer than the longest reserved name, "CONOUT$", and
    // would not fit the array.
    if (length == kMaxReservedLength) return false;
    UChar32 c = 0;
    U8_NEXT(bytes, i, size, c);
    if (c < 0) return false;  // not text: no reserved name
    folded[length++] = fold_char(static_cast<char32_t>(c));
  }
  for (const ReservedName& name : kReservedNames) {
    if (name.length != length) continue;
    bool same = true;
    for (std::size_t k = 0; k < length && same; ++k) same = name.chars[k] == folded[k];
    if (same) return true;
  }
  return false;
}

// Looks for "~" and digits at the end of a base of at most 8 characters, with an extension of at
// most 3. "PROGRA~1.TXT" has 8 and 3 and matches; "longname~1.txt" has a base of 10 and doesn't.
bool has_short_name_form(std::string_view part) {
  const std::size_t dot = part.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? part : part.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
  const std::size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos) return false;
  const std::string_view digits = base.substr(tilde + 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return count_chars(base) <= 8 && count_chars(ext) <= 3;
}

std::optional<std::string_view> check_part(std::string_view part) {
  // Empty parts pass, so "a//b" and a leading or trailing slash are accepted. The call of back()
  // below relies on this return.
  if (part.empty()) return std::nullopt;
  // In well-formed UTF-8 the units never outnumber the bytes, so the byte limit is reached first.
  // Stray bytes can differ: 128 single 0xF0 bytes count as 256 units.
  if (part.size() > kMaxNameBytes || count_utf16_units(part) >= kMaxNameUnits) return kTooLong;
  for (char c : part) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return kForbidden;
      default:
        break;
    }
  }
  for (char c : part) {
    // Without the cast, bytes from 0x80 would be negative where char is signed and count as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20) return kControl;
  }
  if (part.back() == '.' || part.back() == ' ') return kTrailing;
  if (is_reserved_device_name(part)) return kReserved;
  if (has_short_name_form(part)) return kShortName;
  return std::nullopt;
}

}  // namespace

// Stops at the first bad part: "a/con.txt/b" passes "a", fails at "con.txt" and never looks at
// "b".
std::optional<std::string_view> check_windows_file_name(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto failure = check_part(part)) return failure;
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

// Folds character by character and doesn't split at "/". The result can differ in length from the
// input: "ı" takes two bytes and its upper case "I" one.
std::string fold_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto size = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < size) {
    // U8_NEXT moves i forward even over malformed bytes, so the loop ends, and start marks where
    // the bytes to copy unchanged begin.
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, size, c);
    if (c < 0) {
      // Bytes that are not text stay as they are.
      out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    const char32_t folded = fold_char(static_cast<char32_t>(c));
    uint8_t buf[4];
    int32_t len = 0;
    UBool append_error = false;
    U8_APPEND(buf, len, 4, static_cast<UChar32>(folded), append_error);
    if (append_error) {
      out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
  }
  return out;
}

std::string_view WindowsFileNameRules::platform_name() const {
  return "Windows";
}

std::optional<std::string_view> WindowsFileNameRules::check_file_name(std::string_view path) const {
  return check_windows_file_name(path);
}

std::string WindowsFileNameRules::fold_name(std::string_view name) const {
  // The qualified name is needed: a bare fold_name would find this member and call itself without
  // end.
  return brenmar::fold_name(name);
}

bool WindowsFileNameRules::is_reparse_point(const FileInfo& info) const {
  return info.type == EntryType::Link;
}

}  // namespace brenmar
