#include "platform/registry_hive.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text_case.h"
#include "text/utf8.h"

namespace brenmar {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegMultiSz = 7;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_code_point(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// An escaped text from `pos` up to the unescaped `close`, which is consumed. None when
// the line ends first.
std::optional<std::u16string> parse_escaped(std::string_view s, std::size_t& pos, char close) {
  std::u16string out;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == close) {
      ++pos;
      return out;
    }
    if (c != '\\') {
      push_code_point(out, next_code_point(s, pos));
      continue;
    }
    if (++pos >= s.size()) return std::nullopt;
    const char e = s[pos];
    switch (e) {
      case 'a':
        out.push_back(7), ++pos;
        continue;
      case 'b':
        out.push_back(8), ++pos;
        continue;
      case 'e':
        out.push_back(27), ++pos;
        continue;
      case 'f':
        out.push_back(12), ++pos;
        continue;
      case 'n':
        out.push_back(10), ++pos;
        continue;
      case 'r':
        out.push_back(13), ++pos;
        continue;
      case 't':
        out.push_back(9), ++pos;
        continue;
      case 'v':
        out.push_back(11), ++pos;
        continue;
      default:
        break;
    }
    if (e == 'x') {
      ++pos;
      std::uint32_t unit = 0;
      int digits = 0;
      while (digits < 4 && pos < s.size() && hex_digit(s[pos]) >= 0) {
        unit = unit * 16 + static_cast<std::uint32_t>(hex_digit(s[pos]));
        ++pos, ++digits;
      }
      out.push_back(digits == 0 ? u'x' : static_cast<char16_t>(unit));
      continue;
    }
    if (e >= '0' && e <= '7') {
      std::uint32_t unit = 0;
      int digits = 0;
      while (digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7') {
        unit = unit * 8 + static_cast<std::uint32_t>(s[pos] - '0');
        ++pos, ++digits;
      }
      out.push_back(static_cast<char16_t>(unit));
      continue;
    }
    push_code_point(out, next_code_point(s, pos));
  }
  return std::nullopt;
}

// The key name of a section line "[...]" into `out`; false when it is not one. Most
// names are printable ASCII with "\\" between their parts: those are copied as they
// stand, which is what decoding them gives; any other escape or byte is decoded.
bool section_name(std::string_view line, std::string& out) {
  if (!line.starts_with('[')) return false;
  if (const std::size_t close = line.find(']', 1); close != std::string_view::npos) {
    const std::string_view raw = line.substr(1, close - 1);
    const bool printable = std::all_of(raw.begin(), raw.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (printable) {
      out.assign(raw);
      std::size_t kept = 0;
      bool plain = true;
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\\') {
          if (i + 1 == out.size() || out[i + 1] != '\\') {
            plain = false;
            break;
          }
          ++i;
        }
        out[kept++] = out[i];
      }
      if (plain) {
        out.resize(kept);
        return true;
      }
    }
  }
  std::size_t pos = 1;
  auto name = parse_escaped(line, pos, ']');
  if (!name) return false;
  out = utf16_to_utf8(*name);
  return true;
}

// The value name of a value line, leaving `pos` after the "="; none when the line
// is no value line.
std::optional<std::string> value_name(std::string_view line, std::size_t& pos) {
  std::string name;
  if (line.starts_with('@')) {
    pos = 1;
  } else if (line.starts_with('"')) {
    pos = 1;
    auto units = parse_escaped(line, pos, '"');
    if (!units) return std::nullopt;
    name = utf16_to_utf8(*units);
  } else {
    return std::nullopt;
  }
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  ++pos;
  return name;
}

// A hexadecimal type number up to ")"; none when malformed or larger than 32 bits.
std::optional<std::uint32_t> type_number(std::string_view s, std::size_t& pos) {
  std::uint64_t n = 0;
  int digits = 0;
  while (pos < s.size() && hex_digit(s[pos]) >= 0) {
    n = n * 16 + static_cast<std::uint64_t>(hex_digit(s[pos]));
    if (++digits > 8) return std::nullopt;
    ++pos;
  }
  if (digits == 0 || pos >= s.size() || s[pos] != ')') return std::nullopt;
  ++pos;
  return static_cast<std::uint32_t>(n);
}

