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
    if (AddonWriteResult earlier = resolve_install_intent(context.game_folder, *group.curseforge_project, context.rules,
                                                          context.ops, context.now_ms);
        earlier.kind == R::CouldNotWrite) {
      return earlier;
    }
  }
  // A record that cannot be read would leave folders behind that it gives to the add-on.
  const auto read = read_installed_record_to_change(context.game_folder, context.rules, context.ops);
  if (!read) return AddonWriteResult::could_not_write(write_failure_of(read.error()));
  const InstalledRecord& record = *read;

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

  const bool recorded = group.curseforge_project && find_installed_entry(record, *group.curseforge_project) != nullptr;
  if (taken.empty() && !recorded) return AddonWriteResult::of(R::NothingDone);

  // From here a stop is finished as the uninstall it began (addons/install_intent.h).
  const RemovalIntent intent{group.curseforge_project, taken};
  if (auto written = write_removal_intent(context.game_folder, intent, context.rules, context.ops); !written) {
    return AddonWriteResult::could_not_write(write_failure_of(written.error()));
  }
  if (!taken.empty()) {
    auto moved = install_staged_folder(context.game_folder, {}, taken, context.rules, context.ops, context.now_ms);
    if (!moved) {
      // Undone: nothing of the uninstall is left to finish.
      if (moved.error().kind != FolderError::Kind::UndoFailed) {
        remove_intent_file(context.game_folder, kRemovalIntentName, context.ops);
      }
      return AddonWriteResult::could_not_write(write_failure_of(moved.error()));
    }
  }
  if (recorded) {
    auto written = change_installed_record(context.game_folder, context.rules, context.ops, [&](InstalledRecord& r) {
      std::erase_if(r, [&](const InstalledAddon& entry) { return entry.project == *group.curseforge_project; });
    });
    if (!written) {
      AddonWriteFailure failure = write_failure_of(written.error());
      failure.kept = taken.empty();
      if (taken.empty()) remove_intent_file(context.game_folder, kRemovalIntentName, context.ops);
      return AddonWriteResult::could_not_write(failure);
    }
  }
  remove_intent_file(context.game_folder, kRemovalIntentName, context.ops);
  return AddonWriteResult::of(taken.empty() ? R::NothingDone : R::Removed);
}

}  // namespace brenmar
