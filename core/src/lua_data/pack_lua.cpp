/*
 * Builds the pack as a tree of Lua values, has lua_data_text write it, and can reduce such a text
 * to the part worth comparing. The order of the push_back calls is the order of members in the
 * file, so moving one changes the bytes. pack_lua_comparable_text does not parse Lua: it
 * recognises lines by the member names and the two-space indentation that the writer gives them. A
 * change to either has to be made there as well.
 */
#include "lua_data/pack_lua.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "pack/pack_writer.h"
#include "text/unicode_text.h"

namespace brenmar {
namespace {

// The layout version of the file, which the data add-on checks.
constexpr std::int64_t kPackLuaVersion = 6;

// Unsigned numbers of a pack are below 2^53 in every pack the reader accepts; larger
// ones saturate rather than wrap to negative numbers.
LuaDataValue lua_unsigned(std::uint64_t number) {
  // The comparison is made unsigned, before the cast: 2^63 is above the limit of 2^63 - 1 and
  // becomes 9223372036854775807.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return lua_integer(static_cast<std::int64_t>(number > kMax ? kMax : number));
}

LuaDataValue string_list(const std::vector<std::string>& texts) {
  std::vector<LuaDataValue> items;
  items.reserve(texts.size());
  for (const std::string& text : texts) items.push_back(lua_string(text));
  return lua_list(std::move(items));
}

LuaDataValue pack_entries_to_lua(const Pack& pack) {
  std::vector<LuaDataValue> profiles;
  profiles.reserve(pack.profiles.size());
  for (const PackProfile& profile : pack.profiles) {
    // One lookup decides both `folders` and `interface` below, so the two describe the same group.
    // A null result means no group was found.
    const PackAddonGroup* group = find_group_of_addon(pack, profile);
    std::vector<LuaDataEntry> entries;
    entries.push_back({"id", lua_string(profile_id(pack, profile))});
    entries.push_back({"source", lua_string(profile.source)});
    entries.push_back({"import", lua_string(profile.import)});
    entries.push_back({"folders", group != nullptr ? string_list(group->folders) : string_list({profile.addon})});
    entries.push_back({"interface", lua_boolean(group != nullptr && group->interface)});
    // An unset option adds no entry, so Lua code reading the member gets nil rather than an empty
    // string.
    if (profile.resolution) {
      entries.push_back({"resolution", lua_string(std::string(resolution_text(*profile.resolution)))});
    }
    if (profile.made_with) entries.push_back({"madeWith", lua_string(*profile.made_with)});
    profiles.push_back(lua_map(std::move(entries)));
  }
  return lua_list(std::move(profiles));
}

LuaDataValue layout_to_lua(const PackLayout& layout) {
  return lua_map({{"resolution", lua_string(std::string(resolution_text(layout.resolution)))},
                  {"import", lua_string(layout.import)},
                  {"source", lua_string(layout.source)}});
}

LuaDataValue cooldown_layout_to_lua(const Pack& pack, const CooldownLayout& layout) {
  std::vector<LuaDataEntry> entries;
  entries.push_back({"class", lua_string(layout.class_token)});
  if (layout.specialization) entries.push_back({"spec", lua_unsigned(*layout.specialization)});
  entries.push_back({"name", lua_string(layout.name)});
  entries.push_back({"revision", lua_unsigned(layout.revision)});
  // The layout and its content are joined by id. Without content the table still tells class, name
  // and revision, but has no import, at or tree.
  if (const CapturedCooldown* content = find_cooldown_content(pack, layout.id)) {
    entries.push_back({"import", lua_string(content->import)});
    entries.push_back({"at", lua_integer(content->at)});
    if (content->tree) entries.push_back({"tree", lua_integer(*content->tree)});
  }
  return lua_map(std::move(entries));
}

}  // namespace

LuaDataValue pack_lua_table(const Pack& pack) {
  std::vector<LuaDataEntry> members;
  members.push_back({"version", lua_integer(kPackLuaVersion)});
  members.push_back({"id", lua_string(pack.id)});
  // `flavor` is dereferenced without a test, so it must be set before the pack comes here.
  members.push_back({"flavor", lua_string(std::string(pack.flavor->family))});
  members.push_back({"addons", string_list(pack.addon_folders)});
  members.push_back({"profiles", pack_entries_to_lua(pack)});
  std::vector<LuaDataValue> layouts;
  layouts.reserve(pack.layouts.size());
  for (const PackLayout& layout : pack.layouts) layouts.push_back(layout_to_lua(layout));
  members.push_back({"layouts", lua_list(std::move(layouts))});
  if (!pack.cooldowns.empty()) {
    std::vector<LuaDataEntry> cooldowns;
    cooldowns.reserve(pack.cooldowns.size());
    for (const CooldownLayout& layout : pack.cooldowns) {
      // The layout id becomes a table key and is examined when the text is written, not here. An
      // id that is no Lua identifier therefore makes pack_lua_data throw, while pack_lua_table
      // still returns.
      cooldowns.push_back({layout.id, cooldown_layout_to_lua(pack, layout)});
    }
    members.push_back({"cooldowns", lua_identifier_map(std::move(cooldowns))});
  }
  if (pack.modules_off) {
    members.push_back({"modulesOff", lua_identifier_map({{"DornwickUI", string_list(*pack.modules_off)}})});
  }
  return lua_map(std::move(members));
}

std::string pack_lua_data(const Pack& pack) {
  return lua_data_text("Written by the Brenmar UI app. Data only.", "BrenmarUI_Data", "BrenmarUI_Pack", "pack",
                       pack_lua_table(pack));
}

// Matching by line works because lua_quote writes a line feed inside a string as \010, so a value
// cannot begin a new line. Members of the outer table have two blanks before them; a profile's id
// has six and does not match "  id = ".
std::string pack_lua_comparable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_addons = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // After the last line, with or without a line feed, the rest becomes empty and the loop ends.
    // "a" and "a\n" thus give the same result.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (in_addons) {
      // Folder names are indented by four blanks, so the first line equal to "  }," closes the
      // list. If that line never comes, the rest of the text is left out.
      if (line == "  },") in_addons = false;
      continue;
    }
    if (line == "  addons = {") {
      in_addons = true;
      continue;
    }
    if (line.starts_with("  id = ")) continue;
    if (trim_unicode_space_start(line).starts_with("madeWith = ")) continue;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace brenmar