// "01,02,ff": bytes separated by commas, blanks allowed around them.
std::optional<std::string> hex_bytes(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  const auto skip_blanks = [&] {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  };
  skip_blanks();
  if (pos == s.size()) return out;
  while (true) {
    skip_blanks();
    if (pos + 2 > s.size() || hex_digit(s[pos]) < 0 || hex_digit(s[pos + 1]) < 0) return std::nullopt;
    out.push_back(static_cast<char>(hex_digit(s[pos]) * 16 + hex_digit(s[pos + 1])));
    pos += 2;
    skip_blanks();
    if (pos == s.size()) return out;
    if (s[pos] != ',') return std::nullopt;
    ++pos;
    skip_blanks();
    if (pos == s.size()) return out;  // a trailing comma
  }
}

// The text of a string value's UTF-16 units.
std::string string_text(std::u16string units, std::uint32_t type) {
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (type == kRegMultiSz) {
    for (auto& u : units) {
      if (u == u'\0') u = u'\n';
    }
  }
  return utf16_to_utf8(units);
}

bool is_string_type(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// The string text of the data after "=", none when it is no string or does not read.
std::optional<std::string> string_data(std::string_view line, std::size_t pos) {
  std::string_view data = line.substr(pos);
  std::uint32_t type = kRegSz;
  if (data.starts_with("str(")) {
    std::size_t p = 4;
    auto t = type_number(data, p);
    if (!t || p >= data.size() || data[p] != ':') return std::nullopt;
    type = *t;
    data.remove_prefix(p + 1);
  }
  if (data.starts_with('"')) {
    std::size_t p = 1;
    auto units = parse_escaped(data, p, '"');
    if (!units || !is_string_type(type)) return std::nullopt;
    return string_text(std::move(*units), type);
  }
  if (type != kRegSz) return std::nullopt;  // str(...) must be followed by a quoted text
  if (data.starts_with("hex(")) {
    std::size_t p = 4;
    auto t = type_number(data, p);
    if (!t || p >= data.size() || data[p] != ':') return std::nullopt;
    type = *t;
    data.remove_prefix(p + 1);
  } else {
    return std::nullopt;  // dword:, plain hex: (REG_BINARY) and anything else
  }
  if (!is_string_type(type)) return std::nullopt;
  auto bytes = hex_bytes(data);
  if (!bytes) return std::nullopt;
  std::u16string units;
  units.reserve(bytes->size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                          (static_cast<unsigned char>((*bytes)[i + 1]) << 8)));
  }
  if (bytes->size() % 2 != 0) units.push_back(u'\xFFFD');
  return string_text(std::move(units), type);
}

