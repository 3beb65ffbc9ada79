// Changing the selected game and what the settings remember of the games.
//
//   select_game      makes a flavor the selected game: stores "game", adds the played
//                    flavors, and moves Core's per-flavor state (switch_selected_game)
//   remove_game      hides a flavor; when it was selected, the first other flavor
//                    with a folder takes its place with empty state and a forced
//                    plan refresh
//   mark_games_seen  adds every flavor with a folder to "seenGames"
//   find_game_offer  the earlier flavor of the selected one's family played for the
//                    first time; without one, the played flavors join "playedGames"
//
// select_game and remove_game only try the install lock: held, or marked by a failed
// holder, they answer "installing" having changed nothing. A missing app-data folder
// or a failed save is "settings_failed"; what was saved before stays saved. Files on
// disk other than the settings file are never touched.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "state/core.h"
#include "views/game_records.h"

namespace brenmar {

std::expected<GameListReply, CommandError> select_game(Core& core, const GameFlavor& flavor);

std::expected<std::vector<KnownGame>, CommandError> remove_game(Core& core, const GameFlavor& flavor);

std::expected<std::vector<KnownGame>, CommandError> mark_games_seen(Core& core);

std::optional<GameOffer> find_game_offer(Core& core);

}  // namespace brenmar
