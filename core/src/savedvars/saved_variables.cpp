#include "savedvars/saved_variables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <unordered_set>

#include "json/json_reader.h"

namespace brenmar {

namespace {

using Error = SavedVariablesError;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool starts_identifier(char c) { return is_letter(c) || c == '_'; }
bool continues_identifier(char c) { return starts_identifier(c) || is_digit(c); }

// Skips white space and line comments.
std::expected<void, Error> skip_space(LuaCursor& at) {
  const std::string_view s = at.bytes;
  const std::size_t n = s.size();
  std::size_t p = at.pos;
  while (p < n) {
    const char c = s[p];
    if (is_space(c)) {
      ++p;
      continue;
    }
    if (c != '-' || p + 1 >= n || s[p + 1] != '-') break;
    if (p + 3 < n && s[p + 2] == '[' && (s[p + 3] == '[' || s[p + 3] == '=')) {
      at.pos = p;
      return std::unexpected(Error::syntax(p));
    }
    const void* lf = std::memchr(s.data() + p + 2, '\n', n - p - 2);
    p = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf) - s.data());
  }
  at.pos = p;
  return {};
}

// Bytes that end a plain run inside a string.
constexpr std::array<bool, 256> kStringStops = [] {
  std::array<bool, 256> stops{};
  stops['"'] = stops['\\'] = stops['\n'] = stops['\r'] = true;
  return stops;
}();

// At the opening quotation mark.
std::expected<std::string, Error> read_string(LuaCursor& at) {
  const std::string_view s = at.bytes;
  const std::size_t n = s.size();
  std::size_t p = at.pos + 1;
  std::string out;
  while (true) {
    std::size_t run = p;
    while (run < n && !kStringStops[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + p, run - p);
    p = run;
    if (p >= n) return std::unexpected(Error::syntax(n));
    const char c = s[p];
    if (c == '"') {
      ++p;
      break;
    }
    if (c != '\\') return std::unexpected(Error::syntax(p));  // a raw line break
    ++p;
    if (p >= n) return std::unexpected(Error::syntax(n));
    const char e = s[p];
    char byte;
    switch (e) {
      case 'n': case '\n': byte = '\n'; break;
      case 'a': byte = '\a'; break;
      case 'b': byte = '\b'; break;
      case 'f': byte = '\f'; break;
      case 'r': byte = '\r'; break;
      case 't': byte = '\t'; break;
      case 'v': byte = '\v'; break;
      case '"': case '\'': case '\\': byte = e; break;
      default: {
        if (!is_digit(e)) return std::unexpected(Error::syntax(p));
        unsigned value = 0;
        std::size_t q = p;
        while (q < n && q - p < 3 && is_digit(s[q])) value = value * 10 + static_cast<unsigned>(s[q++] - '0');
        if (value > 255) return std::unexpected(Error::syntax(p));
        out.push_back(static_cast<char>(static_cast<unsigned char>(value)));
        p = q;
        continue;
      }
    }
    out.push_back(byte);
    ++p;
  }
  if (!is_valid_utf8(out)) return std::unexpected(Error::not_utf8());
  at.pos = p;
  return out;
}

// At "-" or a digit.
std::expected<double, Error> read_number(LuaCursor& at) {
  const std::string_view s = at.bytes;
  const std::size_t n = s.size();
  const std::size_t start = at.pos;
  std::size_t p = start;
  auto digit_at = [&](std::size_t i) { return i < n && is_digit(s[i]); };
  if (s[p] == '-') ++p;
  if (!digit_at(p)) return std::unexpected(Error::syntax(p));
  const std::size_t int_start = p;
  while (digit_at(p)) ++p;
  const std::size_t int_end = p;
  std::size_t frac_start = p, frac_end = p;
  if (p < n && s[p] == '.') {
    ++p;
    if (!digit_at(p)) return std::unexpected(Error::syntax(p));
    frac_start = p;
    while (digit_at(p)) ++p;
    frac_end = p;
  }
  bool exp_negative = false;
  std::int64_t exponent = 0;
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) exp_negative = s[p++] == '-';
    if (!digit_at(p)) return std::unexpected(Error::syntax(p));
    while (digit_at(p)) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[p] - '0');
      ++p;
    }
  }
  if (p < n && (is_letter(s[p]) || s[p] == '.' || s[p] == '_')) return std::unexpected(Error::syntax(p));

  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + p, value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: the decimal position of the first significant digit
    // tells overflow (refused) from underflow (the nearest value is a zero).
    std::int64_t magnitude = 0;
    bool found = false;
    for (std::size_t i = int_start; i < int_end && !found; ++i) {
      if (s[i] != '0') {
        magnitude = static_cast<std::int64_t>(int_end - i);
        found = true;
      }
    }
    for (std::size_t i = frac_start; i < frac_end && !found; ++i) {
      if (s[i] != '0') {
        magnitude = -static_cast<std::int64_t>(i - frac_start);
        found = true;
      }
    }
    magnitude += exp_negative ? -exponent : exponent;
    if (found && magnitude > 0) return std::unexpected(Error::syntax(start));
    value = s[start] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != s.data() + p) {
    return std::unexpected(Error::syntax(start));
  }
  if (!std::isfinite(value)) return std::unexpected(Error::syntax(start));
  at.pos = p;
  return value;
}

