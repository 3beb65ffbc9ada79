// LuaValue: the tree that the saved-variables reader builds from the game's files.
//
// Five kinds: nil, boolean, number (a finite 64-bit float), string (valid UTF-8) and
// table. A table is a list of entries in file order, not a map. Its keys are numbers
// or strings and unique within the table: numbers compare by value (1 and 1.0 are one
// key, and so are 0 and -0), strings byte for byte. Nil is only ever the result of
// reading one value on its own; no table and no list of assignments holds it.
//
// Trees built by the reader are at most 64 tables deep, so copying, comparing and
// destroying them recurse at most that far.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brenmar {

struct LuaEntry;
class LuaValue;

using LuaTable = std::vector<LuaEntry>;

// A table key: a number or a string, never nil, a boolean or a table.
using LuaKey = std::variant<double, std::string>;

enum class LuaKind { Nil, Boolean, Number, String, Table };

class LuaValue {
 public:
  // Defined below, once LuaEntry is complete.
  LuaValue();  // nil
  LuaValue(bool b);
  LuaValue(double d);
  LuaValue(int i);
  LuaValue(std::string s);
  LuaValue(std::string_view s);
  LuaValue(const char* s);
  LuaValue(LuaTable t);
  LuaValue(const LuaValue&);
  LuaValue(LuaValue&&) noexcept;
  LuaValue& operator=(const LuaValue&);
  LuaValue& operator=(LuaValue&&) noexcept;
  ~LuaValue();

  LuaKind kind() const { return static_cast<LuaKind>(v_.index()); }
  bool is_nil() const { return kind() == LuaKind::Nil; }
  bool is_bool() const { return kind() == LuaKind::Boolean; }
  bool is_number() const { return kind() == LuaKind::Number; }
  bool is_string() const { return kind() == LuaKind::String; }
  bool is_table() const { return kind() == LuaKind::Table; }

  // Accessors that give none for another kind.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const double* as_number() const { return std::get_if<double>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const LuaTable* as_table() const { return std::get_if<LuaTable>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  LuaTable* as_table() { return std::get_if<LuaTable>(&v_); }

  // Structural equality: same kinds, same payloads, table entries in the same order.
  friend bool operator==(const LuaValue&, const LuaValue&);

 private:
  std::variant<std::monostate, bool, double, std::string, LuaTable> v_;
};

struct LuaEntry {
  LuaKey key;
  LuaValue value;
  friend bool operator==(const LuaEntry&, const LuaEntry&) = default;
};

inline LuaValue::LuaValue() = default;
inline LuaValue::LuaValue(bool b) : v_(b) {}
inline LuaValue::LuaValue(double d) : v_(d) {}
inline LuaValue::LuaValue(int i) : v_(static_cast<double>(i)) {}
inline LuaValue::LuaValue(std::string s) : v_(std::move(s)) {}
inline LuaValue::LuaValue(std::string_view s) : v_(std::string(s)) {}
inline LuaValue::LuaValue(const char* s) : v_(std::string(s)) {}
inline LuaValue::LuaValue(LuaTable t) : v_(std::move(t)) {}
inline LuaValue::LuaValue(const LuaValue&) = default;
inline LuaValue::LuaValue(LuaValue&&) noexcept = default;
inline LuaValue& LuaValue::operator=(const LuaValue&) = default;
inline LuaValue& LuaValue::operator=(LuaValue&&) noexcept = default;
inline LuaValue::~LuaValue() = default;

inline bool operator==(const LuaValue& a, const LuaValue& b) {
  return a.v_ == b.v_;
}

// The value of the entry whose key is a string equal to `key` byte for byte; none when
// `value` is not a table or has no such entry. Number keys never match. Linear search.
const LuaValue* lua_table_get(const LuaValue& value, std::string_view key);

}  // namespace brenmar
