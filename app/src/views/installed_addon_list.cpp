/*
 * Copies the record's entries and reduces each pack group to its project, key and folders, leaving
 * the sources untouched.
 */
#include "views/installed_addon_list.h"

namespace brenmar {

std::vector<InstalledAddon> installed_addon_list(const InstalledAddonsState& state) {
  return state.record;
}

std::vector<PackAddonEntry> pack_addon_entries(const Pack& pack) {
  std::vector<PackAddonEntry> out;
  out.reserve(pack.groups.size());
  for (const PackAddonGroup& g : pack.groups) out.push_back({g.curseforge_project, g.id, g.folders});
  return out;
}

}  // namespace brenmar
