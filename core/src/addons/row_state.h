// The install view's row state of one pack group (0 to 15), and the recorded add-ons
// that no group of the pack claims.
//
// Folder names are compared ignoring ASCII letter case. The questions have no error
// values: a disk that cannot be looked at reads as folders that are missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "addons/record_index.h"
#include "curseforge/curseforge_answers.h"
#include "game/addon_folder_facts.h"
#include "pack/pack.h"

namespace brenmar {

// The row states of the install view, with their fixed codes.
enum class AddonDiskState : int {
  NotManaged = 0,            // not chosen for install
  Installed = 1,             // present (no CurseForge project, or manual only)
  ManualInstall = 2,         // not present (same cases)
  Missing = 3,               // to install: nothing on disk, or its recorded folders gone
  Unchecked = 4,             // on disk, but not as the program installed the current release
  InstalledOutside = 5,      // present, not recorded, no failure
  OutsideCurrent = 6,        // installed outside with the latest file or a newer one
  OutsideBehind = 7,         // installed outside with an older file
  UpToDate = 8,              // recorded, unchanged, the latest release
  UpdateAvailable = 9,       // recorded, unchanged, an older release
  ChangedLocally = 10,       // recorded and changed locally
  InstalledSeparately = 11,  // the last install stopped at foreign folders
  CouldntDownload = 12,
  CouldntVerify = 13,
  WillRemove = 14,  // never produced here
  CouldntWrite = 15,
};

// The status word: "not_managed", "installed", ... "couldnt_write".
std::string_view addon_disk_state_word(AddonDiskState state);

// The last failing result of an install, per (project, file).
using InstallFailureMap = std::map<std::pair<std::uint64_t, std::uint64_t>, AddonWriteResult>;

// The installable latest file of the group's project, or none.
const InstallableFile* latest_file_for_row(const PackAddonGroup& group, const LatestAnswer& latest);

// The manual-only latest entry of the group's project, or none.
const ManualOnly* manual_entry_for_row(const PackAddonGroup& group, const LatestAnswer& latest);

// The write failure recorded for the group's latest file, when its failure is
// CouldNotWrite.
std::optional<AddonWriteFailure> recorded_write_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                                        const LatestAnswer& latest);

// The quick local-change check (check_local_changes, not thorough) of a recorded
// add-on in the facts' AddOns folder, each top folder's entries taken from the facts
// where they read them in this view.
LocalChanges local_changes_of(AddonFolderFacts& facts, const InstalledAddon& entry);

// The quick local-change checks (check_local_changes, not thorough) of the entries of
// one installed record, each entry's folders walked once and its answer kept: for one
// view, or for as long as nothing below the AddOns folder and nothing of the record
// changed. Entries are known by their project. Not safe to share between threads.
class LocalChangeAnswers {
 public:
  // Walks the entry's folders in the facts' AddOns folder, taking the listings the
  // facts read of them in this view.
  LocalChanges of(AddonFolderFacts& facts, const InstalledAddon& entry);

  // Drops the answers of the entries with a folder named like `folder` (letter case
  // ignored as the lookups in AddOns ignore it): that folder changed.
  void forget(std::string_view folder);

  // Drops the answers of the entries that `after` records otherwise than `before` (the
  // first entry of each project, the one the rows ask about): the record changed.
  void keep_same(const InstalledRecord& before, const InstalledRecord& after);

 private:
  struct Answer {
    LocalChanges changes = LocalChanges::NotPresent;
    std::vector<std::string> folded_folders;  // fold_name of the entry's folders
  };
  std::map<std::uint64_t, Answer> answers_;
};

// The state of one group. `chosen` is the user's choice for the group's add-on key;
// the presence of the group's folders is taken from the view's facts, and the checks
// for local changes from `kept` when it is given (else the folders are walked). A
// caller that asks for every group of a pack passes the record indexed once.
AddonDiskState evaluate_installed_addon(const PackAddonGroup& group, bool chosen, AddonFolderFacts& facts,
                                        const InstalledRecord& record, const InstallFailureMap& failures,
                                        const LatestAnswer& latest, LocalChangeAnswers* kept = nullptr);
AddonDiskState evaluate_installed_addon(const PackAddonGroup& group, bool chosen, AddonFolderFacts& facts,
                                        const RecordIndex& record, const InstallFailureMap& failures,
                                        const LatestAnswer& latest, LocalChangeAnswers* kept = nullptr);

// InstalledOutside refined by the files another manager claims (project to the file
// number it found installed): an older file than the latest gives OutsideBehind, any
// other OutsideCurrent. Every other state is returned as it is.
AddonDiskState manager_claimed_state(AddonDiskState state, const PackAddonGroup& group, const LatestAnswer& latest,
                                     const std::map<std::uint64_t, std::uint64_t>& claimed_files);

// The record's entries, in record order, that no group claims: by project, or (for an
// entry with folders) by a shared folder.
std::vector<InstalledAddon> unclaimed_installed_addons(std::span<const PackAddonGroup> groups,
                                                       const InstalledRecord& record);

}  // namespace brenmar
