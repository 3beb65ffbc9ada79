/*
 * Works out what the install view says about a pack group from five sources: the user's choice,
 * the folders on disk, the installed record, the latest files and the failures of the last
 * install. Both forms of evaluate_installed_addon find the recorded entry in their own way and
 * hand it to evaluate_state, which takes the decisions in a fixed order. LocalChangeAnswers spares
 * repeated folder walks between calls, and its owner must drop answers with forget and keep_same
 * as folders or the record change. manager_claimed_state then refines one of the resulting states.
 */
#include "addons/row_state.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "addons/addon_folder_names.h"
#include "file_names/file_name_rules.h"
#include "text/text_case.h"

namespace brenmar {

namespace {

using S = AddonDiskState;
using R = AddonWriteResult::Kind;

bool shares_a_folder(const PackAddonGroup& group, const InstalledAddon& entry) {
  return std::any_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& f) { return contains_folder_name(group.folders, f); });
}

// A failure belongs to one file of a project, so it stops counting as soon as the latest file has
// another number.
const AddonWriteResult* failure_for(const InstallFailureMap& failures, std::uint64_t project, std::uint64_t file) {
  auto it = failures.find({project, file});
  return it == failures.end() ? nullptr : &it->second;
}

}  // namespace

std::string_view addon_disk_state_word(AddonDiskState state) {
  switch (state) {
    case S::NotManaged:
      return "not_managed";
    case S::Installed:
      return "installed";
    case S::ManualInstall:
      return "manual_install";
    case S::Missing:
      return "missing";
    case S::Unchecked:
      return "unchecked";
    case S::InstalledOutside:
      return "installed_outside";
    case S::OutsideCurrent:
      return "outside_current";
    case S::OutsideBehind:
      return "outside_behind";
    case S::UpToDate:
      return "up_to_date";
    case S::UpdateAvailable:
      return "update_available";
    case S::ChangedLocally:
      return "changed_locally";
    case S::InstalledSeparately:
      return "installed_separately";
    case S::CouldntDownload:
      return "couldnt_download";
    case S::CouldntVerify:
      return "couldnt_verify";
    case S::WillRemove:
      return "will_remove";
    case S::CouldntWrite:
      return "couldnt_write";
  }
  return "not_managed";
}

// Null also when the latest answer holds another kind of entry, so for one project at most one of
// this and manual_entry_for_row gives a result.
const InstallableFile* latest_file_for_row(const PackAddonGroup& group, const LatestAnswer& latest) {
  if (!group.curseforge_project) return nullptr;
  auto it = latest.find(*group.curseforge_project);
  return it == latest.end() ? nullptr : std::get_if<InstallableFile>(&it->second);
}

const ManualOnly* manual_entry_for_row(const PackAddonGroup& group, const LatestAnswer& latest) {
  if (!group.curseforge_project) return nullptr;
  auto it = latest.find(*group.curseforge_project);
  return it == latest.end() ? nullptr : std::get_if<ManualOnly>(&it->second);
}

std::optional<AddonWriteFailure> recorded_write_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                                        const LatestAnswer& latest) {
  const InstallableFile* file = latest_file_for_row(group, latest);
  if (file == nullptr) return std::nullopt;
  // The project is known to be set here, since latest_file_for_row gives null without one.
  const AddonWriteResult* failure = failure_for(failures, *group.curseforge_project, file->file);
  if (failure == nullptr || failure->kind != R::CouldNotWrite) return std::nullopt;
  return failure->failure;
}

LocalChanges local_changes_of(AddonFolderFacts& facts, const InstalledAddon& entry) {
  return check_local_changes(facts.addons_folder(), entry.folders, entry.files, false,
                             [&](const std::string& name) { return facts.take_listing(name); });
}

LocalChanges LocalChangeAnswers::of(AddonFolderFacts& facts, const InstalledAddon& entry) {
  // The project alone is the key, so a second entry with the same project gets the answer of the
  // first one asked about. The folded folder names are stored with the answer because forget has
  // only a folder name to go by.
  const auto [at, added] = answers_.try_emplace(entry.project);
  if (added) {
    at->second.changes = local_changes_of(facts, entry);
    for (const std::string& folder : entry.folders) at->second.folded_folders.push_back(fold_name(folder));
  }
  return at->second.changes;
}

