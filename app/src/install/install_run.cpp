/*
 * Carries out an install run and keeps the state that outlives it: the apply hint, the recorded
 * failures and the Pack.lua digest behind the setup question. A run takes the install lock,
 * settles and holds the game folder, checks the plan, writes the own add-ons, then the pack's, and
 * removes the dropped ones. RunningGame brackets those writes with two TOC listings.
 * finish_install must come after its changed(), because the Pack.lua check marks a pending apply
 * only when a hint is already raised.
 */
#include "install/install_run.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "addons/data_addon.h"
#include "addons/toc_scan.h"
#include "errors/error_code.h"
#include "install/install_inputs.h"
#include "install/install_own_addons.h"
#include "install/install_plan_refresh.h"
#include "install/install_plan_view.h"
#include "install/install_removals.h"
#include "install/install_write_loop.h"
#include "install/stopped_installs.h"
#include "platform/processes.h"
#include "settings/settings_accessors.h"

namespace brenmar {
std::expected<PlanSnapshot, CommandError> check_install_plan(Core& core) {
  std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  const std::int64_t now = core_now_ms(core);
  // A plan is stale from the very millisecond it expires: with expires_at 5000, a clock at 5000
  // already refreshes. A refresh can succeed and still bring no plan, which is why the snapshot is
  // tested again below.
  if (!snapshot.has_value() || now >= snapshot->expires_at) {
    auto refreshed = refresh_plan(core, true);
    if (!refreshed.has_value()) return std::unexpected(refreshed.error());
    snapshot = std::move(*refreshed);
  }
  const std::optional<bool> update_needed = core.update_needed_channel.copy();
  // The recorded value names the channel that needs the update, so it blocks the run only while
  // that channel is in use: recorded true stops a beta user, but no longer once beta is off.
  if (update_needed.has_value() && *update_needed == effective_beta(core)) {
    return std::unexpected(command_error(ErrorCode::UpdateNeeded));
  }
  if (!snapshot.has_value()) return std::unexpected(command_error(ErrorCode::NothingToInstall));
  return std::move(*snapshot);
}

// A manual-only answer counts as kept, so such a project alone does not cause a lookup. One chosen
// project without an answer is enough.
bool latest_lookup_needed(Core& core, const GameFlavor& flavor, const Pack& pack) {
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);
  const LatestAnswer latest = core.curseforge_latest.copy();
  return std::any_of(pack.groups.begin(), pack.groups.end(), [&](const PackAddonGroup& group) {
    return group.curseforge_project.has_value() && addon_choice(choices, group.id).chosen &&
           !latest.contains(*group.curseforge_project);
  });
}

bool pack_lua_changed(Core& core, const std::filesystem::path& game_folder, const std::optional<std::string>& before) {
  return pack_lua_digest_changed(core, game_folder, pack_lua_digest(before));
}

bool pack_lua_digest_changed(Core& core, const std::filesystem::path& game_folder, const PackLuaDigest& before) {
  const PackLuaDigest now = pack_lua_digest(installed_pack_lua(game_folder, core.session.file_name_rules()));
  if (now == before) return false;
  // Without a hint there is no running game waiting to load the change, so nothing is marked
  // pending; the return value still reports the difference.
  if (core.apply_hint.copy().has_value()) core.apply_pending.set(true);
  return true;
}

void raise_apply_hint(Core& core, std::string_view hint) {
  // The lock spans the test and the assignment, so a "restart" raised by another thread in between
  // cannot be overwritten by "reload".
  auto held = core.apply_hint.lock();
  if (*held != "restart") *held = std::string(hint);
}

RunningGame::RunningGame(Core& core, const std::filesystem::path& game_folder)
    : core_(core),
      addons_(game_addons_folder(game_folder)),
      running_(program_running_in_folder(*core.processes, game_folder)) {
  // Must be built before the writes it is to judge, as this listing is the only picture of the
  // earlier state. Whether the game runs is asked once, here; if it did not, changed() does
  // nothing.
  if (running_) before_ = scan_addon_folders(addons_);
}

void RunningGame::changed() {
  if (running_) raise_apply_hint(core_, reload_or_restart(before_, scan_addon_folders(addons_)));
}

