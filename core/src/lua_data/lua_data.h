// Lua data files: a tree of plain values written as one Lua table literal behind a
// short loader.
//
// The game reads Lua, not JSON, so the data it gets from the program is written as a
// table constructor. The text is data only and deterministic: entries keep the order
// in which they were built (nothing is sorted), every byte outside printable ASCII is
// written as a three-digit decimal escape, and the same tree always gives the same
// bytes, so two files can be compared byte for byte.
//
// Keys of a LuaDataMap are written as they stand; the program uses it for member names
// it spells itself. Keys of a LuaDataIdentifierMap come from data and are examined
// first: each must be a Lua identifier that is not a reserved word of Lua 5.1. A key
// that is not is a fault of the program, so the writer throws std::logic_error with
// the text "a key the app made is no identifier" and writes nothing of that map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brenmar {

struct LuaDataEntry;
struct LuaDataValue;

// A table with keys the program spells itself.
struct LuaDataMap {
  std::vector<LuaDataEntry> entries;
};
// A table whose keys come from data and must be identifiers.
struct LuaDataIdentifierMap {
  std::vector<LuaDataEntry> entries;
};
// A table of positional entries.
struct LuaDataList {
  std::vector<LuaDataValue> items;
};

struct LuaDataValue {
  std::variant<std::string, std::int64_t, bool, LuaDataMap, LuaDataIdentifierMap, LuaDataList> value;
};

struct LuaDataEntry {
  std::string key;
  LuaDataValue value;
};

inline LuaDataValue lua_string(std::string text) {
  return {std::move(text)};
}
inline LuaDataValue lua_integer(std::int64_t number) {
  return {number};
}
inline LuaDataValue lua_boolean(bool flag) {
  return {flag};
}
inline LuaDataValue lua_map(std::vector<LuaDataEntry> entries) {
  return {LuaDataMap{std::move(entries)}};
}
inline LuaDataValue lua_identifier_map(std::vector<LuaDataEntry> entries) {
  return {LuaDataIdentifierMap{std::move(entries)}};
}
inline LuaDataValue lua_list(std::vector<LuaDataValue> items) {
  return {LuaDataList{std::move(items)}};
}

// One quoted Lua string: '"' and '\' escaped with a backslash, other printable ASCII
// as it is, every other byte as a backslash and its value in three decimal digits.
std::string lua_quote(std::string_view bytes);

// True for a non-empty run of ASCII letters, digits and "_" that does not begin with a
// digit and is not one of the 21 reserved words of Lua 5.1.
bool is_lua_identifier_key(std::string_view key);

// Appends the text of `value` at nesting `depth` (0 for the outermost table). A table
// is "{", a line feed, one line per entry indented two spaces per level and ending in
// ",", then the closing "}" indented to `depth`; a map entry is "key = value".
void write_lua_value(std::string& out, const LuaDataValue& value, std::size_t depth);

// The whole file: "-- <header>", "local addon, ns = ...", "local <local_name> = "
// and the table, then a loader that publishes the table as the global `global_name`
// when the file belongs to the add-on `loader_addon`, and as ns.<local_name>
// (an already loaded global winning) when another add-on loads it. LF line ends, a
// final line feed, no byte order mark.
std::string lua_data_text(std::string_view header, std::string_view loader_addon, std::string_view global_name,
                          std::string_view local_name, const LuaDataValue& table);

}  // namespace brenmar
