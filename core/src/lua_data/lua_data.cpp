/*
 * Appends a tree of Lua values to one string that the caller owns. write_lua_value picks the form
 * by the type the variant holds. Tables go through write_table, whose callback calls
 * write_lua_value again one level deeper, so the recursion follows the nesting of the tree.
 * lua_data_text starts it at depth 0 and puts the loader text around the result.
 */
#include "lua_data/lua_data.h"

#include <stdexcept>

#include "savedvars/saved_variables.h"

namespace brenmar {
namespace {

void indent(std::string& out, std::size_t depth) {
  out.append(2 * depth, ' ');
}

bool is_identifier_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_identifier_part(char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}

// A table constructor: one line per item, indented one level deeper than the table
// and ending in ",", then the closing brace at the table's own level.
template <class Item, class WriteItem>
void write_table(std::string& out, const std::vector<Item>& items, std::size_t depth, WriteItem write_item) {
  // An empty table still takes two lines, "{" and the indented "}". The comma after the last item
  // is valid in a Lua constructor, so the last item needs no special case.
  out += "{\n";
  for (const Item& item : items) {
    indent(out, depth + 1);
    write_item(item);
    out += ",\n";
  }
  indent(out, depth);
  out += '}';
}

void write_entries(std::string& out, const std::vector<LuaDataEntry>& entries, std::size_t depth) {
  write_table(out, entries, depth, [&out, depth](const LuaDataEntry& entry) {
    out += entry.key;
    out += " = ";
    write_lua_value(out, entry.value, depth + 1);
  });
}

}  // namespace

std::string lua_quote(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (char ch : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and the
    // digit arithmetic below would go wrong.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c <= 0x7E) {
      out += ch;
    } else {
      // Three digits keep a following digit out of the escape: byte 1 before the character '2'
      // gives \0012, while \12 would be read as byte 10. Byte 195 gives 1, 9, 5.
      const char escape[4] = {'\\', static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                              static_cast<char>('0' + c % 10)};
      out.append(escape, sizeof escape);
    }
  }
  out += '"';
  return out;
}

bool is_lua_identifier_key(std::string_view key) {
  if (key.empty() || !is_identifier_start(key.front())) return false;
  for (char c : key) {
    if (!is_identifier_part(c)) return false;
  }
  return !is_lua_reserved_word(key);
}

void write_lua_value(std::string& out, const LuaDataValue& value, std::size_t depth) {
  const auto& v = value.value;
  if (const auto* text = std::get_if<std::string>(&v)) {
    out += lua_quote(*text);
  } else if (const auto* number = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*number);
  } else if (const auto* flag = std::get_if<bool>(&v)) {
    out += *flag ? "true" : "false";
  } else if (const auto* map = std::get_if<LuaDataMap>(&v)) {
    write_entries(out, map->entries, depth);
  } else if (const auto* identifier_map = std::get_if<LuaDataIdentifierMap>(&v)) {
    // The keys are examined in a pass of their own, before the opening brace is written. When one
    // fails, `out` still holds the text appended before this map.
    for (const LuaDataEntry& entry : identifier_map->entries) {
      if (!is_lua_identifier_key(entry.key)) throw std::logic_error("a key the app made is no identifier");
    }
    write_entries(out, identifier_map->entries, depth);
  } else if (const auto* list = std::get_if<LuaDataList>(&v)) {
    write_table(out, list->items, depth,
                [&out, depth](const LuaDataValue& item) { write_lua_value(out, item, depth + 1); });
  }
}

// The header and the three names go in as they stand, without quoting, so the header must stay on
// one line and the names must already be valid Lua there.
std::string lua_data_text(std::string_view header, std::string_view loader_addon, std::string_view global_name,
                          std::string_view local_name, const LuaDataValue& table) {
  std::string out = "-- ";
  out += header;
  out += "\nlocal addon, ns = ...\nlocal ";
  out += local_name;
  out += " = ";
  write_lua_value(out, table, 0);
  out += "\nif addon == \"";
  out += loader_addon;
  out += "\" then\n  ";
  out += global_name;
  out += " = ";
  out += local_name;
  out += "\nelse\n  ns.";
  out += local_name;
  out += " = ";
  out += global_name;
  out += " or ";
  out += local_name;
  out += "\nend\n";
  return out;
}

}  // namespace brenmar
