/*
 * Changes which game is selected, hidden, seen or offered, keeping the settings and the running
 * state in step. Selecting and removing take the install lock first, store the choice in the
 * settings, and only then switch the state in memory. Offers depend on the stored list of played
 * games: find_game_offer compares it with the flavors played now, and select_game brings it up to
 * date.
 */
#include "games/game_changes.h"

#include <algorithm>
#include <string>

#include "errors/error_code.h"
#include "games/game_rows.h"
#include "install/install_inputs.h"
#include "install/install_plan_refresh.h"
#include "settings/settings_accessors.h"
#include "state/flavor_caches.h"
#include "state/game_switch.h"
#include "state/published_install_state.h"

namespace brenmar {
namespace {

std::vector<const GameFlavor*> flavors_of(std::span<const FlavorFolder> pairs) {
  std::vector<const GameFlavor*> flavors;
  for (const FlavorFolder& pair : pairs) flavors.push_back(pair.flavor);
  return flavors;
}

}  // namespace

std::expected<GameListReply, CommandError> select_game(Core& core, const GameFlavor& flavor) {
  // The lock is tried and not waited for, so a running install gets the "installing" error at
  // once. `hold` lives until the function returns, which keeps an install from starting halfway
  // through the switch.
  const auto hold = core.install_lock.try_take();
  if (!hold) return command_failure(ErrorCode::Installing);
  if (core.settings == nullptr || !settings_set_game(*core.settings, flavor))
    return command_failure(ErrorCode::SettingsFailed);
  // Choosing a game also ends a pending offer of the flavor just played.
  (void)settings_add_played_games(*core.settings, played_flavors(flavor_folders(core)));
  // The switch follows the stored choice, so when the settings cannot be written the selected game
  // stays the same.
  switch_selected_game(core, flavor);
  return game_list_reply(flavor);
}

std::expected<std::vector<KnownGame>, CommandError> remove_game(Core& core, const GameFlavor& flavor) {
  const auto hold = core.install_lock.try_take();
  if (!hold) return command_failure(ErrorCode::Installing);
  std::vector<const GameFlavor*> others;
  for (const FlavorFolder& pair : flavor_folders(core)) {
    if (pair.flavor != &flavor) others.push_back(pair.flavor);
  }
  const bool was_selected = &selected_flavor(core) == &flavor;
  // Only the selected game needs a successor. A game that is not selected can be hidden even when
  // `others` is empty.
  if (was_selected && others.empty()) return command_failure(ErrorCode::OnlyGame);
  if (core.settings == nullptr || !settings_set_game_hidden(*core.settings, flavor, true)) {
    return command_failure(ErrorCode::SettingsFailed);
  }
  forget_flavor_install_state(core, flavor.key);
  forget_flavor_cache_entry(core, flavor.key);
  if (was_selected) {
    // `others` has an entry here, because a selected game without any others was refused above.
    const GameFlavor& next = *others.front();
    if (!settings_set_game(*core.settings, next)) return command_failure(ErrorCode::SettingsFailed);
    // The removed game's values are dropped, not kept: the selection moves first, so
    // a refresh still running for the removed game skips its writes, and the reset
    // after it wipes whatever landed in between.
    core.selected_game.set(&next);
    reset_install_state(core);
    // Both resets come before the refresh, so the new plan is not wiped by them. The refresh
    // result is ignored because the removal is already done by then.
    clear_flavor_caches(core);
    (void)refresh_plan(core, true);
  }
  return known_games(core);
}

std::expected<std::vector<KnownGame>, CommandError> mark_games_seen(Core& core) {
  if (core.settings == nullptr) return command_failure(ErrorCode::SettingsFailed);
  if (!settings_add_seen_games(*core.settings, flavors_of(flavor_folders(core))))
    return command_failure(ErrorCode::SettingsFailed);
  return known_games(core);
}

// A call either returns an offer or records newly played games, never both. While an offer stands
// nothing is recorded, so the next call finds it again until the stored list changes, as it does
// in select_game.
std::optional<GameOffer> find_game_offer(Core& core) {
  if (core.settings == nullptr) return std::nullopt;
  const GameFlavor& selected = selected_flavor(core);
  const std::vector<FlavorFolder> pairs = flavor_folders(core);
  const std::vector<const GameFlavor*> now = played_flavors(pairs);
  const std::vector<std::string> stored = settings_played_games(*core.settings).value_or(std::vector<std::string>{});
  if (const GameFlavor* offer = earlier_unplayed_sibling(selected, stored, now)) {
    // The pointers it returns refer into `pairs`, which outlives their use below.
    const auto folder_of = [&pairs](const GameFlavor& flavor) -> const std::filesystem::path* {
      for (const FlavorFolder& pair : pairs) {
        if (pair.flavor == &flavor) return &pair.folder;
      }
      return nullptr;
    };
    const std::filesystem::path* offered = folder_of(*offer);
    const std::filesystem::path* in_use = folder_of(selected);
    // An offer shows both folders, so when one of them is unknown there is no offer, and this call
    // records nothing either.
    if (offered == nullptr || in_use == nullptr) return std::nullopt;
    return GameOffer{game_label(*offer), offered->string(), game_label(selected), in_use->string()};
  }
  std::vector<const GameFlavor*> missing;
  for (const GameFlavor* flavor : now) {
    // Only the difference is written: with A stored and A and B played now, B alone is added. When
    // nothing is missing the settings are not touched.
    if (std::find(stored.begin(), stored.end(), flavor->key) == stored.end()) missing.push_back(flavor);
  }
  if (!missing.empty()) (void)settings_add_played_games(*core.settings, missing);
  return std::nullopt;
}

}  // namespace brenmar