std::uint32_t key_hash(const LuaKey& key) {
  std::uint64_t x;
  if (const double* d = std::get_if<double>(&key)) {
    // 0 and -0 are one key.
    x = std::bit_cast<std::uint64_t>(*d == 0 ? 0.0 : *d);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
  } else {
    x = std::hash<std::string_view>{}(std::get<std::string>(key));
  }
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

// The value of a key that is a whole number from 1 to 2^53, else 0.
std::uint64_t positive_integer(const LuaKey& key) {
  const double* d = std::get_if<double>(&key);
  if (d == nullptr || !(*d >= 1 && *d <= 9007199254740992.0) || std::floor(*d) != *d) return 0;
  return static_cast<std::uint64_t>(*d);
}

// The keys of a table being read, so that each new key is checked in constant time.
// Small tables are scanned. Larger ones keep whole-number keys from 1 up in a bitmap
// (the positional entries of arrays, which make up most large tables; the bitmap is
// kept within twice the entry count and only ever doubles) and every other key in an
// open-addressing hash whose slots carry the key's hash, so a miss touches no entry.
class KeyIndex {
 public:
  static constexpr std::size_t kLinearLimit = 16;

  bool contains(const LuaTable& entries, const LuaKey& key) const {
    if (!built_) {
      for (const auto& e : entries) {
        if (e.key == key) return true;
      }
      return false;
    }
    const std::uint64_t k = positive_integer(key);
    if (k != 0 && k <= dense_bits()) {
      if ((dense_[(k - 1) / 64] >> ((k - 1) % 64)) & 1) return true;
      if (hashed_integers_ == 0) return false;
    }
    if (slots_.empty()) return false;
    const std::uint32_t h = key_hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      const std::uint64_t slot = slots_[s];
      if (slot == 0) return false;
      if ((slot >> 32) == h && entries[(slot & 0xFFFFFFFFu) - 1].key == key) return true;
    }
  }

  // The last entry of `entries` was just appended.
  void added(const LuaTable& entries) {
    if (built_) {
      insert(entries, entries.size() - 1);
    } else if (entries.size() >= kLinearLimit) {
      built_ = true;
      for (std::size_t i = 0; i < entries.size(); ++i) insert(entries, i);
    }
  }

 private:
  std::uint64_t dense_bits() const { return dense_.size() * 64; }

  void insert(const LuaTable& entries, std::size_t i) {
    const LuaKey& key = entries[i].key;
    if (const std::uint64_t k = positive_integer(key); k != 0) {
      const std::uint64_t want = std::max<std::uint64_t>({k, 2 * dense_bits(), 64});
      if (k <= dense_bits() || want <= 2 * entries.size() + 64) {
        if (k > dense_bits()) dense_.resize((want + 63) / 64, 0);
        dense_[(k - 1) / 64] |= std::uint64_t{1} << ((k - 1) % 64);
        return;
      }
      ++hashed_integers_;
    }
    if ((hashed_ + 1) * 2 > slots_.size()) grow();
    const std::uint32_t h = key_hash(key);
    place((std::uint64_t{h} << 32) | (i + 1));
    ++hashed_;
  }

  void place(std::uint64_t slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = (slot >> 32) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = slot;
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 32 : old.size() * 2, 0);
    for (std::uint64_t slot : old) {
      if (slot != 0) place(slot);
    }
  }

  bool built_ = false;
  std::vector<std::uint64_t> dense_;  // bit k - 1: the key k is in the table
  std::vector<std::uint64_t> slots_;  // key hash << 32 | entry index + 1; 0 is empty
  std::size_t hashed_ = 0;
  std::size_t hashed_integers_ = 0;  // whole-number keys kept in the hash
};