// Whether the section line's name may begin with `prefix` (ASCII case ignored): false
// only when a plain part of the raw text, read before any escape, already differs or
// the name ends first. Most sections of a large hive are passed over this way without
// being decoded.
bool may_begin_with(std::string_view line, std::string_view prefix) {
  std::size_t pos = 1;
  for (char want : prefix) {
    if (pos >= line.size()) return false;
    char c = line[pos];
    const auto u = static_cast<unsigned char>(c);
    if (c == ']') return false;
    if (u < 0x20 || u >= 0x7F) return true;
    if (c == '\\') {
      if (pos + 1 >= line.size() || line[pos + 1] != '\\') return true;
      ++pos;
    }
    ++pos;
    if (ascii_lower(c) != ascii_lower(want)) return false;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The raw line of `lines` that ends at the line feed just before `end`, and where it
// begins, looking no further back than `from`; without its carriage return.
std::string_view raw_line_before(std::string_view lines, std::size_t from, std::size_t end, std::size_t& start) {
  const std::size_t feed = end - 1;
  start = from;
  if (feed > from) {
    if (const void* found = ::memrchr(lines.data() + from, '\n', feed - from)) {
      start = static_cast<std::size_t>(static_cast<const char*>(found) - lines.data()) + 1;
    }
  }
  std::string_view raw = lines.substr(start, feed - start);
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  return raw;
}

// How the raw line beginning at `at` goes on from the text before it, where the raw
// line at `from` begins a logical line: whether it continues a logical line (the raw
// line before ends in "\"), and whether that logical line has no text yet (its raw
// lines held nothing but a "\", after the blanks a continued line drops), so that a
// "[" can still begin it.
struct LineStart {
  bool continuing = false;
  bool empty_so_far = false;
};

// line_start where the raw line before ends in "\".
LineStart continued_line_start(std::string_view lines, std::size_t from, std::size_t at) {
  std::size_t start = 0;
  std::string_view raw = raw_line_before(lines, from, at, start);
  while (true) {
    const std::string_view text = raw.substr(0, raw.size() - 1);
    if (!std::all_of(text.begin(), text.end(), is_blank)) return {true, false};
    // A raw line that begins its logical line keeps its blanks; one that continues
    // another drops them and adds nothing.
    if (start == from) return {true, text.empty()};
    std::size_t before_start = 0;
    const std::string_view before = raw_line_before(lines, from, start, before_start);
    if (!before.ends_with('\\')) return {true, text.empty()};
    raw = before;
    start = before_start;
  }
}

inline LineStart line_start(std::string_view lines, std::size_t from, std::size_t at) {
  if (at == from) return {};
  // The usual case without a look further back: the line before ends otherwise.
  std::size_t last = at - 1;  // its line feed
  if (last > from && lines[last - 1] == '\r') --last;
  if (last == from || lines[last - 1] != '\\') return {};
  return continued_line_start(lines, from, at);
}

}  // namespace

HiveSections::HiveSections(std::span<const std::string_view> keys) {
  // A key that another one covers keeps nothing more and would cost a compare a section.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bool covered = false;
    for (std::size_t j = 0; j < keys.size() && !covered; ++j) {
      covered = j != i && (child_of_key(keys[i], keys[j]).has_value() || (j < i && ascii_iequals(keys[i], keys[j])));
    }
    if (!covered) keys_.emplace_back(keys[i]);
  }
  for (std::string_view key : keys_) {
    std::string written;
    for (char c : key) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F || c == ']') {
        written.clear();
        break;
      }
      written.push_back(ascii_lower(c));
      if (c == '\\') written.push_back('\\');
    }
    written_keys_.emplace_back(std::move(written));
  }
  if (written_keys_.empty()) return;
  std::string_view shared = written_keys_.front().text;
  for (const WrittenKey& key : written_keys_) {
    const auto parted = std::mismatch(shared.begin(), shared.end(), key.text.begin(), key.text.end()).first;
    shared = shared.substr(0, static_cast<std::size_t>(parted - shared.begin()));
  }
  shared = shared.substr(0, std::min<std::size_t>(shared.size(), 15));
  std::bitset<128> next;
  for (const WrittenKey& key : written_keys_) {
    if (key.text.size() <= shared.size() || key.text[shared.size()] == '\\') return;
    next.set(static_cast<unsigned char>(key.text[shared.size()]));
  }
  shared_.emplace(std::string(shared));
  shared_next_ = next;
}

HiveSections::WrittenKey::WrittenKey(std::string written) : text(std::move(written)) {
  for (std::size_t w = 0; w < 2; ++w) {
    const std::size_t from = 8 * w;
    const std::size_t n = text.size() > from ? std::min<std::size_t>(text.size() - from, 8) : 0;
    std::memcpy(&head[w], text.data() + from, n);
    mask[w] = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  }
}

namespace {

// Eight bytes from `p` with the letters A to Z lower-cased.
std::uint64_t lower_eight(const char* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, sizeof x);
  const std::uint64_t low = x & 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t above_z = low + 0x2525252525252525ULL;  // top bit set above 'Z'
  const std::uint64_t from_a = low + 0x3F3F3F3F3F3F3F3FULL;   // top bit set from 'A'
  const std::uint64_t upper = (from_a ^ above_z) & ~x & 0x8080808080808080ULL;
  return x | (upper >> 2);
}

