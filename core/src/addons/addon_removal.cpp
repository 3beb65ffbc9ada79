#include "addons/addon_removal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "addons/addon_folder_names.h"
#include "addons/folder_moves.h"
#include "addons/install_intent.h"
#include "addons/installed_record.h"
#include "addons/work_folder.h"

namespace brenmar {

namespace {

using R = AddonWriteResult::Kind;

}  // namespace

AddonWriteResult remove_installed_addons(const ArchiveInstallContext& context, const PackAddonGroup& group) {
  auto addons = ensure_addons_folder(context.game_folder, context.rules, context.ops);
  if (!addons) return AddonWriteResult::could_not_write(write_failure_of(addons.error()));
  // An install of it that stopped half-way is set right first, so that what is taken
  // away is all of it and nothing comes back later.
  if (group.curseforge_project) {
    if (AddonWriteResult earlier =
            resolve_install_intent(context.game_folder, *group.curseforge_project, context.rules, context.ops);
        earlier.kind == R::CouldNotWrite) {
      return earlier;
    }
  }
  const InstalledRecord record = read_installed_record(context.game_folder);

  std::vector<std::string> candidates;
  if (group.curseforge_project) {
    for (const InstalledAddon& entry : record) {
      if (entry.project == *group.curseforge_project) {
        candidates.insert(candidates.end(), entry.folders.begin(), entry.folders.end());
      }
    }
  }
  candidates.insert(candidates.end(), group.folders.begin(), group.folders.end());

  auto is_other = [&](const InstalledAddon& entry) {
    return !group.curseforge_project || entry.project != *group.curseforge_project;
  };
  std::vector<std::string> taken;
  for (const std::string& name : candidates) {
    if (contains_folder_name(taken, name) || !exists_in_addons(*addons, name, context.rules)) continue;
    const bool shared = std::any_of(record.begin(), record.end(), [&](const InstalledAddon& entry) {
      return is_other(entry) && contains_folder_name(entry.folders, name);
    });
    if (!shared) taken.push_back(name);
  }

  if (!taken.empty()) {
    auto moved = install_staged_folder(context.game_folder, {}, taken, context.rules, context.ops, context.now_ms);
    if (!moved) return AddonWriteResult::could_not_write(write_failure_of(moved.error()));
  }

  if (group.curseforge_project && find_installed_entry(record, *group.curseforge_project) != nullptr) {
    InstalledRecord kept;
    for (const InstalledAddon& entry : record) {
      if (entry.project != *group.curseforge_project) kept.push_back(entry);
    }
    if (auto written = write_installed_record(context.game_folder, kept, context.rules); !written) {
      AddonWriteFailure failure = write_failure_of(written.error());
      failure.kept = taken.empty() && written.error().kind != FolderError::Kind::UndoFailed;
      return AddonWriteResult::could_not_write(failure);
    }
  }
  return AddonWriteResult::of(taken.empty() ? R::NothingDone : R::Removed);
}

}  // namespace brenmar
