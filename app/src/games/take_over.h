// Writing the program's own copy of add-ons over what is on disk.
//
//   install_with_reload_hint  one add-on of the plan installed with force (downloaded
//                             and checked even when current, changed locally or
//                             handed), its replaced folders backed up; when the game
//                             runs and something was written, the apply hint is
//                             raised ("reload", or "restart" when a folder went away)
//   plan_takeover             the preview of a take-over; changes nothing
//   take_over_addons          gives handed add-ons back to the program: the choice is
//                             stored first (kept whatever follows), then, under the
//                             install lock waited for, each is installed and the
//                             view answered with the ones that failed
//   install_pack_copy         the pack's copy of one add-on over a changed or separate
//                             one, under the install lock waited for; the add-on is
//                             ticked, its updater choice left as it is
//
// `addon` names one handed add-on by its key, or all of them with "*" (take-over);
// nothing matching is "invalid_request". A failed download, check or write of an
// add-on never fails a command: it shows on the add-on's row (and in `failed`). A
// failure of the write loop itself ("app_folder_failed") is the command's answer.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "addons/game_folder.h"
#include "errors/command_error.h"
#include "game/flavor.h"
#include "install/install_write_loop.h"
#include "pack/pack.h"
#include "state/core.h"
#include "views/install_records.h"
#include "views/updater_records.h"

namespace brenmar {

// The caller holds the install lock. The result is install_addons'.
std::expected<WriteLoopResult, CommandError> install_with_reload_hint(Core& core, const GameFlavor& flavor,
                                                                      GameFolderHandle& game, const Pack& pack,
                                                                      std::string_view key);

std::expected<TakeoverPlan, CommandError> plan_takeover(Core& core, std::string_view addon);

std::expected<TakeOverReply, CommandError> take_over_addons(Core& core, std::string_view addon);

std::expected<InstallView, CommandError> install_pack_copy(Core& core, std::string_view addon);

}  // namespace brenmar