// A printable ASCII character other than "\\": read as it stands in a key name.
bool is_plain_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c != '\\' && u >= 0x20 && u < 0x7F;
}

// How many bytes of `written` (lower-cased) the start of `text` matches, letter case
// ignored; eight at a time where the machine's byte order allows.
std::size_t matched_length(std::string_view written, std::string_view text) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= written.size() && i + 8 <= text.size()) {
      std::uint64_t want = 0;
      std::memcpy(&want, written.data() + i, sizeof want);
      const std::uint64_t differ = want ^ lower_eight(text.data() + i);
      if (differ != 0) return i + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
      i += 8;
    }
  }
  while (i < written.size() && i < text.size() && ascii_lower(text[i]) == written[i]) ++i;
  return i;
}

}  // namespace

inline std::size_t HiveSections::head_parting(const WrittenKey& key, const std::uint64_t (&head)[2]) {
  if (const std::uint64_t differ = (key.head[0] ^ head[0]) & key.mask[0]) {
    return static_cast<std::size_t>(std::countr_zero(differ)) / 8;
  }
  if (const std::uint64_t differ = (key.head[1] ^ head[1]) & key.mask[1]) {
    return 8 + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
  }
  return 16;
}

namespace {

// Whether a key and the name, alike before `i`, part there at a plain character of the
// name where the key has a letter.
bool parts_at(std::string_view written, std::string_view name, std::size_t i) {
  return i < written.size() && i < name.size() && written[i] != '\\' && is_plain_name_byte(name[i]);
}

bool parts_from(std::string_view written, std::string_view name, std::size_t from) {
  return parts_at(written, name, from + matched_length(written.substr(from), name.substr(from)));
}

}  // namespace

// Whether the section line at the start of `section` (its "[" first, running on to the
// end of the text at hand) certainly names a key that is not kept: read as plain names,
// its raw text parts from the written form of every kept key at a letter of that form,
// where the line has a plain character or the name's end. Anything else (an escape or
// a separator where they part, other bytes, the end of the line or of the text at
// hand) leaves it unsure, and the line is read whole.
inline bool HiveSections::certainly_not_kept(std::string_view section) const {
  const std::string_view name(section.data() + 1, section.size() - 1);
  if (std::endian::native != std::endian::little || name.size() < 16 || !shared_) return parts_from_each_key(name);
  // The kept keys and most sections of a hive begin with the same names (below
  // Software), and most sections part from every kept key within their first 16 bytes,
  // read once as two lower-cased words: parting from the keys' shared beginning, or
  // right after it at a plain character that no key has there, parts from every key.
  const std::uint64_t head[2] = {lower_eight(name.data()), lower_eight(name.data() + 8)};
  if (const std::size_t i = head_parting(*shared_, head); i < 16) return parts_at(shared_->text, name, i);
  const char next = name[shared_->text.size()];
  if (is_plain_name_byte(next) && !shared_next_[static_cast<unsigned char>(ascii_lower(next))]) return true;
  return parts_from_each_key(name);
}

bool HiveSections::parts_from_each_key(std::string_view name) const {
  if (std::endian::native != std::endian::little || name.size() < 16) {
    return std::all_of(written_keys_.begin(), written_keys_.end(),
                       [&](const WrittenKey& written) { return parts_from(written.text, name, 0); });
  }
  const std::uint64_t head[2] = {lower_eight(name.data()), lower_eight(name.data() + 8)};
  return std::all_of(written_keys_.begin(), written_keys_.end(), [&](const WrittenKey& written) {
    const std::size_t i = head_parting(written, head);
    return i < 16 ? parts_at(written.text, name, i) : written.text.size() > 16 && parts_from(written.text, name, 16);
  });
}

bool HiveSections::covers(std::string_view key) const {
  return std::any_of(keys_.begin(), keys_.end(), [&](const std::string& kept) {
    return ascii_iequals(key, kept) || child_of_key(key, kept).has_value();
  });
}

