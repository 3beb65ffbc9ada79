// The maker's own add-ons, brought up to date before any pack add-on is written: the
// main add-on BrenmarUI (carrying the setup's Pack.lua), the data add-on
// BrenmarUI_Data written from the pack, and for admin accounts BrenmarCreator.
//
//   write_own_addons      the whole step; the progress slot shows "brenmarui" (1 to do,
//                         no size) while it runs and is empty again on every exit. The
//                         main add-on and the data add-on are staged, then moved in as
//                         one step, so that a stop never leaves one of them missing nor
//                         the new main add-on beside the old data add-on
//   install_own_addon     one own add-on from its build: installed when missing, older
//                         or of another environment; else only its Pack.lua rewritten
//                         when it differs
// A failed write under the game folder answers folder_error_code of its failure.
// Runs under the install lock held by the caller.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "addons/own_builds.h"
#include "addons/toc_stamp.h"
#include "errors/command_error.h"
#include "file_names/folder_error.h"
#include "state/core.h"
#include "state/plan_snapshot.h"

namespace brenmar {

// True when something was written.
std::expected<bool, CommandError> install_own_addon(Core& core, GameFolderHandle& game, const OwnAddon& addon,
                                                    std::span<const OwnBuild> builds,
                                                    std::optional<std::string_view> pack_lua);

// True when something was written.
std::expected<bool, CommandError> write_own_addons(Core& core, GameFolderHandle& game, const PlanSnapshot& snapshot);

}  // namespace brenmar
