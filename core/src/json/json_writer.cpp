#include "json/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "json/json_plain_bytes.h"
#include "json/json_reader.h"

namespace brenmar {

namespace {

// Decodes the UTF-8 character that starts at `i` (the text is valid UTF-8).
std::uint32_t decode_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  std::uint32_t c = b(i);
  if (c < 0x80) return c;
  if (c < 0xE0) return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  if (c < 0xF0) return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

// The first UTF-16 code unit of a character.
std::uint32_t first_unit(std::uint32_t cp) {
  return cp < 0x10000 ? cp : 0xD800 + ((cp - 0x10000) >> 10);
}

}  // namespace

std::strong_ordering cmp_utf16(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() <=> b.size();
  // Back up to the start of the character holding the first difference; both texts
  // agree up to there, so it starts at the same index in each.
  while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;
  std::uint32_t ca = decode_at(a, i), cb = decode_at(b, i);
  std::uint32_t ua = first_unit(ca), ub = first_unit(cb);
  if (ua != ub) return ua <=> ub;
  // Same high surrogate: the low surrogates order as the characters do.
  return ca <=> cb;
}

std::string json_number_text(double value) {
  if (value == 0) return "0";
  std::string out;
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  // The shortest digits that read back to the value, closest to it among the shortest.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  long e = std::strtol(std::string(sci.substr(e_at + 1)).c_str(), nullptr, 10);
  const long k = static_cast<long>(digits.size());
  const long n = e + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::labs(n - 1));
  }
  return out;
}

void json_append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = json_plain_run_end(text, 0); i < text.size(); i = json_plain_run_end(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

namespace {

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Integers below 2^53 are the common case (sizes, counts, times): print them directly.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    out.append(buf, res.ptr);
    return;
  }
  out += json_number_text(value);
}

void append_integer(std::string& out, const JsonInteger& integer, bool sorted) {
  if (sorted) {
    // The canonical form is that of the double the number reads back as.
    const auto magnitude = static_cast<double>(integer.magnitude);
    append_number(out, integer.negative ? -magnitude : magnitude);
    return;
  }
  if (integer.negative && integer.magnitude != 0) out.push_back('-');
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, integer.magnitude);
  out.append(buf, res.ptr);
}

// The text of a number is at most this long ("-2.2250738585072014e-308", or an exact
// integer's sign and 20 digits).
constexpr std::size_t kNumberTextBound = 25;

// How long the text of `text` is at most once written: each byte that needs an escape
// takes at most six.
std::size_t string_text_bound(std::string_view text) {
  std::size_t escaped = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    escaped += static_cast<std::size_t>(c < 0x20 || c == '"' || c == '\\');
  }
  return text.size() + 2 + 5 * escaped;
}

// An upper bound of the written length of `root`, close to it for documents of text:
// the output is reserved once instead of regrowing (and copying) as it fills, which
// made the time of a large write swing with where each regrowth landed.
std::size_t text_bound(const JsonValue& root) {
  std::size_t bound = 0;
  std::vector<const JsonValue*> stack{&root};
  while (!stack.empty()) {
    const JsonValue& v = *stack.back();
    stack.pop_back();
    switch (v.kind()) {
      case JsonKind::Null:
      case JsonKind::Bool:
        bound += 5;
        break;
      case JsonKind::Number:
        bound += kNumberTextBound;
        break;
      case JsonKind::String:
        bound += string_text_bound(*v.as_string());
        break;
      case JsonKind::Array: {
        const JsonArray& a = *v.as_array();
        bound += 2 + a.size();
        for (const JsonValue& child : a) stack.push_back(&child);
        break;
      }
      case JsonKind::Object: {
        const JsonObject& o = *v.as_object();
        bound += 2 + 2 * o.size();
        for (const auto& m : o) {
          bound += string_text_bound(m.key);
          stack.push_back(&m.value);
        }
        break;
      }
    }
  }
  return bound;
}

std::string write_value(const JsonValue& root, bool sorted) {
  struct Item {
    const JsonValue* value;
    std::size_t next;        // index of the next child to write
    std::size_t order_base;  // where this object's member order starts in `order`
  };
  std::string out;
  out.reserve(text_bound(root));
  std::vector<Item> stack;
  std::vector<const JsonMember*> order;  // member order of the open objects, stacked
  stack.push_back({&root, 0, 0});
  while (!stack.empty()) {
    Item& item = stack.back();
    const JsonValue& v = *item.value;
    switch (v.kind()) {
      case JsonKind::Null:
        out += "null";
        stack.pop_back();
        break;
      case JsonKind::Bool:
        out += *v.as_bool() ? "true" : "false";
        stack.pop_back();
        break;
      case JsonKind::Number:
        if (const JsonInteger* integer = v.as_integer()) {
          append_integer(out, *integer, sorted);
        } else {
          append_number(out, *v.as_number());
        }
        stack.pop_back();
        break;
      case JsonKind::String:
        json_append_string(out, *v.as_string());
        stack.pop_back();
        break;
      case JsonKind::Array: {
        const JsonArray& a = *v.as_array();
        if (item.next == 0) out.push_back('[');
        if (item.next < a.size()) {
          if (item.next > 0) out.push_back(',');
          const JsonValue* child = &a[item.next++];
          stack.push_back({child, 0, 0});
        } else {
          out.push_back(']');
          stack.pop_back();
        }
        break;
      }
      case JsonKind::Object: {
        const JsonObject& o = *v.as_object();
        if (item.next == 0) {
          out.push_back('{');
          item.order_base = order.size();
          for (const auto& m : o) order.push_back(&m);
          if (sorted) {
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(item.order_base), order.end(),
                             [](const JsonMember* x, const JsonMember* y) { return cmp_utf16(x->key, y->key) < 0; });
          }
        }
        if (item.next < o.size()) {
          if (item.next > 0) out.push_back(',');
          const JsonMember* m = order[item.order_base + item.next++];
          json_append_string(out, m->key);
          out.push_back(':');
          stack.push_back({&m->value, 0, 0});
        } else {
          out.push_back('}');
          order.resize(item.order_base);
          stack.pop_back();
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace

void JsonTextWriter::next() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_value_.empty()) return;
  if (has_value_.back()) out_.push_back(',');
  has_value_.back() = true;
}

void JsonTextWriter::open(char bracket) {
  next();
  out_.push_back(bracket);
  has_value_.push_back(false);
}

void JsonTextWriter::close(char bracket) {
  out_.push_back(bracket);
  has_value_.pop_back();
}

void JsonTextWriter::key(std::string_view name) {
  next();
  json_append_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonTextWriter::text(std::string_view value) {
  next();
  json_append_string(out_, value);
}

void JsonTextWriter::boolean(bool value) {
  next();
  out_ += value ? "true" : "false";
}

void JsonTextWriter::null() {
  next();
  out_ += "null";
}

void JsonTextWriter::integer(std::int64_t value) {
  next();
  const auto magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  append_integer(out_, JsonInteger{value < 0, magnitude}, false);
}

void JsonTextWriter::count(std::uint64_t value) {
  next();
  append_integer(out_, JsonInteger{false, value}, false);
}

std::string json_write(const JsonValue& value) {
  return write_value(value, true);
}

std::string json_write_ordered(const JsonValue& value) {
  return write_value(value, false);
}

bool is_canonical_json(std::string_view text) {
  auto parsed = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  return parsed && json_write(*parsed) == text;
}

}  // namespace brenmar
