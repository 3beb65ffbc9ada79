/*
 * Answers which game is selected, where it lies and who updates each add-on, by asking the stored
 * settings first and detection second. A GameDetection passed through the calls reads the Wine
 * registries and searches for installations only when first needed, then shares the result. The
 * selected game and the manager list are kept in Core behind locks that stay held while they are
 * worked out. The updater functions at the end combine the kept managers, the flavor's overrides
 * and facts about the folders in AddOns.
 */
#include "install/install_inputs.h"

#include <algorithm>
#include <string>

#include "game/detect.h"
#include "game/game_folder.h"
#include "game/toc.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

struct FlavorFolder {
  const GameFlavor* flavor;
  std::filesystem::path folder;
};

// Keeps the order of game_flavors(), which decides the first-use choice when several games
// qualify. Hidden flavors and those without a folder are left out.
std::vector<FlavorFolder> flavor_folders(const Core& core, GameDetection& detection) {
  std::vector<FlavorFolder> pairs;
  for (const GameFlavor& flavor : game_flavors()) {
    if (auto folder = game_folder_of(core, flavor, detection)) pairs.push_back({&flavor, std::move(*folder)});
  }
  return pairs;
}

bool holds_key(const std::vector<std::string>& keys, std::string_view key) {
  for (const std::string& k : keys) {
    if (k == key) return true;
  }
  return false;
}

// The first-use choice; `core.selected_game` is held by the caller.
const GameFlavor& choose_flavor(const Core& core, GameDetection& detection) {
  // No value lets every flavor count as played, while an empty list lets none. With a settings
  // store it is filled in below at the latest, so it stays unset only without one.
  std::optional<std::vector<std::string>> played;
  if (core.settings != nullptr) {
    SettingsStore& store = *core.settings;
    (void)move_forever_beta_folder(store, [](std::string_view folder, const GameFlavor& flavor) {
      // The same test game_folder_of puts to a stored folder.
      return resolve_flavor_folder(std::filesystem::path(folder), flavor).has_value();
    });
    // A stored selection ends the choice before any detection runs.
    if (const GameFlavor* stored = settings_selected_game(store)) return *stored;
    played = settings_played_games(store);
  }
  // Seeding the played list writes nothing the folders depend on.
  const std::vector<FlavorFolder> pairs = flavor_folders(core, detection);
  // Without a stored list, the games whose folder has a WTF folder become the played ones. The
  // keys are also kept here, so the choice goes on the same way when saving them fails.
  if (core.settings != nullptr && !played.has_value()) {
    std::vector<const GameFlavor*> flavors;
    std::vector<std::string> keys;
    for (const FlavorFolder& pair : pairs) {
      if (wtf_folder_exists(pair.folder)) {
        flavors.push_back(pair.flavor);
        keys.emplace_back(pair.flavor->key);
      }
    }
    (void)settings_add_played_games(*core.settings, flavors);
    played = std::move(keys);
  }
  if (pairs.empty()) return forever_flavor();
  for (const FlavorFolder& pair : pairs) {
    // With folders found for A and B and only B in the played list, B is chosen if it has its WTF
    // folder. When no pair passes, the first folder found decides.
    if ((!played.has_value() || holds_key(*played, pair.flavor->key)) && wtf_folder_exists(pair.folder)) {
      return *pair.flavor;
    }
  }
  return *pairs.front().flavor;
}

}  // namespace

// The optional also remembers an empty result, so finding no game does not start the search again.
// The reference lives as long as this object.
const std::vector<std::filesystem::path>& GameDetection::candidates() {
  // Every Wine prefix the platform finds: each launcher makes a prefix of its own.
  if (!candidates_.has_value()) candidates_ = detect_game_installs(registries());
  return *candidates_;
}

const WinePrefixRegistries& GameDetection::registries() {
  if (!registries_.has_value()) registries_.emplace(detection_registries(core_.wine_prefixes->list()));
  return *registries_;
}

const GameFlavor& selected_flavor(Core& core) {
  GameDetection detection(core);
  return selected_flavor(core, detection);
}

// Null means not chosen yet. The choice runs under the lock, so code reached from choose_flavor
// should not ask for the selected flavor itself.
const GameFlavor& selected_flavor(Core& core, GameDetection& detection) {
  auto selected = core.selected_game.lock();
  if (*selected == nullptr) *selected = &choose_flavor(core, detection);
  return **selected;
}

std::optional<std::filesystem::path> game_folder_of(const Core& core, const GameFlavor& flavor) {
  GameDetection detection(core);
  return game_folder_of(core, flavor, detection);
}