void HiveSections::feed(std::string_view piece) {
  if (state_ == State::Refused || piece.empty()) return;
  std::size_t from = 0;
  if (!carry_.empty()) {
    const std::size_t feed = piece.find('\n');
    if (feed == std::string_view::npos) {
      carry_.append(piece);
      return;
    }
    carry_.append(piece.substr(0, feed));
    take_raw_line(carry_);
    carry_.clear();
    from = feed + 1;
  }
  const std::size_t last = piece.rfind('\n');
  if (last != std::string_view::npos && last >= from) {
    take_lines(piece.substr(from, last + 1 - from));
    from = last + 1;
  }
  if (state_ != State::Refused) carry_.assign(piece.substr(from));
}

void HiveSections::finish() {
  if (!carry_.empty()) {
    take_raw_line(carry_);
    carry_.clear();
  }
  if (continuing_) {
    continuing_ = false;
    if (needed_) take_logical_line(joined_);
  }
  if (state_ == State::Header) state_ = State::Refused;
}

void HiveSections::take_lines(std::string_view lines) {
  std::size_t pos = 0;
  while (pos < lines.size() && state_ != State::Refused) {
    if (state_ == State::Outside && !continuing_) {
      pos = skip_to_section(lines, pos);
      if (pos == lines.size()) return;
    }
    const std::size_t end = lines.find('\n', pos);
    take_raw_line(lines.substr(pos, end - pos));
    pos = end + 1;
  }
}

namespace {

// The positions of "[" in a text from a place on, in order. Sections lie a few hundred
// bytes apart, too close for a search call each to pay: the text is compared 64 bytes
// at a time into a mask, and the mask read bit by bit.
class BracketScan {
 public:
  BracketScan(std::string_view text, std::size_t from) : text_(text), block_(from), bits_(mask_at(from)) {}

  // The next position; npos after the last.
  std::size_t next() {
    while (bits_ == 0) {
      block_ += 64;
      if (block_ >= text_.size()) return std::string_view::npos;
      bits_ = mask_at(block_);
    }
    const std::size_t at = block_ + static_cast<std::size_t>(std::countr_zero(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

 private:
  // Bit i for a "[" at `from` + i, over the 64 bytes from there or up to the end.
  std::uint64_t mask_at(std::size_t from) const {
    if (from >= text_.size()) return 0;
    const char* p = text_.data() + from;
    const std::size_t n = std::min<std::size_t>(64, text_.size() - from);
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    if (n == 64) {
      const auto found = [p](int part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('['))))};
      };
      return found(0) | found(1) << 16 | found(2) << 32 | found(3) << 48;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) bits |= std::uint64_t{p[i] == '['} << i;
    return bits;
  }

  std::string_view text_;
  std::size_t block_;
  std::uint64_t bits_;
};

}  // namespace

// Between kept sections only a section line matters: the search goes from "[" to "["
// and takes only one that begins a logical line. Most of a large hive is passed over
// this way, its lines never split.
std::size_t HiveSections::skip_to_section(std::string_view lines, std::size_t from) {
  BracketScan brackets(lines, from);
  for (std::size_t at = brackets.next(); at != std::string_view::npos; at = brackets.next()) {
    std::size_t raw = at;
    while (raw > from && is_blank(lines[raw - 1])) --raw;
    if (raw > from && lines[raw - 1] != '\n') continue;
    const LineStart start = line_start(lines, from, raw);
    if (!start.continuing && raw == at) {
      if (certainly_not_kept(std::string_view(lines.data() + at, lines.size() - at))) continue;
      return raw;
    }
    if (start.continuing && start.empty_so_far) {
      continuing_ = needed_ = true;
      joined_.clear();
      return raw;
    }
  }
  const LineStart end = line_start(lines, from, lines.size());
  continuing_ = end.continuing;
  needed_ = end.continuing && end.empty_so_far;
  joined_.clear();
  return lines.size();
}

