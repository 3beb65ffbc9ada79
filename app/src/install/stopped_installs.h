// What runs that stopped left in a game folder, set right before a new run writes.
//
// Every run that writes under a game folder first takes the game folder's lock (one
// program at a time, addons/game_folder.h), then settles the moves that a
// stopped run left half done (addons/install_intent.h): the maker's own add-ons, an
// uninstall, and each add-on install. Only then is anything judged or staged, so a
// stopped install's folders never pass for the user's own and its staged folders are
// still there to finish it. When nothing is left to settle, the staging folder's
// leftovers go. Runs under the install lock held by the caller.
//
//   settle_stopped_installs  the settling; true when folders changed. An add-on that
//                            cannot be set right records its failure on its row;
//                            "update_needed" when a newer version of the program left
//                            the file, the code of the failure when the own add-ons or
//                            an uninstall cannot be set right
//   take_game_folder         the lock, then the settling
#pragma once

#include <expected>
#include <filesystem>

#include "addons/game_folder.h"
#include "errors/command_error.h"
#include "state/core.h"

namespace brenmar {

std::expected<bool, CommandError> settle_stopped_installs(Core& core, GameFolderHandle& game);

struct HeldGameFolder {
  GameFolderHandle game;
  bool changed = false;  // a stopped install was finished or taken back
};
std::expected<HeldGameFolder, CommandError> take_game_folder(Core& core, const std::filesystem::path& game_folder);

}  // namespace brenmar
