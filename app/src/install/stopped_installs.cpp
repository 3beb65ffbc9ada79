#include "install/stopped_installs.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "addons/addon_removal.h"
#include "addons/install_intent.h"
#include "addons/work_folder.h"
#include "errors/error_code.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "game/flavor.h"
#include "install/addon_choices.h"
#include "install/install_plan_refresh.h"

namespace brenmar {
namespace {

using Settled = IntentOutcome::Kind;

CommandError folder_failure(const FolderError& error) {
  return error_message_for_code(folder_error_code(error));
}

// The failure of an add-on whose stopped install cannot be set right (or was just
// finished: its old failure goes) under its newest file, as its row shows it.
void record_settled(Core& core, std::uint64_t project, const IntentOutcome& settled) {
  if (settled.kind != Settled::Finished && settled.kind != Settled::Stuck) return;
  auto failures = core.install_failures.lock();
  const LatestAnswer latest = core.curseforge_latest.copy();
  const auto found = latest.find(project);
  const InstallableFile* newest = found == latest.end() ? nullptr : std::get_if<InstallableFile>(&found->second);
  if (newest == nullptr) return;
  if (settled.kind == Settled::Finished) {
    failures->erase({project, newest->file});
    return;
  }
  AddonWriteFailure failure = write_failure_of(settled.failure);
  failure.kept = false;
  (*failures)[{project, newest->file}] = AddonWriteResult::could_not_write(failure);
}

bool plan_has_project(const Pack& pack, std::uint64_t project) {
  return std::any_of(pack.groups.begin(), pack.groups.end(),
                     [&](const PackAddonGroup& group) { return group.curseforge_project == project; });
}

// What a stopped run left in the staging folder, once nothing needs it.
// Removed through the work folder opened below the game folder: a work folder swapped
// for a link meanwhile leads nowhere else. A run without the lock leaves it: another
// run without one may be staging in it now.
void remove_staging_leftovers(Core& core, const GameFolderHandle& game) {
  if (!game.locked()) return;
  const std::filesystem::path& game_folder = game.path();
  if (any_intent_left(game_folder)) return;
  auto root = OpenFolder::open(game_folder);
  if (!root) return;
  auto work = root->child(kWorkFolder);
  if (work && work->look("staging")) (void)core.file_ops->remove_tree_in(*work, "staging");
}

// An uninstall that stopped: the choice it unticks is stored (again), then it is
// finished. True when folders moved.
std::expected<bool, CommandError> settle_removal(Core& core, GameFolderHandle& game, std::int64_t now) {
  using P = PendingRemoval::Kind;
  const FileNameRules& rules = core.session.file_name_rules();
  const PendingRemoval pending = read_removal_intent(game, rules, *core.file_ops);
  switch (pending.kind) {
    case P::None:
      return false;
    case P::Newer:
      return std::unexpected(command_error(ErrorCode::UpdateNeeded));
    case P::Unreadable:
      return std::unexpected(folder_failure(pending.failure));
    case P::Read:
      break;
  }
  // A record that cannot be read would leave folders behind that it gives to the add-on.
  const auto record = read_installed_record_to_change(game.path(), rules, *core.file_ops);
  if (!record) return std::unexpected(folder_failure(record.error()));
  const RemovalIntent intent = removal_to_finish(pending.intent, *record);
  // Only the program whose uninstall it is stores its choices; another one finishes
  // the folder moves, and its own player's choices stand.
  const bool ours =
      core.app_data_folder.has_value() && !intent.app_data.empty() && intent.app_data == core.app_data_folder->string();
  if (const GameFlavor* flavor = flavor_from_key(intent.flavor);
      ours && flavor != nullptr && !intent.unticked.empty()) {
    if (auto stored = store_addon_choices(core, *flavor, intent.unticked, intent.unticked, false); !stored) {
      return std::unexpected(stored.error());
    }
  }
  const AddonWriteResult finished = finish_removal(game, intent, rules, *core.file_ops, now);
  if (finished.kind == AddonWriteResult::Kind::CouldNotWrite) {
    return std::unexpected(error_message_for_code(write_failure_code(finished.failure.cause)));
  }
  return finished.kind == AddonWriteResult::Kind::Removed;
}

}  // namespace

std::expected<bool, CommandError> settle_stopped_installs(Core& core, GameFolderHandle& game) {
  const std::filesystem::path& game_folder = game.path();
  const FileNameRules& rules = core.session.file_name_rules();
  FileOps& ops = *core.file_ops;
  const std::int64_t now = core_now_ms(core);
  bool changed = false;
  const IntentOutcome own = settle_own_intent(game, rules, ops, now);
  if (own.kind == Settled::Newer) return std::unexpected(command_error(ErrorCode::UpdateNeeded));
  if (own.kind == Settled::Stuck) return std::unexpected(folder_failure(own.failure));
  changed = own.kind == Settled::Finished || own.kind == Settled::TakenBack;
  const auto removal = settle_removal(core, game, now);
  if (!removal.has_value()) return std::unexpected(removal.error());
  changed = changed || *removal;
  // Installs committed together first: what is left of them is no install of its own.
  const SettledGroups groups = settle_group_intents(game, rules, ops, now);
  const std::optional<PlanSnapshot> plan = current_plan_snapshot(core);
  // A newer program's group none of whose add-ons the plan still has is needed by
  // nothing: kept aside, as such an install of one add-on is.
  bool newer_stays = false;
  for (const NewerGroupFile& newer : groups.newer_files) {
    const bool needed = !plan.has_value() || !newer.projects.has_value() ||
                        std::any_of(newer.projects->begin(), newer.projects->end(),
                                    [&](std::uint64_t project) { return plan_has_project(plan->pack, project); });
    if (needed) {
      newer_stays = true;
      continue;
    }
    if (auto kept = keep_group_intent_aside(game, newer.name, ops); !kept) {
      return std::unexpected(folder_failure(kept.error()));
    }
  }
  if (newer_stays) return std::unexpected(command_error(ErrorCode::UpdateNeeded));
  if (groups.unreadable) return std::unexpected(folder_failure(*groups.unreadable));
  for (const auto& [project, settled] : groups.installs) {
    changed = changed || settled.kind == Settled::Finished || settled.kind == Settled::TakenBack;
    record_settled(core, project, settled);
  }
  for (const std::uint64_t project : pending_install_intents(game_folder)) {
    const IntentOutcome settled = settle_install_intent(game, project, rules, ops, now);
    if (settled.kind == Settled::Newer) {
      // A newer program's install of an add-on the plan no longer has is needed by
      // nothing, so it is kept aside rather than stopping every run for good.
      if (!plan.has_value() || plan_has_project(plan->pack, project)) {
        return std::unexpected(command_error(ErrorCode::UpdateNeeded));
      }
      if (auto kept = keep_install_intent_aside(game, project, ops); !kept) {
        return std::unexpected(folder_failure(kept.error()));
      }
      continue;
    }
    changed = changed || settled.kind == Settled::Finished || settled.kind == Settled::TakenBack;
    record_settled(core, project, settled);
  }
  remove_staging_leftovers(core, game);
  return changed;
}

std::expected<HeldGameFolder, CommandError> take_game_folder(Core& core, const std::filesystem::path& game_folder) {
  auto game = GameFolderHandle::take(game_folder, core.session.file_name_rules(), *core.file_ops);
  if (!game) return std::unexpected(folder_failure(game.error()));
  auto settled = settle_stopped_installs(core, *game);
  if (!settled) return std::unexpected(settled.error());
  return HeldGameFolder{std::move(*game), *settled};
}

}  // namespace brenmar
