/*
 * Looks up string keys in a table, returning a pointer into the caller's tree.
 */
#include "savedvars/lua_value.h"

namespace brenmar {

const LuaValue* lua_table_get(const LuaValue& value, std::string_view key) {
  const LuaTable* table = value.as_table();
  if (table == nullptr) return nullptr;
  for (const auto& entry : *table) {
    // Null for a number key, so "1" skips 1.
    const auto* name = std::get_if<std::string>(&entry.key);
    if (name != nullptr && *name == key) return &entry.value;
  }
  return nullptr;
}

}  // namespace brenmar
