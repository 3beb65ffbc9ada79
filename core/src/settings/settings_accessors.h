// The accessors of the settings file: one per question or change.
//
// Getters load the file and give one value; they cannot fail (a missing or broken
// file gives the defaults' answers). Setters check their arguments first (a refused
// argument is invalid input, and nothing is read or written), then load, change and
// save the whole record through SettingsStore::update, under its writer lock. A change
// whose result the loader would refuse is not written either (invalid input). Because
// every setter starts from the loaded record, a setter applied to a broken file writes
// the defaults plus its one change.
//
// Group-keyed parts ("links", "addonOverrides", "addons") take the group key the caller
// means: a flavor key, or a family key where the caller keeps one entry per family.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/flavor.h"
#include "managers/manager_kind.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

namespace brenmar {

using SettingsResult = std::expected<void, SettingsError>;

// Getters.
bool settings_beta(const SettingsStore& store);
bool settings_auto_update(const SettingsStore& store);
bool settings_addon_updates_asked(const SettingsStore& store);
std::optional<OnClose> settings_on_close(const SettingsStore& store);
// The general updater; none for the program itself.
std::optional<ManagerKind> settings_addon_updates(const SettingsStore& store);
// The flavor named by "game"; none when unset.
const GameFlavor* settings_selected_game(const SettingsStore& store);
std::optional<std::string> settings_game_folder(const SettingsStore& store, const GameFlavor& flavor);
bool settings_game_hidden(const SettingsStore& store, const GameFlavor& flavor);
// The flavor keys, or none when the list was never set (an empty list is set).
std::optional<std::vector<std::string>> settings_seen_games(const SettingsStore& store);
std::optional<std::vector<std::string>> settings_played_games(const SettingsStore& store);
// The entries of the first group with the key; empty when there is none.
std::vector<ProjectLink> settings_links_for(const SettingsStore& store, std::string_view group_key);
std::vector<AddonOverride> settings_overrides_for(const SettingsStore& store, std::string_view group_key);
std::vector<AddonChoice> settings_addon_choices(const SettingsStore& store, std::string_view group_key);
std::vector<SectionOpen> settings_open_sections(const SettingsStore& store);
std::optional<std::string> settings_started_version(const SettingsStore& store);

// Setters. False flags are not written, so setting one to false removes its key.
SettingsResult settings_set_beta(SettingsStore& store, bool beta);
SettingsResult settings_set_auto_update(SettingsStore& store, bool auto_update);
// There is no way back to false.
SettingsResult settings_set_addon_updates_asked(SettingsStore& store);
SettingsResult settings_set_on_close(SettingsStore& store, OnClose on_close);
SettingsResult settings_set_game(SettingsStore& store, const GameFlavor& flavor);
// Replaces the flavor's folder. Invalid input for a folder that is not absolute UTF-8.
SettingsResult settings_set_game_folder(SettingsStore& store, const GameFlavor& flavor, std::string_view folder);
// Hiding adds the flavor to "hiddenGames", drops its folder and unselects it when it
// was selected; showing only takes it out of "hiddenGames" (the folder stays gone).
SettingsResult settings_set_game_hidden(SettingsStore& store, const GameFlavor& flavor, bool hidden);
// "seenGames" := the flavors' keys, sorted, each once; the previous list is replaced.
SettingsResult settings_set_seen_games(SettingsStore& store, std::span<const GameFlavor* const> flavors);
// Adds the flavors' keys to "seenGames" / "playedGames" (created when unset), sorted,
// each once.
SettingsResult settings_add_seen_games(SettingsStore& store, std::span<const GameFlavor* const> flavors);
SettingsResult settings_add_played_games(SettingsStore& store, std::span<const GameFlavor* const> flavors);
// Sets (or, with none, removes) the link of one add-on in a group. Invalid input for
// an add-on key outside its rule, a link of another add-on key, or a project or
// kept-over number outside 1 to 2^53 - 1; a group that would hold more than 200 links
// is refused the same way. A group left empty is not written.
SettingsResult settings_set_link(SettingsStore& store, std::string_view group_key, std::string_view addon_key,
                                 const std::optional<ProjectLink>& link);
// In one save: "addonUpdates" := the general updater (none: the program itself),
// "addonUpdatesAsked" := true, and the group's overrides := the pairs whose updater
// differs from the general one, sorted by key, the first of equal keys kept. Invalid
// input for more than 200 pairs or an add-on key outside its rule. An empty result
// removes the group.
SettingsResult settings_set_overrides(SettingsStore& store, std::string_view group_key,
                                      std::optional<ManagerKind> general, std::span<const AddonOverride> pairs);
// Replaces the group's choices, in the order given, the first of equal keys kept (an
// empty list is stored as an empty group). Invalid input for a group key outside its
// rule, more than 200 entries or an add-on key outside its rule.
SettingsResult settings_set_addon_choices(SettingsStore& store, std::string_view group_key,
                                          std::span<const AddonChoice> choices);
// One change of a group's choices under the store's writer lock, so that two changes
// at once both stay: `change` gets the group's choices (`fallback_key`'s when the group
// has none) and its answer is stored under `group_key` as settings_set_addon_choices
// stores a list, with the same refusals.
using AddonChoicesChange = std::function<std::vector<AddonChoice>(std::vector<AddonChoice>)>;
SettingsResult settings_change_addon_choices(SettingsStore& store, std::string_view group_key,
                                             std::string_view fallback_key, const AddonChoicesChange& change);
// Only "earlierReleases" is a section; any other name is invalid input.
SettingsResult settings_set_section_open(SettingsStore& store, std::string_view name, bool open);
// Invalid input for a text that is not a version text.
SettingsResult settings_record_started_version(SettingsStore& store, std::string_view version);

// Whether a game folder (or one of its sub-folders) holds an installation of the flavor.
using FolderHasFlavor = std::function<bool(std::string_view folder, const GameFlavor& flavor)>;

// Moves the "forever" game folder to "forever-beta" when it holds the forever-beta
// client and not the forever one (replacing a forever-beta entry), and selects
// forever-beta when forever or nothing was selected. Nothing is written otherwise.
SettingsResult move_forever_beta_folder(SettingsStore& store, const FolderHasFlavor& has_flavor);

// Lists of choices; these touch no file.

struct AddonChoiceLookup {
  bool chosen = true;   // the first entry's flag; chosen when there is none
  bool is_new = false;  // no entry for the key while the list has entries
  friend bool operator==(const AddonChoiceLookup&, const AddonChoiceLookup&) = default;
};
AddonChoiceLookup addon_choice(std::span<const AddonChoice> choices, std::string_view key);

// The choices after one add-on's flag is set: the current entries, each key of `keys`
// not yet present added as chosen, every entry for `key` given `chosen` (nothing is
// added for a key that is neither current nor in `keys`), sorted by key then flag.
// Chosen entries whose key is not in `keys` are dropped: they mean what no entry means,
// and keeping them would let a group outgrow its 200 entries.
std::vector<AddonChoice> addon_choices_with(std::span<const AddonChoice> current, std::span<const std::string> keys,
                                            std::string_view key, bool chosen);

}  // namespace brenmar
