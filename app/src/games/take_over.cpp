/*
 * Replaces add-ons on disk with the program's own copies. Both installing commands wait for the
 * install lock, collect flavor, folder and plan through install_ground, and write each add-on
 * through install_with_reload_hint. The answered view is built last, under the same lock, so it
 * shows the outcome. The preview and the take-over select add-ons through the same taken_addons,
 * so they agree as long as nothing changes between them.
 */
#include "games/take_over.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_code.h"
#include "games/updater_choices.h"
#include "install/addon_choices.h"
#include "install/install_inputs.h"
#include "install/install_one.h"
#include "install/install_plan_refresh.h"
#include "install/install_plan_view.h"
#include "install/install_run.h"
#include "install/install_write_loop.h"
#include "install/stopped_installs.h"
#include "views/install_view.h"

namespace brenmar {
namespace {

// The handed add-ons `addon` names: all of them for "*", else the one with that key.
std::vector<HandedAddon> taken_addons(Core& core, const AddonUpdaterSettings& settings, std::string_view addon) {
  std::vector<HandedAddon> taken;
  // The loop binds to a member of the returned temporary, which keeps the whole temporary alive
  // until the loop ends, so its entries can be moved out.
  for (HandedAddon& handed : updater_rows(core, settings).handed) {
    if (addon == "*" || handed.key == addon) taken.push_back(std::move(handed));
  }
  return taken;
}

// What an install under the held lock starts from: the selected game, its folder and
// its checked plan.
struct InstallGround {
  const GameFlavor* flavor;
  std::filesystem::path folder;
  PlanSnapshot plan;
  // Keeps the game folder taken for as long as the ground lives, so the ground must outlast every
  // write.
  HeldGameFolder held;
};

// Stops at the first thing missing: no folder, a folder that cannot be taken, or a plan that fails
// its check. The caller returns that error before any add-on is written.
std::expected<InstallGround, CommandError> install_ground(Core& core) {
  const GameFlavor& flavor = selected_flavor(core);
  std::optional<std::filesystem::path> folder = game_folder_of(core, flavor);
  if (!folder) return command_failure(ErrorCode::GameNotFound);
  auto held = take_game_folder(core, *folder);
  if (!held) return std::unexpected(held.error());
  auto plan = check_install_plan(core);
  if (!plan) return std::unexpected(plan.error());
  return InstallGround{&flavor, std::move(*folder), std::move(*plan), std::move(*held)};
}

// Null stands for both no pack and no such row. The pointer leads into `pack`, so it is valid only
// while the caller keeps that pack alive and unchanged.
const AddonRow* first_row(const std::optional<PackView>& pack, std::string_view key) {
  if (!pack) return nullptr;
  const auto row =
      std::find_if(pack->addons.begin(), pack->addons.end(), [key](const AddonRow& r) { return r.key == key; });
  return row == pack->addons.end() ? nullptr : &*row;
}

}  // namespace

std::expected<WriteLoopResult, CommandError> install_with_reload_hint(Core& core, const GameFlavor& flavor,
                                                                      GameFolderHandle& game, const Pack& pack,
                                                                      std::string_view key) {
  // Created before the install writes anything, and told of a change only when the loop succeeded
  // and really wrote something.
  RunningGame running(core, game.path());
  auto written = install_addons(core, flavor, game, pack, key, /*force=*/true);
  if (written && written->changed) running.changed();
  return written;
}

std::expected<TakeoverPlan, CommandError> plan_takeover(Core& core, std::string_view addon) {
  const AddonUpdaterSettings settings = addon_updater_settings(core, selected_flavor(core));
  const std::vector<HandedAddon> taken = taken_addons(core, settings, addon);
  if (taken.empty()) return std::unexpected(CommandError::invalid_request());
  const InstallStatus status = build_install_plan_view(core);

  TakeoverPlan plan;
  plan.count = taken.size();
  for (const HandedAddon& handed : taken) {
    const AddonRow* row = first_row(status.pack, handed.key);
    // Of three add-ons with one OutsideCurrent, count is 3, current 1 and replaced 2. An add-on
    // without a row counts as replaced.
    if (row != nullptr && row->status == AddonStatus::OutsideCurrent) ++plan.current;
    plan.by.push_back(updater_info(handed.manager).name);
  }
  plan.replaced = plan.count - plan.current;
  // std::unique drops only neighbouring duplicates, hence the sort: B, A, B becomes A, B.
  std::sort(plan.by.begin(), plan.by.end());
  plan.by.erase(std::unique(plan.by.begin(), plan.by.end()), plan.by.end());
  // The name is given for a single add-on only, also when "*" happened to match just one.
  if (taken.size() == 1) {
    if (const AddonRow* row = first_row(status.pack, taken.front().key)) plan.name = row->name;
  }
  return plan;
}

std::expected<TakeOverReply, CommandError> take_over_addons(Core& core, std::string_view addon) {
  const AddonUpdaterSettings settings = addon_updater_settings(core, selected_flavor(core));
  // Must be read before the choice is stored: afterwards these add-ons belong to the program and
  // would no longer be listed as handed.
  const std::vector<HandedAddon> taken = taken_addons(core, settings, addon);
  if (taken.empty()) return std::unexpected(CommandError::invalid_request());

  // The choice first, without the lock: it stays stored whatever follows.
  std::expected<void, CommandError> stored;
  if (addon == "*") {
    // An empty Updater stands for the program, and the empty list leaves no add-on with a choice
    // of its own.
    stored = store_updater_choices(core, Updater{}, {});
  } else {
    std::vector<AddonOverride> pairs;
    for (const AddonOverride& entry : settings.overrides) {
      // The old entry of this add-on is left out and a new one appended, so its key occurs once.
      // The entry is explicit because the general choice, kept as it is, may still name a manager.
      if (entry.key != addon) pairs.push_back(entry);
    }
    pairs.push_back({std::string(addon), Updater{}});
    stored = store_updater_choices(core, settings.general, pairs);
  }
  if (!stored) return std::unexpected(stored.error());

  const InstallLock::Hold hold = core.install_lock.wait();
  // Gathered only after the wait, so folder and plan are as the previous lock holder left them.
  auto ground = install_ground(core);
  if (!ground) return std::unexpected(ground.error());
  // Refers into `ground`, which therefore has to stay alive and unmoved until the loop is done.
  const Pack& pack = ground->plan.pack;
  (void)refresh_curseforge_latest(core, *ground->flavor, pack, std::nullopt);
  std::vector<std::string> keys;
  for (const HandedAddon& handed : taken) {
    // An add-on's own failure shows on its row; a failure of the loop is the answer.
    auto written = install_with_reload_hint(core, *ground->flavor, ground->held.game, pack, handed.key);
    // Ends the loop at once; the add-ons written before this one stay installed.
    if (!written) return std::unexpected(written.error());
    keys.push_back(handed.key);
  }
  TakeOverReply reply;
  reply.install = current_install_view(core);
  if (reply.install.pack) reply.failed = take_over_failures(reply.install.pack->addons, keys);
  // Five keys with two failures give 3 done. The subtraction is unsigned, so it relies on `failed`
  // holding no more entries than `keys`.
  reply.done = keys.size() - reply.failed.size();
  return reply;
}

std::expected<InstallView, CommandError> install_pack_copy(Core& core, std::string_view addon) {
  const InstallLock::Hold hold = core.install_lock.wait();
  auto ground = install_ground(core);
  if (!ground) return std::unexpected(ground.error());
  const Pack& pack = ground->plan.pack;
  const PackAddonGroup* group = pack_group_by_key(pack, addon);
  // Checked before the add-on is ticked, so a refused request leaves the choices unchanged.
  if (group == nullptr || !group->curseforge_project) return std::unexpected(CommandError::invalid_request());
  // Ticked before anything is fetched or written; when the tick cannot be saved, the install does
  // not start.
  if (auto chosen = set_addon_chosen(core, *ground->flavor, pack, *group, true); !chosen) {
    return std::unexpected(chosen.error());
  }
  (void)refresh_curseforge_latest(core, *ground->flavor, pack, addon);
  auto written = install_with_reload_hint(core, *ground->flavor, ground->held.game, pack, addon);
  if (!written) return std::unexpected(written.error());
  return answered_install_view(core, written->all_written);
}

}  // namespace brenmar
