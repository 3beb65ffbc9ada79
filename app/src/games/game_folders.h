// Finding game folders and pointing the program at one.
//
//   scan_for_games      shows every hidden flavor again, then scans the detected
//                       installations (every Wine prefix), the usual folder of every
//                       disk and the parent of every stored game folder
//   use_game_folder     makes a folder a flavor's game folder; the folder must itself
//                       be that flavor's folder (its own .flavor.info)
//   choose_game_folder  the folder dialog over the window: one flavor found is stored
//                       as use_game_folder stores it and the selected game's install
//                       view is answered; several are answered for the user to pick
//   show_game_folder    opens a flavor's game folder or its backups folder
//
// The folder checks come before the install lock, which use_game_folder and a
// one-flavor choice only try ("installing"); the dialog never runs under it. Storing a
// folder shows its flavor again, then forgets Core's kept state of that flavor (or
// clears the caches when it is the selected one) and the reads kept of the game
// folder; a scan for games forgets those reads too. The selected game never changes
// here. A link is never taken for a game folder.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "state/core.h"
#include "views/game_records.h"

namespace brenmar {

inline constexpr std::string_view kFolderDialogTitle = "Pick your World of Warcraft folder.";

std::vector<ScannedGame> scan_for_games(Core& core);

std::expected<void, CommandError> use_game_folder(Core& core, const GameFlavor& flavor, std::string_view folder);

std::expected<FolderChoiceReply, CommandError> choose_game_folder(Core& core);

// `act` is "folder" or "backups"; any other text is "invalid_request".
std::expected<void, CommandError> show_game_folder(Core& core, const GameFlavor& flavor, std::string_view act);

}  // namespace brenmar