// A table being read.
struct Frame {
  LuaTable entries;
  KeyIndex index;
  double next_position = 1;
  LuaKey key;                // of the entry whose value (or bracketed key) is being read
  bool reading_key = false;  // between "[" and "]"
  std::size_t key_offset = 0;
};

// After "{" or a separator: reads up to the entry's value. True when the table ended.
std::expected<bool, Error> begin_entry(LuaCursor& at, Frame& frame) {
  if (auto r = skip_space(at); !r) return std::unexpected(r.error());
  const std::string_view s = at.bytes;
  if (at.pos >= s.size()) return std::unexpected(Error::syntax(s.size()));
  const char c = s[at.pos];
  if (c == '}') {
    ++at.pos;
    return true;
  }
  if (c == '[') {
    ++at.pos;
    if (auto r = skip_space(at); !r) return std::unexpected(r.error());
    frame.reading_key = true;
    frame.key_offset = at.pos;
    return false;
  }
  if (starts_identifier(c)) {
    LuaCursor probe = at;
    const std::string_view name = *scan_lua_identifier(probe);
    if (!is_lua_reserved_word(name)) {
      if (auto r = skip_space(probe); !r) return std::unexpected(r.error());
      // Not a key, and no value either: only nil, true and false are.
      if (probe.pos >= s.size() || s[probe.pos] != '=') return std::unexpected(Error::syntax(at.pos));
      frame.key = std::string(name);
      at.pos = probe.pos + 1;
      return false;
    }
  }
  frame.key = frame.next_position;
  frame.next_position += 1;
  return false;
}

std::expected<LuaValue, Error> read_keyword(LuaCursor& at) {
  const std::size_t start = at.pos;
  const std::string_view word = *scan_lua_identifier(at);
  if (word == "nil") return LuaValue();
  if (word == "true") return LuaValue(true);
  if (word == "false") return LuaValue(false);
  return std::unexpected(Error::syntax(start));
}

}  // namespace

std::optional<std::string_view> scan_lua_identifier(LuaCursor& at) {
  const std::string_view s = at.bytes;
  if (at.pos >= s.size() || !starts_identifier(s[at.pos])) return std::nullopt;
  std::size_t end = at.pos + 1;
  while (end < s.size() && continues_identifier(s[end])) ++end;
  const std::string_view word = s.substr(at.pos, end - at.pos);
  at.pos = end;
  return word;
}

bool is_lua_reserved_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",   "in",
      "local", "nil", "not", "or",   "repeat", "return", "then",  "true", "until",    "while"};
  for (std::string_view w : kWords) {
    if (w == word) return true;
  }
  return false;
}

std::expected<std::string_view, SavedVariablesError> read_lua_name(LuaCursor& at) {
  if (auto r = skip_space(at); !r) return std::unexpected(r.error());
  const std::size_t start = at.pos;
  auto word = scan_lua_identifier(at);
  if (!word || is_lua_reserved_word(*word)) {
    at.pos = start;
    return std::unexpected(Error::syntax(start));
  }
  return *word;
}

