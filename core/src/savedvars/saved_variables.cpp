#include "savedvars/saved_variables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json_reader.h"
#include "text/decimal.h"

namespace brenmar {

namespace {

using Error = SavedVariablesError;

enum ByteClass : std::uint8_t {
  kSpace = 1,            // space, tab, LF, CR
  kDigit = 2,            // 0-9
  kIdentifierStart = 4,  // ASCII letters and "_"
  kStringStop = 8,       // the bytes that end a plain run inside a string
  kAfterNumber = 16,     // what may not follow a number: ASCII letters, "." and "_"
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (char c : {' ', '\t', '\n', '\r'}) classes[static_cast<unsigned char>(c)] |= kSpace;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] |= kDigit;
  for (int c = 0; c < 26; ++c) {
    classes[static_cast<std::size_t>('a' + c)] |= kIdentifierStart | kAfterNumber;
    classes[static_cast<std::size_t>('A' + c)] |= kIdentifierStart | kAfterNumber;
  }
  classes['_'] |= kIdentifierStart | kAfterNumber;
  classes['.'] |= kAfterNumber;
  for (char c : {'"', '\\', '\n', '\r'}) classes[static_cast<unsigned char>(c)] |= kStringStop;
  return classes;
}();

bool has_class(char c, std::uint8_t cls) {
  return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}
bool is_digit(char c) {
  return has_class(c, kDigit);
}
bool starts_identifier(char c) {
  return has_class(c, kIdentifierStart);
}
bool continues_identifier(char c) {
  return has_class(c, kIdentifierStart | kDigit);
}

// The first of '"', '\\', LF and CR in s[p, n), or n. `high` is set when a byte before
// it is not ASCII.
std::size_t find_string_stop(const char* s, std::size_t p, std::size_t n, bool& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i seen = _mm_setzero_si128();
  for (; n - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0) {
      const int k = std::countr_zero(mask);
      const auto before = static_cast<unsigned>(_mm_movemask_epi8(v)) & ((1u << k) - 1);
      if (before != 0 || _mm_movemask_epi8(seen) != 0) high = true;
      return p + static_cast<std::size_t>(k);
    }
    seen = _mm_or_si128(seen, v);
  }
  if (_mm_movemask_epi8(seen) != 0) high = true;
#endif
  for (; p < n; ++p) {
    const auto c = static_cast<unsigned char>(s[p]);
    if (kClasses[c] & kStringStop) return p;
    if (c >= 0x80) high = true;
  }
  return n;
}

// Skips white space and line comments from `pos`; false at a long comment ("--[[" or
// "--[="), with `pos` at its first "-".
bool skip_blank(std::string_view bytes, std::size_t& pos) {
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t p = pos;
  while (p < n) {
    const char c = s[p];
    if (has_class(c, kSpace)) {
      ++p;
      continue;
    }
    if (c != '-' || p + 1 >= n || s[p + 1] != '-') break;
    if (p + 3 < n && s[p + 2] == '[' && (s[p + 3] == '[' || s[p + 3] == '=')) {
      pos = p;
      return false;
    }
    const void* lf = std::memchr(s + p + 2, '\n', n - p - 2);
    p = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf) - s);
  }
  pos = p;
  return true;
}

// A value or a key while its table is still open, in one 64-bit word. A number is its
// own bits: the reader's numbers are finite, so their exponent field is never all
// ones, and the words whose top twelve bits are all set carry every other kind, in
// bits 48-51, with a payload below.
enum class Tag : std::uint64_t {
  Nil,
  False,
  True,
  Text,      // a string whose bytes are in the input: offset << 24 | length
  Owned,     // a string with escapes, or out of a Text's reach: its index among the owned strings
  Table,     // a closed table: its index among the closed tables
  Position,  // the key of a positional entry: its number
};

constexpr std::uint64_t kTagBits = 0xFFF0'0000'0000'0000ULL;
constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t kTextFieldMask = (std::uint64_t{1} << 24) - 1;

