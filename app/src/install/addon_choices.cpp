/*
 * Turns one tick on a pack entry into stored choices for the entry's id and each of its folders.
 * set_addon_chosen gathers two lists, the keys the whole pack knows and the names this tick sets,
 * and store_addon_choices applies them to the flavor's choices in one settings change. A missing
 * settings store and a failed save give the same error.
 */
#include "install/addon_choices.h"

#include <algorithm>

#include "errors/error_code.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

// Folders shared by several groups are listed once, in pack order.
std::vector<std::string> choice_keys(const Pack& pack, const PackAddonGroup& entry) {
  std::vector<std::string> keys;
  for (const PackAddonGroup& group : pack.groups) {
    for (const std::string& folder : group.folders) {
      if (std::find(keys.begin(), keys.end(), folder) == keys.end()) keys.push_back(folder);
    }
  }
  // Groups add only their folders above, so an id that is no folder name has to be added here.
  if (std::find(keys.begin(), keys.end(), entry.id) == keys.end()) keys.push_back(entry.id);
  return keys;
}

}  // namespace

// An entry "A" with folders "A" and "B" gives "A", "B".
std::vector<std::string> choice_names(const PackAddonGroup& entry) {
  std::vector<std::string> names{entry.id};
  for (const std::string& folder : entry.folders) {
    if (std::find(names.begin(), names.end(), folder) == names.end()) names.push_back(folder);
  }
  return names;
}

std::expected<void, CommandError> store_addon_choices(Core& core, const GameFlavor& flavor,
                                                      std::span<const std::string> keys,
                                                      std::span<const std::string> names, bool chosen) {
  if (core.settings == nullptr) return std::unexpected(command_error(ErrorCode::SettingsFailed));
  // One change under the settings lock: a tick made meanwhile by another command stays.
  const auto stored =
      settings_change_addon_choices(*core.settings, flavor.key, flavor.family, [&](std::vector<AddonChoice> choices) {
        // Each pass builds on the result of the one before, so all names end up in the single list
        // that is saved.
        for (const std::string& name : names) choices = addon_choices_with(choices, keys, name, chosen);
        return choices;
      });
  if (!stored.has_value()) return std::unexpected(command_error(ErrorCode::SettingsFailed));
  return {};
}

std::expected<void, CommandError> set_addon_chosen(Core& core, const GameFlavor& flavor, const Pack& pack,
                                                   const PackAddonGroup& entry, bool chosen) {
  return store_addon_choices(core, flavor, choice_keys(pack, entry), choice_names(entry), chosen);
}

}  // namespace brenmar
