// The whole-pack install run behind install_all, install_try_again and install_resume.
//
// The run holds the install lock from start to end, and the game folder's lock from
// before the plan check on: what stopped runs left (set right even when the service
// cannot be reached), the plan check, the maker's own add-ons
// and the data add-on, every planned add-on of the pack, the removal of the add-ons
// that left it, and what the running game needs to pick up the change. A failure of
// one add-on is recorded on its row and the run goes on; only the steps before the
// pack add-ons end the run with their failure. A run that did not write every add-on
// it planned never answers that everything is up to date. The Pack.lua a run starts
// from is kept in the game folder until a run's answer is handed over, so the setup
// question of a run that stopped, or whose answer never left the program, is asked by
// the next one that finishes.
//
//   check_install_plan   the kept plan while it is valid, else a forced refresh;
//                        "update_needed" / "nothing_to_install"
//   latest_lookup_needed whether some chosen add-on has no newest file kept
//   pack_lua_changed     whether the installed Pack.lua differs from the text before
//                        (and marks the change for a game that must reload)
//   install_all_addons, install_try_again  the runs
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "addons/game_folder.h"
#include "addons/pack_lua_before.h"
#include "errors/command_error.h"
#include "game/flavor.h"
#include "pack/pack.h"
#include "state/core.h"
#include "state/plan_snapshot.h"
#include "views/install_records.h"

namespace brenmar {

std::expected<PlanSnapshot, CommandError> check_install_plan(Core& core);

bool latest_lookup_needed(Core& core, const GameFlavor& flavor, const Pack& pack);

bool pack_lua_changed(Core& core, const std::filesystem::path& game_folder, const std::optional<std::string>& before);

// The same against the digest of the text before (addons/pack_lua_before.h).
bool pack_lua_digest_changed(Core& core, const std::filesystem::path& game_folder, const PackLuaDigest& before);

// Raises the apply hint to `hint`; "restart" is never lowered to "reload".
void raise_apply_hint(Core& core, std::string_view hint);

// What a game running from the folder needs after a change: the TOC files are listed
// before it (only while the game runs) and compared after it by changed().
class RunningGame {
 public:
  RunningGame(Core& core, const std::filesystem::path& game_folder);
  // Raises the apply hint to "reload", or "restart" when a TOC file went away.
  void changed();

 private:
  Core& core_;
  std::filesystem::path addons_;
  bool running_;
  std::set<std::string> before_;
};

// What every install under the lock starts from: the selected flavor and its game
// folder ("game_not_found"), the game folder held and settled (take_game_folder's
// failures), the plan (check_install_plan's failures) and the Pack.lua before:
// the one kept by a run that did not answer, else the installed one, then kept.
struct InstallStart {
  const GameFlavor* flavor = nullptr;
  std::filesystem::path game_folder;
  PlanSnapshot snapshot;
  std::optional<GameFolderHandle> held;  // the game folder, taken
  bool settled_changed = false;          // a stopped install was finished or taken back
  PackLuaDigest pack_lua_before;
};
std::expected<InstallStart, CommandError> begin_install(Core& core);

// The view that ends an install: its `setup` tells whether Pack.lua changed since the
// kept text, which is forgotten by forget_answered_setups once this answer is handed
// over. `all_written`: every planned add-on was written.
InstallView finish_install(Core& core, const InstallStart& start, bool all_written);

// Forgets the kept Pack.lua of every game folder whose run answered, under the install
// lock and the game folder's: for after the answer was handed over. A folder that
// cannot be taken keeps it, so its next run asks again.
void forget_answered_setups(Core& core);

// The install view an install answers: a run that did not write every add-on it
// planned shows "install_failed" where it would show "up_to_date".
InstallView answered_install_view(Core& core, bool all_written);

// The view is built before the lock is released; its `setup` tells whether the
// installed Pack.lua changed.
std::expected<InstallView, CommandError> install_all_addons(Core& core);

// Drops the failures a new attempt may mend (download, verify, write), then runs.
std::expected<InstallView, CommandError> install_try_again(Core& core);

}  // namespace brenmar
