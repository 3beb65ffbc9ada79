// How add-on folder names are compared: as the game compares them, ignoring ASCII
// letter case, and looked up in Interface/AddOns under any spelling the game would
// take for them (Linux tells the spellings apart, the game does not).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "file_names/file_name_rules.h"
#include "files/open_folder.h"

namespace brenmar {

// Equal ignoring ASCII letter case.
bool same_folder_name(std::string_view a, std::string_view b);

// Whether `names` holds `name`, ignoring ASCII letter case.
bool contains_folder_name(std::span<const std::string> names, std::string_view name);

// Whether anything is at `name` in the AddOns folder (looked at without following a
// link), under its own spelling or a case twin.
bool exists_in_addons(const OpenFolder& addons, std::string_view name, const FileNameRules& rules);
// The same, of the AddOns folder at `addons_folder` (opened, links followed).
bool exists_in_addons(const std::filesystem::path& addons_folder, std::string_view name, const FileNameRules& rules);

}  // namespace brenmar
