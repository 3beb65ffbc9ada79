/*
 * Settles the whole set of folders to take before anything moves, then works from the written
 * intent alone. Planning weighs the record against AddOns; finishing looks at the disk again, so
 * it can run any number of times on the same intent. Failures travel as AddonWriteResult, and
 * their kept flag decides whether the intent is dropped or left for another try.
 */
#include "addons/addon_removal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "addons/addon_folder_names.h"
#include "addons/folder_moves.h"
#include "addons/installed_record.h"
#include "addons/work_folder.h"

namespace brenmar {

namespace {

using R = AddonWriteResult::Kind;

}  // namespace

std::expected<RemovalPlan, AddonWriteResult> plan_removal(const ArchiveInstallContext& context,
                                                          const PackAddonGroup& group) {
  auto addons = context.game.addons_path(context.rules, context.ops);
  if (!addons) return std::unexpected(AddonWriteResult::could_not_write(write_failure_of(addons.error())));
  // An install of it that stopped half-way is set right first, so that what is taken
  // away is all of it and nothing comes back later.
  if (group.curseforge_project) {
    if (AddonWriteResult earlier =
            resolve_install_intent(context.game, *group.curseforge_project, context.rules, context.ops, context.now_ms);
        earlier.kind == R::CouldNotWrite) {
      return std::unexpected(earlier);
    }
  }
  // A record that cannot be read would leave folders behind that it gives to the add-on.
  const auto read = read_installed_record_to_change(context.game.path(), context.rules, context.ops);
  if (!read) return std::unexpected(AddonWriteResult::could_not_write(write_failure_of(read.error())));
  const InstalledRecord& record = *read;

  // The record's folders come before the group's, so its spelling wins when both name one folder:
  // "Foo" in the record and "foo" in the group give the single candidate "Foo".
  std::vector<std::string> candidates;
  if (group.curseforge_project) {
    for (const InstalledAddon& entry : record) {
      if (entry.project == *group.curseforge_project) {
        candidates.insert(candidates.end(), entry.folders.begin(), entry.folders.end());
      }
    }
  }
  candidates.insert(candidates.end(), group.folders.begin(), group.folders.end());

  // Without a project every entry is another add-on's, so a folder that the record lists anywhere
  // stays in place.
  auto is_other = [&](const InstalledAddon& entry) {
    return !group.curseforge_project || entry.project != *group.curseforge_project;
  };
  RemovalPlan plan;
  plan.intent.project = group.curseforge_project;
  for (const std::string& name : candidates) {
    if (contains_folder_name(plan.intent.folders, name) || !exists_in_addons(*addons, name, context.rules)) continue;
    const bool shared = std::any_of(record.begin(), record.end(), [&](const InstalledAddon& entry) {
      return is_other(entry) && contains_folder_name(entry.folders, name);
    });
    if (!shared) plan.intent.folders.push_back(name);
  }
  // Kept apart from the folders: an entry whose folders are all gone still makes the plan
  // non-empty, so the entry gets removed.
  plan.recorded = group.curseforge_project && find_installed_entry(record, *group.curseforge_project) != nullptr;
  return plan;
}

AddonWriteResult finish_removal(GameFolderHandle& game, const RemovalIntent& intent, const FileNameRules& rules,
                                FileOps& ops, std::int64_t now_ms) {
  const std::filesystem::path& game_folder = game.path();
  auto addons = game.addons_path(rules, ops);
  if (!addons) return AddonWriteResult::could_not_write(write_failure_of(addons.error()));
  // Looked up afresh because an earlier run may have moved some already. With A and B in the
  // intent and A gone, only B is moved now. A second spelling of a listed name is skipped.
  std::vector<std::string> left;
  for (const std::string& name : intent.folders) {
    if (exists_in_addons(*addons, name, rules) && !contains_folder_name(left, name)) left.push_back(name);
  }
  // An empty staged folder puts nothing in place, so this call only moves the old folders out.
  if (!left.empty()) {
    if (auto moved = install_staged_folder(game, {}, left, rules, ops, now_ms); !moved) {
      return AddonWriteResult::could_not_write(write_failure_of(moved.error()));
    }
  } else if (auto synced = ops.sync_folder(*addons); !synced) {
    // A stopped run's moves reach the disk before the intent that tells of them goes.
    return AddonWriteResult::could_not_write({classify_write_error(synced.error()).kind, synced.error(), false});
  }
  if (intent.project) {
    auto written = change_installed_record(game_folder, rules, ops, [&](InstalledRecord& record) {
      std::erase_if(record, [&](const InstalledAddon& entry) { return entry.project == *intent.project; });
    });
    if (!written) {
      AddonWriteFailure failure = write_failure_of(written.error());
      // Once this call has moved folders the failure is not kept, so the caller leaves the intent;
      // the next run finds nothing left to move and goes on to the record.
      failure.kept = left.empty();
      return AddonWriteResult::could_not_write(failure);
    }
  }
  // Must come last: until the folders and the record are both done, the intent is what lets a
  // stopped removal be taken up again.
  remove_intent_file(game, kRemovalIntentName, ops);
  return AddonWriteResult::of(left.empty() ? R::NothingDone : R::Removed);
}

AddonWriteResult remove_installed_addons(const ArchiveInstallContext& context, const PackAddonGroup& group) {
  auto plan = plan_removal(context, group);
  if (!plan) return plan.error();
  // Returning here avoids writing an intent that has no work in it.
  if (plan->empty()) return AddonWriteResult::of(R::NothingDone);
  if (auto written = write_removal_intent(context.game, plan->intent, context.rules, context.ops); !written) {
    return AddonWriteResult::could_not_write(write_failure_of(written.error()));
  }
  AddonWriteResult removed = finish_removal(context.game, plan->intent, context.rules, context.ops, context.now_ms);
  // Nothing moved: nothing of the removal is left to finish.
  if (removed.kind == R::CouldNotWrite && removed.failure.kept) {
    remove_intent_file(context.game, kRemovalIntentName, context.ops);
  }
  return removed;
}

}  // namespace brenmar