std::expected<LuaValue, SavedVariablesError> parse_lua_value(LuaCursor& at, std::size_t depth) {
  const std::string_view s = at.bytes;
  const std::size_t n = s.size();
  if (at.pos > n) at.pos = n;
  std::vector<Frame> stack;  // the open tables, innermost last
  LuaValue value;

  while (true) {
    // A value is due.
    if (auto r = skip_space(at); !r) return std::unexpected(r.error());
    if (at.pos >= n) return std::unexpected(Error::syntax(n));
    const char c = s[at.pos];
    if (c == '{') {
      if (depth + stack.size() >= kLuaMaxDepth) return std::unexpected(Error::too_deep());
      ++at.pos;
      if (stack.empty()) stack.reserve(kLuaMaxDepth - depth);
      stack.emplace_back();
      auto ended = begin_entry(at, stack.back());
      if (!ended) return std::unexpected(ended.error());
      if (!*ended) continue;
      value = LuaValue(LuaTable());
      stack.pop_back();
    } else if (c == '"') {
      auto str = read_string(at);
      if (!str) return std::unexpected(str.error());
      value = LuaValue(std::move(*str));
    } else if (c == '-' || is_digit(c)) {
      auto number = read_number(at);
      if (!number) return std::unexpected(number.error());
      value = LuaValue(*number);
    } else if (starts_identifier(c)) {
      auto keyword = read_keyword(at);
      if (!keyword) return std::unexpected(keyword.error());
      value = std::move(*keyword);
    } else {
      return std::unexpected(Error::syntax(at.pos));
    }

    // A value is complete: hand it to the tables that wait for it, until one of them
    // needs another value.
    while (true) {
      if (stack.empty()) return value;
      Frame& frame = stack.back();
      if (frame.reading_key) {
        if (const double* d = value.as_number()) {
          frame.key = *d;
        } else if (std::string* str = value.as_string()) {
          frame.key = std::move(*str);
        } else {
          return std::unexpected(Error::syntax(frame.key_offset));
        }
        frame.reading_key = false;
        if (auto r = skip_space(at); !r) return std::unexpected(r.error());
        if (at.pos >= n || s[at.pos] != ']') return std::unexpected(Error::syntax(at.pos));
        ++at.pos;
        if (auto r = skip_space(at); !r) return std::unexpected(r.error());
        if (at.pos >= n || s[at.pos] != '=') return std::unexpected(Error::syntax(at.pos));
        ++at.pos;
        break;
      }
      if (frame.index.contains(frame.entries, frame.key)) return std::unexpected(Error::repeated());
      if (!value.is_nil()) {
        frame.entries.push_back(LuaEntry{std::move(frame.key), std::move(value)});
        frame.index.added(frame.entries);
      }
      if (auto r = skip_space(at); !r) return std::unexpected(r.error());
      if (at.pos >= n) return std::unexpected(Error::syntax(n));
      const char sep = s[at.pos];
      bool ended;
      if (sep == ',' || sep == ';') {
        ++at.pos;
        auto r = begin_entry(at, frame);
        if (!r) return std::unexpected(r.error());
        ended = *r;
      } else if (sep == '}') {
        ++at.pos;
        ended = true;
      } else {
        return std::unexpected(Error::syntax(at.pos));
      }
      if (!ended) break;
      value = LuaValue(std::move(frame.entries));
      stack.pop_back();
    }
  }
}

std::expected<std::vector<LuaAssignment>, SavedVariablesError> parse_saved_variables(std::string_view bytes) {
  if (bytes.size() > kSavedVariablesMaxBytes) return std::unexpected(Error::too_large());
  LuaCursor at{bytes, 0};
  std::vector<LuaAssignment> assignments;
  std::unordered_set<std::string_view> names;  // views into `bytes`
  while (true) {
    if (auto r = skip_space(at); !r) return std::unexpected(r.error());
    if (at.pos >= bytes.size()) return assignments;
    auto name = read_lua_name(at);
    if (!name) return std::unexpected(name.error());
    if (auto r = skip_space(at); !r) return std::unexpected(r.error());
    if (at.pos >= bytes.size() || bytes[at.pos] != '=') return std::unexpected(Error::syntax(at.pos));
    ++at.pos;
    auto value = parse_lua_value(at, 0);
    if (!value) return std::unexpected(value.error());
    if (names.contains(*name)) return std::unexpected(Error::repeated());
    if (!value->is_nil()) {
      names.insert(*name);
      assignments.push_back(LuaAssignment{std::string(*name), std::move(*value)});
    }
  }
}

}  // namespace brenmar