void LocalChangeAnswers::forget(std::string_view folder) {
  const std::string folded = fold_name(folder);
  std::erase_if(answers_, [&](const auto& answer) {
    const std::vector<std::string>& folders = answer.second.folded_folders;
    return std::find(folders.begin(), folders.end(), folded) != folders.end();
  });
}

// An answer survives only when both records have an entry for its project and the two compare
// equal; an entry that was added, dropped or altered in between is checked afresh the next time it
// is asked about.
void LocalChangeAnswers::keep_same(const InstalledRecord& before, const InstalledRecord& after) {
  const RecordIndex was(before);
  const RecordIndex is(after);
  std::erase_if(answers_, [&](const auto& answer) {
    const InstalledAddon* old_entry = was.first_with_project(answer.first);
    const InstalledAddon* new_entry = is.first_with_project(answer.first);
    return old_entry == nullptr || new_entry == nullptr || !(*old_entry == *new_entry);
  });
}

namespace {

// The state of one group, given the record's first entry with the group's project and
// whether an entry shares a folder with the group (asked only when it matters).
template <typename SharesAFolder>
AddonDiskState evaluate_state(const PackAddonGroup& group, bool chosen, AddonFolderFacts& facts,
                              const InstalledAddon* entry, SharesAFolder shares_a_folder,
                              const InstallFailureMap& failures, const LatestAnswer& latest, LocalChangeAnswers* kept) {
  // With no kept answers, the folders are walked on each call.
  const auto local_changes = [&](const InstalledAddon& recorded) {
    return kept != nullptr ? kept->of(facts, recorded) : local_changes_of(facts, recorded);
  };
  // Missing when no folder of the group has a TOC file of its own.
  const bool missing = !facts.any_has_entries(group.folders);
  // Without a project there is no release or failure to compare with, so presence and the user's
  // choice settle the state.
  if (!group.curseforge_project) {
    if (!chosen) return S::NotManaged;
    return missing ? S::ManualInstall : S::Installed;
  }
  const std::uint64_t project = *group.curseforge_project;
  const bool manual_only = manual_entry_for_row(group, latest) != nullptr;

  // Read in one place only, further down, when the recorded failure says that the latest file is
  // manual only.
  S fallback = S::Installed;
  if (missing || manual_only) {
    if (!chosen) return S::NotManaged;
    if (manual_only) return missing ? S::ManualInstall : S::Installed;
    fallback = S::ManualInstall;
  } else {
    // The folder search runs only when no entry has the project, as it may go through the whole
    // record.
    const bool recorded = entry != nullptr || shares_a_folder();
    if (recorded) {
      if (!chosen) return S::NotManaged;
      fallback = S::Installed;
    } else {
      const InstallableFile* file = latest_file_for_row(group, latest);
      // Present but unrecorded folders give this state even when the group is not chosen. Only a
      // failure recorded for the latest file leads on to the check of the choice.
      if (file == nullptr) return S::InstalledOutside;
      if (failure_for(failures, project, file->file) == nullptr) return S::InstalledOutside;
      if (!chosen) return S::NotManaged;
      fallback = S::Installed;
    }
  }

  const InstallableFile* file = latest_file_for_row(group, latest);
  // With no latest file to compare with, an untouched recorded add-on counts as up to date.
  if (file == nullptr) {
    if (entry != nullptr) {
      switch (local_changes(*entry)) {
        case LocalChanges::Changed:
          return S::ChangedLocally;
        case LocalChanges::Untouched:
          return S::UpToDate;
        case LocalChanges::NotPresent:
          break;
      }
    }
    return missing ? S::Missing : S::Unchecked;
  }
  // Held back instead of returned at once, because an untouched copy of the latest file must still
  // win over a failure.
  std::optional<S> from_failure;
  if (const AddonWriteResult* failure = failure_for(failures, project, file->file)) {
    switch (failure->kind) {
      case R::ManualOnly:
        return fallback;
      case R::ForeignFolders:
        from_failure = S::InstalledSeparately;
        break;
      case R::DownloadFailed:
        from_failure = S::CouldntDownload;
        break;
      case R::NotVerified:
        from_failure = S::CouldntVerify;
        break;
      case R::CouldNotWrite:
        from_failure = S::CouldntWrite;
        break;
      case R::ChangedLocally:
        from_failure = S::ChangedLocally;
        break;
      default:
        break;
    }
  }

  // No entry has the project, though one may share a folder with the group, so there are no
  // recorded files to check.
  if (entry == nullptr) return from_failure.value_or(missing ? S::Missing : S::Unchecked);
  switch (local_changes(*entry)) {
    case LocalChanges::Changed:
      // With 120 as the latest file and no failure, a changed add-on recorded as 120 gives
      // ChangedLocally, and one recorded as 100 gives Unchecked.
      return from_failure.value_or(entry->file == file->file ? S::ChangedLocally : S::Unchecked);
    case LocalChanges::Untouched:
      // Tested before the failure: files that match the latest release make an earlier failure for
      // it irrelevant.
      if (entry->file == file->file) return S::UpToDate;
      return from_failure.value_or(S::UpdateAvailable);
    case LocalChanges::NotPresent:
      break;
  }
  // The recorded folders are gone, which gives Missing even if another folder of the group is
  // present.
  return from_failure.value_or(S::Missing);
}

}  // namespace

