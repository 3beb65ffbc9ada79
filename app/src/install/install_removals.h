// Removing the add-ons that left the pack: each installed add-on that no entry of the
// pack claims (by CurseForge project, or by a folder name in any letter case) has its
// folders moved into one new backup folder and its entry dropped from the installed
// record.
//
// A dropped add-on with an unticked folder name is forgotten (its entry leaves the
// record) but its folders stay. A folder that a kept entry also lists stays. The
// folders move all or nothing, and the record is rewritten only after they moved.
// Runs under the install lock held by the caller; touches no Core member.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "addons/game_folder.h"
#include "addons/install_archive.h"
#include "game/flavor.h"
#include "pack/pack.h"
#include "state/core.h"

namespace brenmar {

// True when at least one folder moved out; false too when nothing had to move or the
// app-data folder is unknown (nothing done). With `project`, only the dropped entry of
// that project is handled.
std::expected<bool, AddonWriteFailure> remove_dropped_addons(Core& core, const GameFlavor& flavor,
                                                             GameFolderHandle& game, const Pack& pack,
                                                             std::optional<std::uint64_t> project);

}  // namespace brenmar
