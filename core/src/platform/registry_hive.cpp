#include "platform/registry_hive.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "text/text_case.h"
#include "text/utf8.h"

namespace brenmar {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegMultiSz = 7;

// Logical lines of the file: a line ending in "\" continues on the next one, whose
// leading blanks are dropped. A carriage return before the line feed is dropped.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::string_view raw = take_raw();
    if (!raw.ends_with('\\')) {
      line = raw;
      return true;
    }
    joined_.assign(raw.substr(0, raw.size() - 1));
    while (pos_ < text_.size()) {
      std::string_view more = take_raw();
      while (!more.empty() && (more.front() == ' ' || more.front() == '\t')) more.remove_prefix(1);
      if (more.ends_with('\\')) {
        joined_.append(more.substr(0, more.size() - 1));
        continue;
      }
      joined_.append(more);
      break;
    }
    line = joined_;
    return true;
  }

 private:
  std::string_view take_raw() {
    const auto end = text_.find('\n', pos_);
    std::string_view raw = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    return raw;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string joined_;
};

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

// Walks the sections of a hive whose names may begin with `prefix`, calling
// on_section(name) for each such section line and on_value(line,
// pos-after-name-and-=, name) for each value line of a section on_section accepted.
// False when the text is not a Wine registry file.
template <class OnSection, class OnValue>
bool walk_hive(std::string_view hive, std::string_view prefix, OnSection on_section, OnValue on_value) {
  LineReader lines(hive);
  std::string_view line;
  if (!lines.next(line) || line != kHeader) return false;
  bool wanted = false;
  std::string name_buffer;
  while (lines.next(line)) {
    if (line.starts_with('[')) {
      wanted = may_begin_with(line, prefix) && section_name(line, name_buffer) && on_section(name_buffer);
      continue;
    }
    if (!wanted) continue;
    std::size_t pos = 0;
    auto name = value_name(line, pos);
    if (name) on_value(line, pos, *name);
  }
  return true;
}

}  // namespace

std::optional<std::string> hive_read_string(std::string_view hive, std::string_view key, std::string_view value) {
  std::optional<std::string> found;
  walk_hive(
      hive, key, [&](const std::string& name) { return ascii_iequals(name, key); },
      [&](std::string_view line, std::size_t pos, const std::string& name) {
        if (ascii_iequals(name, value)) found = string_data(line, pos);
      });
  return found;
}

std::vector<RegistrySubkey> hive_read_subkeys(std::string_view hive, std::string_view key,
                                              std::span<const std::string_view> values, std::size_t limit) {
  std::vector<RegistrySubkey> out;
  std::unordered_map<std::string, std::size_t> index;  // ASCII-lower-cased name -> position in out
  std::size_t current = 0;
  walk_hive(
      hive, key,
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

}  // namespace brenmar
