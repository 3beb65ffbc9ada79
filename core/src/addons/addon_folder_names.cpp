/*
 * Compares folder names through one ASCII case-blind test and looks a name up in AddOns, first
 * under its exact spelling and then among its case twins.
 */
#include "addons/addon_folder_names.h"

#include <algorithm>

#include "file_names/safe_paths.h"
#include "files/files.h"
#include "text/text_case.h"

namespace brenmar {

bool same_folder_name(std::string_view a, std::string_view b) {
  return ascii_iequals(a, b);
}

bool contains_folder_name(std::span<const std::string> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_folder_name(n, name); });
}

bool exists_in_addons(const OpenFolder& addons, std::string_view name, const FileNameRules& rules) {
  if (addons.look(name)) return true;
  auto twins = find_name_twins(addons, name, rules);
  // A failed twin search counts as nothing there, like an AddOns folder that the path overload
  // cannot open.
  return twins && !twins->empty();
}

bool exists_in_addons(const std::filesystem::path& addons_folder, std::string_view name, const FileNameRules& rules) {
  auto addons = OpenFolder::open(addons_folder);
  return addons && exists_in_addons(*addons, name, rules);
}

}  // namespace brenmar
