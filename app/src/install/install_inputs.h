// What every install step starts from: the selected game, its folder, the user's
// add-on choices and who updates each add-on.
//
//   selected_flavor         the selected game, chosen on first use and kept in Core
//   game_folder_of          a flavor's game folder: the stored folder, else detection
//   flavor_addon_choices    the flavor's ticked and unticked add-ons
//   detected_managers       the other add-on managers, listed once and kept in Core
//   addon_updater_settings  managers, per-add-on overrides and the general updater
//   able_managers           the detected managers that could update a pack entry
//   effective_updater       who updates a pack entry: a detected, able manager or the
//                           program
//
// None of them fails: a missing app-data folder means no stored choices, folders or
// overrides, and detection alone.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "game/addon_folder_facts.h"
#include "game/flavor.h"
#include "managers/manager_detect.h"
#include "managers/manager_kind.h"
#include "pack/pack.h"
#include "platform/wine_registry.h"
#include "settings/settings.h"
#include "state/core.h"

namespace brenmar {

// The game installations that detection finds in the Wine prefixes, detected at most
// once: a walk over the flavors shares one detection instead of running it for each
// flavor without a stored folder, and the other managers found in the same step read
// the same registries. Not for keeping across calls (a game installed meanwhile would
// go unseen).
class GameDetection {
 public:
  explicit GameDetection(const Core& core) : core_(core) {}
  const std::vector<std::filesystem::path>& candidates();
  // The prefixes' registries, each file read once for the game and the managers.
  const WinePrefixRegistries& registries();

 private:
  const Core& core_;
  std::optional<WinePrefixRegistries> registries_;
  std::optional<std::vector<std::filesystem::path>> candidates_;
};

// Holds `selected_game` for the whole first-use choice, so concurrent first calls
// agree. The first use detects through `detection`.
const GameFlavor& selected_flavor(Core& core);
const GameFlavor& selected_flavor(Core& core, GameDetection& detection);

// None for a hidden flavor and when no folder is stored or detected.
std::optional<std::filesystem::path> game_folder_of(const Core& core, const GameFlavor& flavor);
std::optional<std::filesystem::path> game_folder_of(const Core& core, const GameFlavor& flavor,
                                                    GameDetection& detection);

// The "addons" group of the flavor's key, else of its family key; empty without an
// app-data folder. A key without an entry counts as chosen.
std::vector<AddonChoice> flavor_addon_choices(const Core& core, const GameFlavor& flavor);

// The kept list, listed again when `fresh` or when none is kept (through the
// registries of `detection` when given).
std::vector<DetectedManager> detected_managers(Core& core, bool fresh);
std::vector<DetectedManager> detected_managers(Core& core, bool fresh, GameDetection& detection);

struct AddonUpdaterSettings {
  std::vector<DetectedManager> managers;  // in detected order
  std::vector<AddonOverride> overrides;   // the flavor's per-add-on choices
  Updater general;                        // the program itself when unset

  friend bool operator==(const AddonUpdaterSettings&, const AddonUpdaterSettings&) = default;
};

// The game's Interface/AddOns (its parts found in any letter case), or the plain path
// when it is not there.
std::filesystem::path game_addons_folder(const std::filesystem::path& game_folder);

// Uses the kept manager list; never lists again.
AddonUpdaterSettings addon_updater_settings(Core& core, const GameFlavor& flavor);

// Over the facts of the view that asks (game/addon_folder_facts.h): in detected order,
// the managers that could update the entry, which need at least one of its folders in
// AddOns.
std::vector<ManagerKind> able_managers(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts,
                                       const PackAddonGroup& entry);
// An override of the entry's key decides alone; else the general updater when it is
// able; else the program.
Updater effective_updater(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts, const PackAddonGroup& entry);

}  // namespace brenmar