std::expected<InstallStart, CommandError> begin_install(Core& core) {
  InstallStart start;
  start.flavor = &selected_flavor(core);
  std::optional<std::filesystem::path> game_folder = game_folder_of(core, *start.flavor);
  if (!game_folder.has_value()) return std::unexpected(command_error(ErrorCode::GameNotFound));
  start.game_folder = std::move(*game_folder);
  // What a stopped run left is set right even when the service cannot be reached.
  auto held = take_game_folder(core, start.game_folder);
  if (!held.has_value()) return std::unexpected(held.error());
  start.held.emplace(std::move(held->game));
  start.settled_changed = held->changed;
  auto snapshot = check_install_plan(core);
  if (!snapshot.has_value()) return std::unexpected(snapshot.error());
  start.snapshot = std::move(*snapshot);
  const FileNameRules& rules = core.session.file_name_rules();
  // A kept digest wins over the installed file. If a run began with text A, wrote B and stopped,
  // the next run compares with A and still asks for setup; comparing with the installed B would
  // show no change.
  if (std::optional<PackLuaDigest> kept = read_kept_pack_lua(*start.held, *core.file_ops)) {
    start.pack_lua_before = std::move(*kept);
  } else {
    start.pack_lua_before = pack_lua_digest(installed_pack_lua(start.game_folder, rules));
    // Without it a stop only loses the setup question, so a run still goes on.
    (void)keep_pack_lua(*start.held, start.pack_lua_before, *core.file_ops);
  }
  return start;
}

InstallView answered_install_view(Core& core, bool all_written) {
  InstallView view = current_install_view(core);
  // Just UpToDate is replaced; a state that already tells of something left to do stands.
  if (!all_written && view.state == InstallState::UpToDate) view.state = InstallState::InstallFailed;
  return view;
}

InstallView finish_install(Core& core, const InstallStart& start, bool all_written) {
  // Compared before the view is built, since this call may set apply_pending, which the view
  // shows.
  const bool setup = pack_lua_digest_changed(core, start.game_folder, start.pack_lua_before);
  // Until the answer is handed over, a stop still leaves the question to the next run.
  core.answered_setups.lock()->insert(start.game_folder);
  InstallView view = answered_install_view(core, all_written);
  view.setup = setup;
  return view;
}

void forget_answered_setups(Core& core) {
  InstallLock::Hold hold = core.install_lock.wait();
  // The set is emptied in one step and its lock released, so it is not held during the file work
  // that follows.
  const std::set<std::filesystem::path> answered = std::exchange(*core.answered_setups.lock(), {});
  const FileNameRules& rules = core.session.file_name_rules();
  for (const std::filesystem::path& game_folder : answered) {
    auto held = GameFolderHandle::take(game_folder, rules, *core.file_ops);
    if (held.has_value()) forget_kept_pack_lua(*held, *core.file_ops);
  }
}

std::expected<InstallView, CommandError> install_all_addons(Core& core) {
  // Declared first and so released last, after the game folder in `start` is let go and the
  // returned view is built.
  InstallLock::Hold hold = core.install_lock.wait();
  auto start = begin_install(core);
  if (!start.has_value()) return std::unexpected(start.error());
  const GameFlavor& flavor = *start->flavor;
  const std::filesystem::path& game_folder = start->game_folder;
  const Pack& pack = start->snapshot.pack;
  GameFolderHandle& held = *start->held;
  RunningGame game(core, game_folder);
  const auto own = write_own_addons(core, held, start->snapshot);
  if (!own.has_value()) return std::unexpected(own.error());
  // A failed lookup does not end the run; the add-ons are then handled with the answers already
  // kept.
  if (latest_lookup_needed(core, flavor, pack)) (void)refresh_curseforge_latest(core, flavor, pack, std::nullopt);
  const auto written = install_addons(core, flavor, held, pack, std::nullopt, false);
  if (!written.has_value()) return std::unexpected(written.error());
  // Runs after the pack's add-ons are written. A failure here does not end the run either.
  const auto removed = remove_dropped_addons(core, flavor, held, pack, std::nullopt);
  // One comparison after the last write covers the whole run, including what settling a stopped
  // install changed.
  if (start->settled_changed || *own || written->changed || removed.value_or(false)) game.changed();
  return finish_install(core, *start, written->all_written);
}

std::expected<InstallView, CommandError> install_try_again(Core& core) {
  // A ManualOnly record stays, and with it the row's distribution_off and the page to open. The
  // map's lock ends with this statement, before the run waits for the install lock.
  std::erase_if(*core.install_failures.lock(), [](const auto& entry) {
    using K = AddonWriteResult::Kind;
    const K kind = entry.second.kind;
    return kind == K::DownloadFailed || kind == K::NotVerified || kind == K::CouldNotWrite;
  });
  return install_all_addons(core);
}

}  // namespace brenmar