constexpr std::uint64_t tagged(Tag tag, std::uint64_t payload) {
  return kTagBits | (static_cast<std::uint64_t>(tag) << 48) | payload;
}
bool is_number(std::uint64_t w) {
  return (w & kTagBits) != kTagBits;
}
Tag tag_of(std::uint64_t w) {
  return static_cast<Tag>((w >> 48) & 0xF);
}
std::uint64_t payload_of(std::uint64_t w) {
  return w & kPayloadMask;
}
bool is_position(std::uint64_t w) {
  return (w & (kTagBits | std::uint64_t{0xF} << 48)) == tagged(Tag::Position, 0);
}
bool is_numeric_key(std::uint64_t w) {
  return is_number(w) || is_position(w);
}
bool is_text(std::uint64_t w) {
  return !is_number(w) && (tag_of(w) == Tag::Text || tag_of(w) == Tag::Owned);
}

double number_of(std::uint64_t w) {
  return is_number(w) ? std::bit_cast<double>(w) : static_cast<double>(payload_of(w));
}

constexpr std::uint64_t kNil = tagged(Tag::Nil, 0);

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t hash_text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w);
  }
  // The last one to seven bytes, in loads of fixed size.
  std::uint64_t w = 0;
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    w = a | std::uint64_t{b} << 32;
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    w = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
  }
  return mix(h ^ w);
}

// Powers of ten that a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An entry of an open table: its key and value as words.
struct Item {
  std::uint64_t key;
  std::uint64_t value;
};

// The entries of the open tables, innermost last, in blocks that never move: growing
// copies nothing, and a long table costs its entries once.
class ItemStack {
 public:
  std::size_t size() const { return size_; }
  const Item& operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }

  void push_back(Item item) {
    if ((size_ >> kShift) == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<Item[]>(kBlock));
    blocks_[size_ >> kShift][size_ & kMask] = item;
    ++size_;
  }

  // Drops the entries from `size` on, and all but one of the blocks past them.
  void truncate(std::size_t size) {
    size_ = size;
    const std::size_t keep = (size + kMask) / kBlock + 1;
    if (blocks_.size() > keep) blocks_.resize(keep);
  }

 private:
  static constexpr int kShift = 8;  // 4 KiB blocks: little for a small file, few for a large one
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  static constexpr std::size_t kMask = kBlock - 1;

  std::vector<std::unique_ptr<Item[]>> blocks_;
  std::size_t size_ = 0;
};

// A table being read. Its entries, the strings with escapes and the closed tables that
// they refer to sit on the reader's shared stacks from the bases on.
struct Frame {
  std::size_t item_base = 0;
  std::size_t owned_base = 0;
  std::size_t table_base = 0;
  std::uint64_t next_position = 1;
  std::uint64_t key = kNil;  // of the entry whose value (or bracketed key) is being read
  bool reading_key = false;  // between "[" and "]"
  std::size_t key_offset = 0;

  // The key check. Positional keys never meet each other, so they are never indexed: a
  // positional key can only meet a kept bracketed number key, and a bracketed whole
  // number below next_position meets the kept positional entry of that number unless
  // its value was nil (nil_positions, in increasing order). Past kLinearLimit kept
  // entries, every other key goes into an open-addressing hash whose slots carry part
  // of the key's hash, so that a miss seldom touches an entry.
  std::size_t numbers = 0;  // kept entries with a bracketed number key
  std::vector<std::uint64_t> nil_positions;
  std::vector<std::uint64_t> slots;  // hash bits << 40 | entry index + 1; 0 is empty
  std::size_t hashed = 0;
  bool built = false;
};

constexpr std::size_t kLinearLimit = 16;
constexpr int kSlotIndexBits = 40;
constexpr std::uint64_t kSlotIndexMask = (std::uint64_t{1} << kSlotIndexBits) - 1;
// Index memory that a frame keeps for the next table at its depth.
constexpr std::size_t kKeptSlots = 4096;