// Hiding a flavor wins over its stored folder and over detection. A stored folder that no longer
// resolves is passed over, and detection gets its turn.
std::optional<std::filesystem::path> game_folder_of(const Core& core, const GameFlavor& flavor,
                                                    GameDetection& detection) {
  if (core.settings != nullptr) {
    if (settings_game_hidden(*core.settings, flavor)) return std::nullopt;
    if (auto stored = settings_game_folder(*core.settings, flavor)) {
      if (auto folder = resolve_flavor_folder(std::filesystem::path(*stored), flavor)) return folder;
    }
  }
  return find_flavor_subfolder(detection.candidates(), flavor);
}

std::vector<AddonChoice> flavor_addon_choices(const Core& core, const GameFlavor& flavor) {
  if (core.settings == nullptr) return {};
  std::vector<AddonChoice> choices = settings_addon_choices(*core.settings, flavor.key);
  // Only emptiness is looked at: a flavor whose own list is empty takes the family's choices. The
  // lists are never merged.
  if (choices.empty() && flavor.family != flavor.key) choices = settings_addon_choices(*core.settings, flavor.family);
  return choices;
}

// The lock is held while listing, so concurrent callers wait for one list instead of each making
// their own. The caller gets a copy.
std::vector<DetectedManager> detected_managers(Core& core, bool fresh) {
  auto kept = core.managers_cache.lock();
  if (fresh || !kept->has_value()) *kept = detect_managers(*core.programs);
  return **kept;
}

std::vector<DetectedManager> detected_managers(Core& core, bool fresh, GameDetection& detection) {
  auto kept = core.managers_cache.lock();
  // The registries are read only when a listing is needed; a kept list costs no detection.
  if (fresh || !kept->has_value()) *kept = detect_managers(*core.programs, detection.registries());
  return **kept;
}

std::filesystem::path game_addons_folder(const std::filesystem::path& game_folder) {
  return addons_folder_of(game_folder).value_or(game_folder / "Interface" / "AddOns");
}

// Without a settings store the overrides stay empty and the general updater keeps its default.
AddonUpdaterSettings addon_updater_settings(Core& core, const GameFlavor& flavor) {
  AddonUpdaterSettings settings;
  settings.managers = detected_managers(core, false);
  if (core.settings != nullptr) {
    settings.general = Updater{settings_addon_updates(*core.settings)};
    settings.overrides = settings_overrides_for(*core.settings, flavor.key);
  }
  return settings;
}

namespace {

bool any_wago_id(AddonFolderFacts& facts, const PackAddonGroup& entry) {
  return std::any_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& folder) { return facts.has_wago_id(folder); });
}

// Both CurseForge kinds need the entry's project number, WowUp needs a Wago id in at least one of
// its folders, and Wago is never able, so it cannot become an effective updater.
bool manager_able(ManagerKind kind, AddonFolderFacts& facts, const PackAddonGroup& entry) {
  switch (kind) {
    case ManagerKind::CurseForge:
    case ManagerKind::WowUpCf:
      return entry.curseforge_project.has_value();
    case ManagerKind::WowUp:
      return any_wago_id(facts, entry);
    case ManagerKind::Wago:
      return false;
  }
  return false;
}

bool is_able(const std::vector<ManagerKind>& able, ManagerKind kind) {
  return std::find(able.begin(), able.end(), kind) != able.end();
}

}  // namespace

// An entry with none of its folders present has no able manager, whichever managers are detected.
std::vector<ManagerKind> able_managers(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts,
                                       const PackAddonGroup& entry) {
  std::vector<ManagerKind> able;
  if (!facts.any_has_entries(entry.folders)) return able;
  for (const DetectedManager& manager : updaters.managers) {
    if (manager_able(manager.kind, facts, entry)) able.push_back(manager.kind);
  }
  return able;
}

// The first override with the entry's id ends the search. If it names WowUp and WowUp is not able,
// the answer is the program, even when the general updater is an able CurseForge.
Updater effective_updater(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts, const PackAddonGroup& entry) {
  for (const AddonOverride& override_entry : updaters.overrides) {
    if (override_entry.key != entry.id) continue;
    if (override_entry.updater.is_program()) return Updater{};
    if (is_able(able_managers(updaters, facts, entry), *override_entry.updater.manager)) {
      return override_entry.updater;
    }
    return Updater{};
  }
  // is_program() is tested first because only another updater has a manager to dereference.
  if (!updaters.general.is_program() && is_able(able_managers(updaters, facts, entry), *updaters.general.manager)) {
    return updaters.general;
  }
  return Updater{};
}

}  // namespace brenmar
