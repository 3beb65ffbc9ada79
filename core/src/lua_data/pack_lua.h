// Pack.lua: the pack as the game reads it, carried by the data add-on BrenmarUI_Data.
//
// pack_lua_data writes one table, the value of `pack`, with its members in a fixed
// order: version (6, the version of this layout, not the pack format), id, flavor (the
// family key), addons (the pack's folder list), profiles, layouts, then cooldowns
// (keyed by layout id, only when the pack has cooldown layouts) and modulesOff
// ({DornwickUI = {...}}, only when the pack has a modules-off list, also an empty one).
//
// Profile tables: id (profile_id), source, import, folders and interface (from the
// first group that lists the profile's folder; else the folder alone and false), then
// resolution and madeWith when the profile has them. Layout tables: resolution, import,
// source. Cooldown tables: class, specialization when set, name, revision, then import, at and
// tree (when set) from the layout's content, when it has one.
//
// The same pack always gives the same bytes, so a byte comparison tells whether an
// installed file is current; pack_lua_comparable_text leaves out what changes with
// every save without changing what the game applies.
#pragma once

#include <string>
#include <string_view>

#include "lua_data/lua_data.h"
#include "pack/pack.h"

namespace brenmar {

// The pack table described above.
LuaDataValue pack_lua_table(const Pack& pack);

// The file text: lua_data_text with the header "Written by the Brenmar UI app. Data
// only.", the loader add-on "BrenmarUI_Data", the global "BrenmarUI_Pack" and the local
// name "pack". Never fails for a pack the reader accepts or an editor made.
std::string pack_lua_data(const Pack& pack);

// The text with the pack's own id line, the add-on list ("  addons = {" up to and
// including the next "  },") and every "madeWith = " line left out; lines split at LF,
// a CR before the LF dropped, and every line that stays followed by one LF.
std::string pack_lua_comparable_text(std::string_view text);

}  // namespace brenmar
