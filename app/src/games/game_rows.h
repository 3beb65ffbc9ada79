// What the games bar and the Games section show: the flavors with a game folder, the
// played ones, the known installations and the folders a scan found.
//
//   game_label / game_list_reply  a flavor's label, and the fixed list of all three
//   flavor_folders                (flavor, game folder) of each flavor with one
//   played_flavors                the flavors whose game folder holds a real WTF folder
//   known_games                   one row per flavor with a folder; the first call
//                                 seeds "seenGames" with them (a failure is ignored)
//   scanned_games_view            one row per flavor of what a scan found
//
// Folder texts are the paths as text; the reply writer repairs what is not UTF-8.
// Nothing here fails; without an app-data folder every flavor counts as not seen.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "game/flavor.h"
#include "game/game_folder.h"
#include "install/install_inputs.h"
#include "state/core.h"
#include "views/game_records.h"

namespace brenmar {

struct FlavorFolder {
  const GameFlavor* flavor;  // never null
  std::filesystem::path folder;
};

GameLabel game_label(const GameFlavor& flavor);
GameListReply game_list_reply(const GameFlavor& selected);

// Detects the installations at most once (install/install_inputs.h).
std::vector<FlavorFolder> flavor_folders(const Core& core);
std::vector<FlavorFolder> flavor_folders(const Core& core, GameDetection& detection);
std::vector<const GameFlavor*> played_flavors(std::span<const FlavorFolder> folders);

std::vector<KnownGame> known_games(Core& core);

std::vector<ScannedGame> scanned_games_view(const Core& core, std::span<const GameInstall> found);

}  // namespace brenmar
