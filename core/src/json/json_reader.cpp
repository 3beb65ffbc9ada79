#include "json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>

#include "text/decimal.h"

namespace brenmar {

std::string JsonError::text() const {
  switch (kind) {
    case Kind::TooLarge:
      return "the JSON is larger than " + std::to_string(number) + " bytes";
    case Kind::TooDeep:
      return "the JSON nests deeper than " + std::to_string(number) + " levels";
    case Kind::NotUtf8:
      return "the JSON is not valid UTF-8";
    case Kind::DuplicateMember:
      return "an object names a member twice: " + member;
    case Kind::Syntax:
      return "not valid JSON at byte " + std::to_string(number);
    case Kind::LoneSurrogate:
      return "a string holds a lone surrogate";
    case Kind::NumberTooLarge:
      return "a number is too large to be represented";
  }
  return {};
}

namespace {

// Open-addressing index of an object's keys, built once the object is large enough
// that a linear scan per member would make the parse quadratic.
class KeyIndex {
 public:
  static constexpr std::size_t kLinearLimit = 16;

  // True when `key` is already a key of `members`; otherwise records that it will be
  // stored at index members.size().
  bool seen_before(const JsonObject& members, std::string_view key) {
    if (members.size() < kLinearLimit) {
      for (const auto& m : members) {
        if (m.key == key) return true;
      }
      return false;
    }
    if (slots_.empty()) {
      slots_.assign(64, 0);
      for (std::size_t i = 0; i < members.size(); ++i) insert(members, i);
    }
    std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      std::uint32_t slot = slots_[s];
      if (slot == 0) break;
      if (members[slot - 1].key == key) return true;
    }
    insert_new(members, key);
    return false;
  }

 private:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  void insert(const JsonObject& members, std::size_t i) {
    std::size_t mask = slots_.size() - 1;
    std::size_t s = hash(members[i].key) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }

  // The new member is stored after this call; reserve its slot by key.
  void insert_new(const JsonObject& members, std::string_view key) {
    if ((members.size() + 1) * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, 0);
      for (std::size_t i = 0; i < members.size(); ++i) insert(members, i);
    }
    std::size_t mask = slots_.size() - 1;
    std::size_t s = hash(key) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(members.size() + 1);
  }

  std::vector<std::uint32_t> slots_;
};

struct Frame {
  bool is_object = false;
  JsonArray elements;
  JsonObject members;
  std::string key;  // the member whose value is being read
  KeyIndex index;
};

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : s_(text), max_depth_(max_depth) {}

  std::expected<JsonValue, JsonError> run();

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[pos_]); }

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  std::expected<void, JsonError> read_string(std::string& out);
  std::expected<JsonValue, JsonError> read_number();
  std::expected<JsonValue, JsonError> read_literal();
  // Reads a member key and its colon; positioned at the key's first byte.
  std::expected<void, JsonError> read_key(Frame& frame);

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
};

std::expected<void, JsonError> Parser::read_string(std::string& out) {
  // pos_ is at the opening quotation mark.
  ++pos_;
  out.clear();
  bool lone_surrogate = false;
  const std::size_t n = s_.size();
  while (true) {
    std::size_t run = pos_;
    while (run < n) {
      unsigned char c = static_cast<unsigned char>(s_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++run;
    }
    out.append(s_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= n) return std::unexpected(JsonError::syntax(n));
    unsigned char c = cur();
    if (c == '"') {
      ++pos_;
      if (lone_surrogate) return std::unexpected(JsonError::lone_surrogate());
      return {};
    }
    if (c < 0x20) return std::unexpected(JsonError::syntax(pos_));
    // A backslash.
    ++pos_;
    if (pos_ >= n) return std::unexpected(JsonError::syntax(n));
    unsigned char e = cur();
    switch (e) {
      case '"':
        out.push_back('"');
        ++pos_;
        continue;
      case '\\':
        out.push_back('\\');
        ++pos_;
        continue;
      case '/':
        out.push_back('/');
        ++pos_;
        continue;
      case 'b':
        out.push_back('\b');
        ++pos_;
        continue;
      case 'f':
        out.push_back('\f');
        ++pos_;
        continue;
      case 'n':
        out.push_back('\n');
        ++pos_;
        continue;
      case 'r':
        out.push_back('\r');
        ++pos_;
        continue;
      case 't':
        out.push_back('\t');
        ++pos_;
        continue;
      case 'u':
        break;
      default:
        return std::unexpected(JsonError::syntax(pos_));
    }
    auto read_unit = [&](std::size_t at) -> int {
      if (n - at < 5) return -1;
      int v = 0;
      for (std::size_t i = 1; i <= 4; ++i) {
        int h = hex_value(static_cast<unsigned char>(s_[at + i]));
        if (h < 0) return -1;
        v = v * 16 + h;
      }
      return v;
    };
    int unit = read_unit(pos_);
    if (unit < 0) return std::unexpected(JsonError::syntax(pos_));
    pos_ += 5;
    auto u = static_cast<std::uint32_t>(unit);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A pair only when an escaped low surrogate follows at once.
      if (n - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
        int low = read_unit(pos_ + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          pos_ += 6;
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00));
          continue;
        }
      }
      lone_surrogate = true;
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      lone_surrogate = true;
      continue;
    }
    append_utf8(out, u);
  }
}