// Reads values over one input. Tables are read with an explicit stack of frames, and
// their entries gather on one compact stack of words; a table becomes a LuaTable of
// exactly its size when it closes. Strings without escapes stay views into the input
// until then. The frames and stacks are kept from one value to the next.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : s_(bytes) {}

  std::expected<LuaValue, Error> read(LuaCursor& at, std::size_t depth) {
    pos_ = std::min(at.pos, s_.size());
    auto value = read_value(depth);
    at.pos = pos_;
    return value;
  }

 private:
  bool skip_space() {
    const char* s = s_.data();
    const std::size_t n = s_.size();
    std::size_t p = pos_;
    while (p < n && has_class(s[p], kSpace)) ++p;
    pos_ = p;
    if (p + 1 < n && s[p] == '-' && s[p + 1] == '-') return skip_blank(s_, pos_);
    return true;
  }

  std::unexpected<Error> syntax_here() const { return std::unexpected(Error::syntax(pos_)); }

  std::size_t identifier_end(std::size_t p) const {
    const std::size_t n = s_.size();
    ++p;
    while (p < n && continues_identifier(s_[p])) ++p;
    return p;
  }

  std::uint64_t text_word(std::size_t offset, std::size_t length) {
    if (offset <= kTextFieldMask && length <= kTextFieldMask) return tagged(Tag::Text, offset << 24 | length);
    return own(std::string(s_.substr(offset, length)));
  }

  std::uint64_t own(std::string text) {
    owned_.push_back(std::move(text));
    return tagged(Tag::Owned, owned_.size() - 1);
  }

  std::string_view text_of(std::uint64_t w) const {
    const std::uint64_t payload = payload_of(w);
    if (tag_of(w) == Tag::Owned) return owned_[payload];
    return s_.substr(payload >> 24, payload & kTextFieldMask);
  }

  bool keys_equal(std::uint64_t a, std::uint64_t b) const {
    if (a == b) return true;
    const bool numeric = is_numeric_key(a);
    if (numeric != is_numeric_key(b)) return false;
    return numeric ? number_of(a) == number_of(b) : text_of(a) == text_of(b);
  }

  // A key is hashed to be looked up and then again to be indexed: the last one is kept
  // (until the owned strings that Owned words point at change, when a table closes).
  std::uint64_t key_hash(std::uint64_t key) {
    if (key == hashed_key_) return hashed_value_;
    std::uint64_t h;
    if (is_numeric_key(key)) {
      const double d = number_of(key);
      h = mix(std::bit_cast<std::uint64_t>(d == 0 ? 0.0 : d));  // 0 and -0 are one key
    } else {
      h = hash_text(text_of(key));
    }
    hashed_key_ = key;
    hashed_value_ = h;
    return h;
  }

  // At the opening quotation mark: a Text, or an Owned string when it has escapes.
  std::expected<std::uint64_t, Error> read_string() {
    const char* s = s_.data();
    const std::size_t n = s_.size();
    const std::size_t start = pos_ + 1;
    bool high = false;
    std::size_t p = find_string_stop(s, start, n, high);
    if (p < n && s[p] == '"') {
      if (high && !is_valid_utf8(s_.substr(start, p - start))) return std::unexpected(Error::not_utf8());
      pos_ = p + 1;
      return text_word(start, p - start);
    }

    // The decoded text is at most as long as the bytes up to the closing quote, found by
    // stepping over the first byte after each backslash.
    std::size_t end = p;
    while (end < n && s[end] == '\\') {
      end += 2;
      if (end >= n) break;
      end = find_string_stop(s, end, n, high);
    }
    std::string out;
    out.reserve(std::min(end, n) - start);
    out.append(s + start, p - start);
    while (true) {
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
        case 'n':
        case '\n':
          byte = '\n';
          break;
        case 'a':
          byte = '\a';
          break;
        case 'b':
          byte = '\b';
          break;
        case 'f':
          byte = '\f';
          break;
        case 'r':
          byte = '\r';
          break;
        case 't':
          byte = '\t';
          break;
        case 'v':
          byte = '\v';
          break;
        case '"':
        case '\'':
        case '\\':
          byte = e;
          break;
        default: {
          if (!is_digit(e)) return std::unexpected(Error::syntax(p));
          unsigned value = 0;
          std::size_t q = p;
          while (q < n && q - p < 3 && is_digit(s[q])) value = value * 10 + static_cast<unsigned>(s[q++] - '0');
          if (value > 255) return std::unexpected(Error::syntax(p));
          byte = static_cast<char>(static_cast<unsigned char>(value));
          p = q - 1;
        }
      }
      out.push_back(byte);
      ++p;
      const std::size_t run = find_string_stop(s, p, n, high);
      out.append(s + p, run - p);
      p = run;
    }
    if (!is_valid_utf8(out)) return std::unexpected(Error::not_utf8());
    pos_ = p;
    return own(std::move(out));
  }

  // At "-" or a digit.
  std::expected<double, Error> read_number() {
    const char* s = s_.data();
    const std::size_t n = s_.size();
    const std::size_t start = pos_;
    std::size_t p = start;
    auto digit_at = [&](std::size_t i) { return i < n && is_digit(s[i]); };
    const bool negative = s[p] == '-';
    if (negative) ++p;
    if (!digit_at(p)) return std::unexpected(Error::syntax(p));

    // The digits as one integer while it stays below 2^53, for the exact fast path.
    constexpr std::uint64_t kMantissaLimit = ((std::uint64_t{1} << 53) - 10) / 10;
    std::uint64_t mantissa = 0;
    bool exact = true;
    auto take = [&](char c) {
      if (mantissa > kMantissaLimit) {
        exact = false;
      } else {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      }
    };
    const std::size_t int_start = p;
    for (; digit_at(p); ++p) take(s[p]);
    const std::size_t int_end = p;
    std::size_t frac_start = p, frac_end = p;
    if (p < n && s[p] == '.') {
      ++p;
      if (!digit_at(p)) return std::unexpected(Error::syntax(p));
      frac_start = p;
      for (; digit_at(p); ++p) take(s[p]);
      frac_end = p;
    }
    bool exp_negative = false;
    std::int64_t exponent = 0;
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
      ++p;
      if (p < n && (s[p] == '+' || s[p] == '-')) exp_negative = s[p++] == '-';
      if (!digit_at(p)) return std::unexpected(Error::syntax(p));
      for (; digit_at(p); ++p) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[p] - '0');
      }
    }
    if (p < n && has_class(s[p], kAfterNumber)) return std::unexpected(Error::syntax(p));

    // Both the digits and the power of ten are exact doubles: one rounding, the nearest.
    const std::int64_t scale = (exp_negative ? -exponent : exponent) - static_cast<std::int64_t>(frac_end - frac_start);
    if (exact && (mantissa == 0 || (scale >= -22 && scale <= 22))) {
      double value = static_cast<double>(mantissa);
      if (mantissa == 0) {
        // A zero whatever its exponent.
      } else if (scale >= 0) {
        value *= kExactTens[static_cast<std::size_t>(scale)];
      } else {
        value /= kExactTens[static_cast<std::size_t>(-scale)];
      }
      pos_ = p;
      return negative ? -value : value;
    }

    double value = 0;
    auto [ptr, ec] = std::from_chars(s + start, s + p, value);
    if (ec == std::errc::result_out_of_range) {
      // Out of range either way: an overflow is refused, an underflow is a zero.
      const DecimalLayout layout{int_start, int_end, frac_start, frac_end, exp_negative, exponent};
      if (decimal_overflows(s_, layout)) return std::unexpected(Error::syntax(start));
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != s + p) {
      return std::unexpected(Error::syntax(start));
    }
    if (!std::isfinite(value)) return std::unexpected(Error::syntax(start));
    pos_ = p;
    return value;
  }

  void open_table() {
    if (open_ == frames_.size()) frames_.emplace_back();  // no Frame& is held here
    Frame& f = frames_[open_++];
    f.item_base = items_.size();
    f.owned_base = owned_.size();
    f.table_base = tables_.size();
    f.next_position = 1;
    f.key = kNil;
    f.reading_key = false;
    f.numbers = 0;
    f.nil_positions.clear();
    f.hashed = 0;
    f.built = false;
  }

  // After "{" or a separator: reads up to the entry's value. True when the table ended.
  std::expected<bool, Error> begin_entry(Frame& f) {
    if (!skip_space()) return syntax_here();
    const std::size_t n = s_.size();
    if (pos_ >= n) return std::unexpected(Error::syntax(n));
    const char c = s_[pos_];
    if (c == '}') {
      ++pos_;
      return true;
    }
    if (c == '[') {
      ++pos_;
      if (!skip_space()) return syntax_here();
      f.reading_key = true;
      f.key_offset = pos_;
      return false;
    }
    if (starts_identifier(c)) {
      const std::size_t start = pos_;
      const std::size_t end = identifier_end(start);
      if (!is_lua_reserved_word(s_.substr(start, end - start))) {
        pos_ = end;
        if (!skip_space()) return syntax_here();
        // Not a key, and no value either: only nil, true and false are.
        if (pos_ >= n || s_[pos_] != '=') return std::unexpected(Error::syntax(start));
        ++pos_;
        f.key = text_word(start, end - start);
        return false;
      }
    }
    f.key = tagged(Tag::Position, f.next_position++);
    return false;
  }

  bool is_nil_position(const Frame& f, std::uint64_t k) const {
    return std::binary_search(f.nil_positions.begin(), f.nil_positions.end(), k);
  }

  // Whether a kept entry of the table has a key equal to `key`.
  bool contains(const Frame& f, std::uint64_t key) {
    if (f.numbers == 0 && is_position(key)) return false;
    if (!f.built) {
      for (std::size_t i = f.item_base; i < items_.size(); ++i) {
        if (keys_equal(items_[i].key, key)) return true;
      }
      return false;
    }
    if (is_number(key)) {
      const double d = std::bit_cast<double>(key);
      if (d >= 1 && d < static_cast<double>(f.next_position) && std::floor(d) == d &&
          !is_nil_position(f, static_cast<std::uint64_t>(d))) {
        return true;
      }
    }
    if (f.hashed == 0) return false;
    const std::uint64_t h = key_hash(key);
    const std::size_t mask = f.slots.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(h >> kSlotIndexBits) & mask;; s = (s + 1) & mask) {
      const std::uint64_t slot = f.slots[s];
      if (slot == 0) return false;
      if ((slot >> kSlotIndexBits) == (h >> kSlotIndexBits) &&
          keys_equal(items_[f.item_base + (slot & kSlotIndexMask) - 1].key, key)) {
        return true;
      }
    }
  }

  void place(Frame& f, std::uint64_t slot) {
    const std::size_t mask = f.slots.size() - 1;
    std::size_t s = static_cast<std::size_t>(slot >> kSlotIndexBits) & mask;
    while (f.slots[s] != 0) s = (s + 1) & mask;
    f.slots[s] = slot;
  }

  // Indexes the kept entry at `index` (counted from the table's first), unless it is
  // positional.
  void index_entry(Frame& f, std::size_t index) {
    const std::uint64_t key = items_[f.item_base + index].key;
    if (is_position(key)) return;
    if ((f.hashed + 1) * 2 > f.slots.size()) {
      std::vector<std::uint64_t> old = std::move(f.slots);
      f.slots.assign(std::max<std::size_t>(32, old.size() * 2), 0);
      for (std::uint64_t slot : old) {
        if (slot != 0) place(f, slot);
      }
    }
    const std::uint64_t h = key_hash(key);
    place(f, (h >> kSlotIndexBits << kSlotIndexBits) | (static_cast<std::uint64_t>(index) + 1));
    ++f.hashed;
  }

  void add(Frame& f, std::uint64_t key, std::uint64_t value) {
    items_.push_back(Item{key, value});
    if (is_position(key)) {
      if (f.built) return;
    } else if (is_number(key)) {
      ++f.numbers;
    }
    const std::size_t count = items_.size() - f.item_base;
    if (f.built) {
      index_entry(f, count - 1);
    } else if (count >= kLinearLimit) {
      f.built = true;
      f.slots.clear();
      for (std::size_t i = 0; i < count; ++i) index_entry(f, i);
    }
  }

  LuaKey make_key(std::uint64_t w) {
    if (is_numeric_key(w)) return LuaKey(std::in_place_index<0>, number_of(w));
    if (tag_of(w) == Tag::Owned) return LuaKey(std::in_place_index<1>, std::move(owned_[payload_of(w)]));
    return LuaKey(std::in_place_index<1>, text_of(w));
  }

  LuaValue make_value(std::uint64_t w) {
    if (is_number(w)) return LuaValue(std::bit_cast<double>(w));
    switch (tag_of(w)) {
      case Tag::False:
        return LuaValue(false);
      case Tag::True:
        return LuaValue(true);
      case Tag::Text:
        return LuaValue(text_of(w));
      case Tag::Owned:
        return LuaValue(std::move(owned_[payload_of(w)]));
      case Tag::Table:
        return LuaValue(std::move(tables_[payload_of(w)]));
      case Tag::Nil:
      case Tag::Position:
        break;
    }
    return LuaValue();
  }

  // Build a key or a value straight in its entry, with no move in between.
  struct KeyMaker {
    Reader& reader;
    std::uint64_t word;
    operator LuaKey() const { return reader.make_key(word); }
  };
  struct ValueMaker {
    Reader& reader;
    std::uint64_t word;
    operator LuaValue() const { return reader.make_value(word); }
  };

  // The innermost table is complete: builds it, exactly sized, onto the closed tables.
  std::uint64_t close_table() {
    Frame& f = frames_[open_ - 1];
    LuaTable table;
    table.reserve(items_.size() - f.item_base);
    for (std::size_t i = f.item_base; i < items_.size(); ++i) {
      table.emplace_back(KeyMaker{*this, items_[i].key}, ValueMaker{*this, items_[i].value});
    }
    items_.truncate(f.item_base);
    owned_.resize(f.owned_base);
    tables_.resize(f.table_base);
    if (f.slots.capacity() > kKeptSlots) std::vector<std::uint64_t>().swap(f.slots);
    if (f.nil_positions.capacity() > kKeptSlots) std::vector<std::uint64_t>().swap(f.nil_positions);
    hashed_key_ = kNil;
    --open_;
    tables_.push_back(std::move(table));
    return tagged(Tag::Table, tables_.size() - 1);
  }

  std::expected<LuaValue, Error> read_value(std::size_t depth) {
    const std::size_t n = s_.size();
    open_ = 0;
    hashed_key_ = kNil;
    while (true) {
      // A value is due.
      if (!skip_space()) return syntax_here();
      if (pos_ >= n) return std::unexpected(Error::syntax(n));
      const char c = s_[pos_];
      std::uint64_t value;
      if (c == '{') {
        if (depth + open_ >= kLuaMaxDepth) return std::unexpected(Error::too_deep());
        ++pos_;
        open_table();
        auto ended = begin_entry(frames_[open_ - 1]);
        if (!ended) return std::unexpected(ended.error());
        if (!*ended) continue;
        value = close_table();
      } else if (c == '"') {
        auto text = read_string();
        if (!text) return std::unexpected(text.error());
        value = *text;
      } else if (c == '-' || is_digit(c)) {
        auto number = read_number();
        if (!number) return std::unexpected(number.error());
        value = std::bit_cast<std::uint64_t>(*number);
      } else if (starts_identifier(c)) {
        const std::size_t end = identifier_end(pos_);
        const std::string_view word = s_.substr(pos_, end - pos_);
        if (word == "nil") {
          value = kNil;
        } else if (word == "true") {
          value = tagged(Tag::True, 0);
        } else if (word == "false") {
          value = tagged(Tag::False, 0);
        } else {
          return syntax_here();
        }
        pos_ = end;
      } else {
        return syntax_here();
      }

      // A value is complete: hand it to the tables that wait for it, until one of them
      // needs another value.
      while (true) {
        if (open_ == 0) {
          LuaValue done = make_value(value);
          owned_.clear();
          tables_.clear();
          return done;
        }
        Frame& f = frames_[open_ - 1];
        if (f.reading_key) {
          if (!is_number(value) && !is_text(value)) return std::unexpected(Error::syntax(f.key_offset));
          f.key = value;
          f.reading_key = false;
          if (!skip_space()) return syntax_here();
          if (pos_ >= n || s_[pos_] != ']') return syntax_here();
          ++pos_;
          if (!skip_space()) return syntax_here();
          if (pos_ >= n || s_[pos_] != '=') return syntax_here();
          ++pos_;
          break;
        }
        if (contains(f, f.key)) return std::unexpected(Error::repeated());
        if (value != kNil) {
          add(f, f.key, value);
        } else if (is_position(f.key)) {
          f.nil_positions.push_back(payload_of(f.key));
        }
        if (!skip_space()) return syntax_here();
        if (pos_ >= n) return std::unexpected(Error::syntax(n));
        const char sep = s_[pos_];
        bool ended;
        if (sep == ',' || sep == ';') {
          ++pos_;
          auto r = begin_entry(f);
          if (!r) return std::unexpected(r.error());
          ended = *r;
        } else if (sep == '}') {
          ++pos_;
          ended = true;
        } else {
          return syntax_here();
        }
        if (!ended) break;
        value = close_table();
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;  // frames_[0, open_) are the open tables, innermost last
  std::size_t open_ = 0;
  ItemStack items_;
  std::vector<std::string> owned_;
  std::vector<LuaTable> tables_;
  std::uint64_t hashed_key_ = kNil;
  std::uint64_t hashed_value_ = 0;
};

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
  if (word.size() < 2 || word.size() > 8) return false;
  switch (word[0]) {
    case 'a':
      return word == "and";
    case 'b':
      return word == "break";
    case 'd':
      return word == "do";
    case 'e':
      return word == "else" || word == "elseif" || word == "end";
    case 'f':
      return word == "false" || word == "for" || word == "function";
    case 'i':
      return word == "if" || word == "in";
    case 'l':
      return word == "local";
    case 'n':
      return word == "nil" || word == "not";
    case 'o':
      return word == "or";
    case 'r':
      return word == "repeat" || word == "return";
    case 't':
      return word == "then" || word == "true";
    case 'u':
      return word == "until";
    case 'w':
      return word == "while";
    default:
      return false;
  }
}

std::expected<std::string_view, SavedVariablesError> read_lua_name(LuaCursor& at) {
  if (!skip_blank(at.bytes, at.pos)) return std::unexpected(Error::syntax(at.pos));
  const std::size_t start = at.pos;
  auto word = scan_lua_identifier(at);
  if (!word || is_lua_reserved_word(*word)) {
    at.pos = start;
    return std::unexpected(Error::syntax(start));
  }
  return *word;
}

std::expected<LuaValue, SavedVariablesError> parse_lua_value(LuaCursor& at, std::size_t depth) {
  return Reader(at.bytes).read(at, depth);
}

std::expected<std::vector<LuaAssignment>, SavedVariablesError> parse_saved_variables(std::string_view bytes) {
  if (bytes.size() > kSavedVariablesMaxBytes) return std::unexpected(Error::too_large());
  LuaCursor at{bytes, 0};
  Reader reader(bytes);
  std::vector<LuaAssignment> assignments;
  std::unordered_set<std::string_view> names;  // views into `bytes`
  while (true) {
    if (!skip_blank(bytes, at.pos)) return std::unexpected(Error::syntax(at.pos));
    if (at.pos >= bytes.size()) return assignments;
    auto name = read_lua_name(at);
    if (!name) return std::unexpected(name.error());
    if (!skip_blank(bytes, at.pos)) return std::unexpected(Error::syntax(at.pos));
    if (at.pos >= bytes.size() || bytes[at.pos] != '=') return std::unexpected(Error::syntax(at.pos));
    ++at.pos;
    auto value = reader.read(at, 0);
    if (!value) return std::unexpected(value.error());
    if (names.contains(*name)) return std::unexpected(Error::repeated());
    if (!value->is_nil()) {
      names.insert(*name);
      assignments.push_back(LuaAssignment{std::string(*name), std::move(*value)});
    }
  }
}

}  // namespace brenmar