// A raw line ending in "\" goes on in the next one, whose leading blanks are dropped.
void HiveSections::take_raw_line(std::string_view raw) {
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  if (continuing_) {
    while (!raw.empty() && is_blank(raw.front())) raw.remove_prefix(1);
  }
  const bool more = raw.ends_with('\\');
  if (more) raw.remove_suffix(1);
  if (continuing_) {
    if (needed_) joined_.append(raw);
    if (more) return;
    continuing_ = false;
    if (needed_) take_logical_line(joined_);
    return;
  }
  // Between kept sections only a section line is needed, or one with no text yet.
  needed_ = state_ != State::Outside || raw.starts_with('[') || (more && raw.empty());
  if (more) {
    continuing_ = true;
    if (needed_) joined_.assign(raw);
    return;
  }
  if (needed_) take_logical_line(raw);
}

void HiveSections::take_logical_line(std::string_view line) {
  if (state_ == State::Header) {
    state_ = line == kHeader ? State::Outside : State::Refused;
    return;
  }
  if (line.starts_with('[')) {
    state_ = State::Outside;
    const bool may =
        std::any_of(keys_.begin(), keys_.end(), [&](const std::string& key) { return may_begin_with(line, key); });
    std::string name;
    if (may && section_name(line, name) && covers(name)) {
      sections_.push_back(Section{std::move(name), {}});
      state_ = State::Inside;
    }
    return;
  }
  if (state_ == State::Inside && (line.starts_with('"') || line.starts_with('@'))) {
    sections_.back().values.emplace_back(line);
  }
}

template <class OnSection, class OnValue>
void HiveSections::walk(OnSection on_section, OnValue on_value) const {
  if (state_ == State::Refused) return;
  for (const Section& section : sections_) {
    if (!on_section(section.name)) continue;
    for (const std::string& line : section.values) {
      std::size_t pos = 0;
      auto name = value_name(line, pos);
      if (name) on_value(line, pos, *name);
    }
  }
}

std::optional<std::string> HiveSections::read_string(std::string_view key, std::string_view value) const {
  std::optional<std::string> found;
  walk([&](const std::string& name) { return ascii_iequals(name, key); },
       [&](std::string_view line, std::size_t pos, const std::string& name) {
         if (ascii_iequals(name, value)) found = string_data(line, pos);
       });
  return found;
}

std::vector<RegistrySubkey> HiveSections::read_subkeys(std::string_view key, std::span<const std::string_view> values,
                                                       std::size_t limit) const {
  std::vector<RegistrySubkey> out;
  std::unordered_map<std::string, std::size_t> index;  // ASCII-lower-cased name -> position in out
  std::size_t current = 0;
  walk(
      [&](const std::string& name) {
        auto child = child_of_key(name, key);
        if (!child) return false;
        std::string folded;
        folded.reserve(child->name.size());
        for (char c : child->name) folded.push_back(ascii_lower(c));
        auto it = index.find(folded);
        if (it == index.end()) {
          if (out.size() >= limit) return false;
          it = index.emplace(std::move(folded), out.size()).first;
          out.push_back(
              RegistrySubkey{std::string(child->name), std::vector<std::optional<std::string>>(values.size())});
        }
        current = it->second;
        return child->is_child_itself;
      },
      [&](std::string_view line, std::size_t pos, const std::string& name) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (ascii_iequals(name, values[i])) out[current].values[i] = string_data(line, pos);
        }
      });
  return out;
}

std::optional<std::string> hive_read_string(std::string_view hive, std::string_view key, std::string_view value) {
  HiveSections sections(std::span(&key, 1));
  sections.feed(hive);
  sections.finish();
  return sections.read_string(key, value);
}

std::vector<RegistrySubkey> hive_read_subkeys(std::string_view hive, std::string_view key,
                                              std::span<const std::string_view> values, std::size_t limit) {
  HiveSections sections(std::span(&key, 1));
  sections.feed(hive);
  sections.finish();
  return sections.read_subkeys(key, values, limit);
}

}  // namespace brenmar
