// The write loop: the planned add-ons of a pack written one after the other into the
// game's Interface/AddOns through the verified archive install.
//
// The writes into AddOns go one after the other in plan order; ahead of them, the
// next add-ons are downloaded, checked and extracted into folders of their own in the
// staging folder (install/work_ahead.h), and whatever they left is gone when the loop
// ends, however it ends. Only the rows that pass the checks needing no download (AddOns
// can be made, no stopped install that cannot be set right, not the same release over
// local changes) are staged ahead; the others are refused at their turn as before.
// While it runs, Core's progress slot names the add-on being written and counts its
// download; after each add-on its failure is recorded in install_failures under
// (project, newest file), or the record is removed when the write succeeded. A
// failure of one add-on never stops the loop. The progress slot is empty again when
// the loop ends, however it ends. Runs under the install lock held by the caller.
// Before anything is planned, installs that stopped while their folders moved are
// finished or taken back (install/stopped_installs.h), and the record is read for the
// change: one that exists and cannot be read fails the loop, so that no recorded
// add-on is judged as the user's own.
//
//   planned_addons     which entries of the pack to write, in pack order
//   install_addons     the loop: whether at least one add-on was written, and whether
//                      every planned one was
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "addons/game_folder.h"
#include "addons/installed_record.h"
#include "addons/row_state.h"
#include "curseforge/curseforge_answers.h"
#include "errors/command_error.h"
#include "game/flavor.h"
#include "install/install_inputs.h"
#include "pack/pack.h"
#include "settings/settings.h"
#include "state/core.h"

namespace brenmar {

struct PlannedAddon {
  const PackAddonGroup* entry = nullptr;  // into the pack given
  AddonDiskState status = AddonDiskState::Missing;
};

// Kept: its status (from the add-on's state on disk, its choice, failures and newest
// files) is missing, unchecked or update_available and the program updates it; with
// `only_key` also the entry's key equals it and it has a CurseForge project. `force`
// keeps every status and every updater.
std::vector<PlannedAddon> planned_addons(std::span<const PackAddonGroup> entries, std::span<const AddonChoice> choices,
                                         const std::filesystem::path& game_folder, const InstalledRecord& record,
                                         const InstallFailureMap& failures, const LatestAnswer& latest,
                                         std::optional<std::string_view> only_key, bool force,
                                         const AddonUpdaterSettings& updaters);

struct WriteLoopResult {
  bool changed = false;     // at least one add-on was written (or a stopped install finished)
  bool all_written = true;  // no planned add-on failed (one offered only by hand is none)
                            // and the record was not kept aside
};

// "app_folder_failed" when at least one planned add-on has a file to write and the
// download folder (the app-data folder's "staging") is unknown: nothing is written
// then, rather than a run that reports success with nothing done. The failure of the
// record's read. What stopped runs left was settled when the game folder was taken.
std::expected<WriteLoopResult, CommandError> install_addons(Core& core, const GameFlavor& flavor,
                                                            GameFolderHandle& game, const Pack& pack,
                                                            std::optional<std::string_view> only_key, bool force);

}  // namespace brenmar
