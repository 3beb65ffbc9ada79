// JsonValue: the one document model of every JSON text the program reads or writes.
//
// Six kinds: null, boolean, number (a finite 64-bit float, or an exact 64-bit integer
// that a builder asked for), string (UTF-8, never a lone surrogate), array and object. An object is a list of members
// in document order, not a map; neither the reader nor the program's builders ever put two members with the same key
// into one object. A value owns its children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brenmar {

struct JsonMember;
class JsonValue;

using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// A number kept as an exact 64-bit integer. Reply records carry 64-bit times, counts
// and versions, which a double holds exactly only up to 2^53. The reader never makes
// one; the ordered writer writes its exact decimal digits, the canonical writer the
// form of the nearest double.
struct JsonInteger {
  bool negative = false;
  std::uint64_t magnitude = 0;
  friend bool operator==(const JsonInteger&, const JsonInteger&) = default;
};

class JsonValue {
 public:
  // Defined below, once JsonMember is complete.
  JsonValue();
  JsonValue(std::nullptr_t);
  JsonValue(bool b);
  JsonValue(double d);
  JsonValue(int i);
  JsonValue(long i);
  JsonValue(long long i);
  JsonValue(unsigned u);
  JsonValue(unsigned long u);
  JsonValue(unsigned long long u);
  JsonValue(std::string s);
  JsonValue(std::string_view s);
  JsonValue(const char* s);
  JsonValue(JsonArray a);
  JsonValue(JsonObject o);
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  // Exact integers (see JsonInteger).
  static JsonValue signed_integer(std::int64_t i);
  static JsonValue unsigned_integer(std::uint64_t u);

  JsonKind kind() const { return v_.index() == kIntegerIndex ? JsonKind::Number : static_cast<JsonKind>(v_.index()); }
  bool is_null() const { return kind() == JsonKind::Null; }
  bool is_bool() const { return kind() == JsonKind::Bool; }
  bool is_number() const { return kind() == JsonKind::Number; }
  bool is_string() const { return kind() == JsonKind::String; }
  bool is_array() const { return kind() == JsonKind::Array; }
  bool is_object() const { return kind() == JsonKind::Object; }

  // Accessors that give none for another kind. An exact integer is a Number that
  // as_number() does not give: as_integer() does.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const JsonInteger* as_integer() const { return std::get_if<JsonInteger>(&v_); }
  const double* as_number() const { return std::get_if<double>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&v_); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&v_); }
  bool* as_bool() { return std::get_if<bool>(&v_); }
  double* as_number() { return std::get_if<double>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  JsonArray* as_array() { return std::get_if<JsonArray>(&v_); }
  JsonObject* as_object() { return std::get_if<JsonObject>(&v_); }

  friend bool operator==(const JsonValue&, const JsonValue&);

 private:
  bool has_children() const;
  // Tears down nested containers from a list on the heap, so that destroying a deeply
  // nested value never recurses.
  void release_children() noexcept;

  static constexpr std::size_t kIntegerIndex = 6;
  std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject, JsonInteger> v_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
inline JsonValue::JsonValue(bool b) : v_(b) {}
inline JsonValue::JsonValue(double d) : v_(d) {}
inline JsonValue::JsonValue(int i) : v_(static_cast<double>(i)) {}
inline JsonValue::JsonValue(long i) : v_(static_cast<double>(i)) {}
inline JsonValue::JsonValue(long long i) : v_(static_cast<double>(i)) {}
inline JsonValue::JsonValue(unsigned u) : v_(static_cast<double>(u)) {}
inline JsonValue::JsonValue(unsigned long u) : v_(static_cast<double>(u)) {}
inline JsonValue::JsonValue(unsigned long long u) : v_(static_cast<double>(u)) {}
inline JsonValue::JsonValue(std::string s) : v_(std::move(s)) {}
inline JsonValue::JsonValue(std::string_view s) : v_(std::string(s)) {}
inline JsonValue::JsonValue(const char* s) : v_(std::string(s)) {}
inline JsonValue::JsonValue(JsonArray a) : v_(std::move(a)) {}
inline JsonValue::JsonValue(JsonObject o) : v_(std::move(o)) {}
inline JsonValue::JsonValue(const JsonValue&) = default;
inline JsonValue::JsonValue(JsonValue&&) noexcept = default;
inline JsonValue& JsonValue::operator=(const JsonValue&) = default;
inline JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
inline JsonValue::~JsonValue() {
  if (v_.index() == 4 || v_.index() == 5) release_children();
}
inline JsonValue JsonValue::signed_integer(std::int64_t i) {
  JsonValue v;
  const auto magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  v.v_ = JsonInteger{i < 0, magnitude};
  return v;
}
inline JsonValue JsonValue::unsigned_integer(std::uint64_t u) {
  JsonValue v;
  v.v_ = JsonInteger{false, u};
  return v;
}

// Structural equality: same kinds, same payloads, object members in the same order.
// Numbers compare with ==, so 0 equals -0; an exact integer equals only an exact
// integer.
inline bool operator==(const JsonValue& a, const JsonValue& b) {
  return a.v_ == b.v_;
}

// The value of the first member whose key equals `key` byte for byte; none when there
// is no such member or `value` is not an object. Linear search.
const JsonValue* json_member(const JsonValue& value, std::string_view key);

// Builds an object from members, keeping their order. Refuses (gives none) when two
// members share a key, so a builder can never produce a repeated member.
std::optional<JsonValue> json_object(std::vector<JsonMember> members);

}  // namespace brenmar
