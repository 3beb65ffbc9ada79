// The install view assembly: everything the Install tab shows of the selected game,
// gathered into one InstallStatus from what the plan refresh and the install runs
// left in Core and from the game folder on disk. It never asks the service and never
// fails: a read that fails gives an absent member (an unreadable record is empty, an
// unknown app-data folder means automatic false, a failed process check game_open).
//
// It changes two members only: once the game is known to be closed, the apply hint
// and apply_pending are dropped, so "reload"/"restart" shows only while the game that
// needs it still runs. No lock is held across a file read except the checked_at group
// at the end, which holds the process and settings checks, and the game folder's
// reads (state/game_folder_reads.h), kept from view to view while nothing changed.
//
//   build_install_plan_view  the assembly; make_install_view (views) names its state
//   own_addon_state          one own add-on in the game folder against its build
//   updater_infos            the views' UpdaterInfo of each detected manager
//   addon_display_title      a folder's title in the selected game, or the name itself
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addons/own_builds.h"
#include "addons/toc_stamp.h"
#include "file_names/file_name_rules.h"
#include "managers/manager_detect.h"
#include "state/core.h"
#include "views/install_view.h"

namespace brenmar {

InstallStatus build_install_plan_view(Core& core);

OwnAddonState own_addon_state(const std::filesystem::path& game_folder, const OwnAddon& addon,
                              std::span<const OwnBuild> builds, const FileNameRules& rules);

std::vector<UpdaterInfo> updater_infos(std::span<const DetectedManager> managers);

std::string addon_display_title(Core& core, std::string_view folder);

// make_install_view of build_install_plan_view.
InstallView current_install_view(Core& core);

}  // namespace brenmar
