#include "addons/addon_folder_names.h"

#include <algorithm>

#include "archive/safe_paths.h"
#include "files/files.h"

namespace brenmar {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_folder_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool contains_folder_name(std::span<const std::string> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_folder_name(n, name); });
}

bool exists_in_addons(const std::filesystem::path& addons_folder, std::string_view name, const FileNameRules& rules) {
  if (look_no_follow(addons_folder / name)) return true;
  auto twins = find_name_twins(addons_folder, name, rules);
  return twins && !twins->empty();
}

}  // namespace brenmar