std::expected<JsonValue, JsonError> Parser::read_number() {
  const std::size_t start = pos_;
  const std::size_t n = s_.size();
  auto is_digit = [&](std::size_t i) { return i < n && s_[i] >= '0' && s_[i] <= '9'; };
  bool negative = false;
  if (s_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (!is_digit(pos_)) return std::unexpected(JsonError::syntax(pos_));
  const std::size_t int_start = pos_;
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (is_digit(pos_)) ++pos_;
  }
  const std::size_t int_end = pos_;
  std::size_t frac_start = pos_, frac_end = pos_;
  if (pos_ < n && s_[pos_] == '.') {
    ++pos_;
    if (!is_digit(pos_)) return std::unexpected(JsonError::syntax(pos_));
    frac_start = pos_;
    while (is_digit(pos_)) ++pos_;
    frac_end = pos_;
  }
  bool exp_negative = false;
  std::int64_t exponent = 0;
  if (pos_ < n && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (s_[pos_] == '+' || s_[pos_] == '-')) {
      exp_negative = s_[pos_] == '-';
      ++pos_;
    }
    if (!is_digit(pos_)) return std::unexpected(JsonError::syntax(pos_));
    while (is_digit(pos_)) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s_[pos_] - '0');
      ++pos_;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, value);
  if (ec == std::errc::result_out_of_range) {
    const DecimalLayout layout{int_start, int_end, frac_start, frac_end, exp_negative, exponent};
    if (decimal_overflows(s_, layout)) return std::unexpected(JsonError::number_too_large());
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != s_.data() + pos_) {
    return std::unexpected(JsonError::syntax(start));
  }
  if (!std::isfinite(value)) return std::unexpected(JsonError::number_too_large());
  return JsonValue(value);
}

std::expected<JsonValue, JsonError> Parser::read_literal() {
  const std::size_t start = pos_;
  auto match = [&](std::string_view word) { return s_.substr(start, word.size()) == word; };
  switch (s_[pos_]) {
    case 'n':
      if (match("null")) {
        pos_ += 4;
        return JsonValue(nullptr);
      }
      break;
    case 't':
      if (match("true")) {
        pos_ += 4;
        return JsonValue(true);
      }
      break;
    case 'f':
      if (match("false")) {
        pos_ += 5;
        return JsonValue(false);
      }
      break;
    default:
      break;
  }
  return std::unexpected(JsonError::syntax(start));
}

std::expected<void, JsonError> Parser::read_key(Frame& frame) {
  if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
  if (cur() != '"') return std::unexpected(JsonError::syntax(pos_));
  if (auto r = read_string(frame.key); !r) return r;
  skip_ws();
  if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
  if (cur() != ':') return std::unexpected(JsonError::syntax(pos_));
  ++pos_;
  return {};
}

std::expected<JsonValue, JsonError> Parser::run() {
  std::vector<std::unique_ptr<Frame>> stack;
  std::size_t depth = 0;  // frames in use; kept frames are reused
  JsonValue value;

  while (true) {
    // A value is due here.
    skip_ws();
    if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
    const unsigned char c = cur();
    bool have_value = true;
    if (c == '[' || c == '{') {
      if (depth >= max_depth_) return std::unexpected(JsonError::too_deep(max_depth_));
      if (depth == stack.size()) stack.push_back(std::make_unique<Frame>());
      Frame& frame = *stack[depth++];
      frame.is_object = c == '{';
      frame.elements.clear();
      frame.members.clear();
      frame.index = KeyIndex();
      ++pos_;
      skip_ws();
      if (!at_end() && cur() == (frame.is_object ? '}' : ']')) {
        ++pos_;
        value = frame.is_object ? JsonValue(std::move(frame.members)) : JsonValue(std::move(frame.elements));
        --depth;
      } else if (frame.is_object) {
        if (auto r = read_key(frame); !r) return std::unexpected(r.error());
        have_value = false;
      } else {
        have_value = false;
      }
    } else if (c == '"') {
      std::string str;
      if (auto r = read_string(str); !r) return std::unexpected(r.error());
      value = JsonValue(std::move(str));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      auto r = read_number();
      if (!r) return r;
      value = std::move(*r);
    } else {
      auto r = read_literal();
      if (!r) return r;
      value = std::move(*r);
    }
    if (!have_value) continue;

    // A value is complete: hand it to the open container, closing as many as end here.
    while (true) {
      if (depth == 0) {
        skip_ws();
        if (!at_end()) return std::unexpected(JsonError::syntax(pos_));
        return value;
      }
      Frame& frame = *stack[depth - 1];
      if (frame.is_object) {
        if (frame.index.seen_before(frame.members, frame.key)) {
          return std::unexpected(JsonError::duplicate_member(std::move(frame.key)));
        }
        frame.members.push_back(JsonMember{std::move(frame.key), std::move(value)});
      } else {
        frame.elements.push_back(std::move(value));
      }
      skip_ws();
      if (at_end()) return std::unexpected(JsonError::syntax(s_.size()));
      const unsigned char d = cur();
      if (d == ',') {
        ++pos_;
        if (frame.is_object) {
          skip_ws();
          if (auto r = read_key(frame); !r) return std::unexpected(r.error());
        }
        break;  // the next value is due
      }
      if (d == (frame.is_object ? '}' : ']')) {
        ++pos_;
        value = frame.is_object ? JsonValue(std::move(frame.members)) : JsonValue(std::move(frame.elements));
        --depth;
        continue;
      }
      return std::unexpected(JsonError::syntax(pos_));
    }
  }
}

}  // namespace

std::expected<JsonValue, JsonError> json_parse(std::string_view text, std::size_t max_bytes, std::size_t max_depth,
                                               bool text_is_utf8) {
  if (text.size() > max_bytes) return std::unexpected(JsonError::too_large(max_bytes));
  if (!text_is_utf8 && !is_valid_utf8(text)) return std::unexpected(JsonError::not_utf8());
  return Parser(text, max_depth).run();
}

}  // namespace brenmar