AddonDiskState evaluate_installed_addon(const PackAddonGroup& group, bool chosen, AddonFolderFacts& facts,
                                        const InstalledRecord& record, const InstallFailureMap& failures,
                                        const LatestAnswer& latest, LocalChangeAnswers* kept) {
  const InstalledAddon* entry =
      group.curseforge_project ? find_installed_entry(record, *group.curseforge_project) : nullptr;
  // Passed as a function so that the record is searched only if evaluate_state needs the answer.
  const auto shares = [&] {
    return std::any_of(record.begin(), record.end(),
                       [&](const InstalledAddon& e) { return shares_a_folder(group, e); });
  };
  return evaluate_state(group, chosen, facts, entry, shares, failures, latest, kept);
}

AddonDiskState evaluate_installed_addon(const PackAddonGroup& group, bool chosen, AddonFolderFacts& facts,
                                        const RecordIndex& record, const InstallFailureMap& failures,
                                        const LatestAnswer& latest, LocalChangeAnswers* kept) {
  const InstalledAddon* entry =
      group.curseforge_project ? record.first_with_project(*group.curseforge_project) : nullptr;
  const auto shares = [&] { return record.has_folder_of(group.folders); };
  return evaluate_state(group, chosen, facts, entry, shares, failures, latest, kept);
}

AddonDiskState manager_claimed_state(AddonDiskState state, const PackAddonGroup& group, const LatestAnswer& latest,
                                     const std::map<std::uint64_t, std::uint64_t>& claimed_files) {
  if (state != S::InstalledOutside || !group.curseforge_project) return state;
  const InstallableFile* file = latest_file_for_row(group, latest);
  if (file == nullptr) return state;
  auto claimed = claimed_files.find(*group.curseforge_project);
  if (claimed == claimed_files.end()) return state;
  // With 120 as the latest file, a claimed 100 is behind, while 120 and 130 are both current.
  return claimed->second < file->file ? S::OutsideBehind : S::OutsideCurrent;
}

std::vector<InstalledAddon> unclaimed_installed_addons(std::span<const PackAddonGroup> groups,
                                                       const InstalledRecord& record) {
  // The groups' projects and folder names, gathered once for every entry to be looked up.
  std::unordered_set<std::uint64_t> projects;
  std::unordered_set<std::string> folders;  // ASCII lower case
  for (const PackAddonGroup& group : groups) {
    if (group.curseforge_project) projects.insert(*group.curseforge_project);
    for (const std::string& folder : group.folders) folders.insert(ascii_lowered(folder));
  }
  std::vector<InstalledAddon> out;
  for (const InstalledAddon& entry : record) {
    // Either match is enough. An entry without folders can be claimed by its project only, since
    // any_of over nothing is false.
    const bool claimed = projects.contains(entry.project) ||
                         std::any_of(entry.folders.begin(), entry.folders.end(),
                                     [&](const auto& f) { return folders.contains(ascii_lowered(f)); });
    if (!claimed) out.push_back(entry);
  }
  return out;
}

}  // namespace brenmar
