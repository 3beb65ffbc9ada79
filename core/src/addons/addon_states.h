// What the program asks about the add-on folders of a game, and the removal of one
// add-on of the pack.
//
//   evaluate_installed_addon   the install view's row state of one pack group (0 to 15)
//   unclaimed_installed_addons recorded add-ons that no group of the pack claims
//   scan_addon_folders,        the TOC files before and after a change, and whether the
//   reload_or_restart          running game needs a reload or a restart
//   list_installed_addons      the add-ons in AddOns matched to CurseForge projects by
//                              fingerprint, through a cache the caller owns and guards
//   version_from_file_name     a version text from a release's file name
//   remove_installed_addons    moves a group's folders into a backup and drops its entry
//
// Folder names are compared ignoring ASCII letter case. The questions have no error
// values: a disk that cannot be looked at gives empty scans, and a failed walk reads
// as a change. The removal is all or nothing for the folders, and the record is
// rewritten only after they moved.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "curseforge/curseforge_answers.h"
#include "curseforge/curseforge_match.h"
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

// The state of one group. `chosen` is the user's choice for the group's add-on key.
AddonDiskState evaluate_installed_addon(const PackAddonGroup& group, bool chosen,
                                        const std::filesystem::path& addons_folder, const InstalledRecord& record,
                                        const InstallFailureMap& failures, const LatestAnswer& latest);

// InstalledOutside refined by the files another manager claims (project to the file
// number it found installed): an older file than the latest gives OutsideBehind, any
// other OutsideCurrent. Every other state is returned as it is.
AddonDiskState manager_claimed_state(AddonDiskState state, const PackAddonGroup& group, const LatestAnswer& latest,
                                     const std::map<std::uint64_t, std::uint64_t>& claimed_files);

// The record's entries, in record order, that no group claims: by project, or (for an
// entry with folders) by a shared folder.
std::vector<InstalledAddon> unclaimed_installed_addons(std::span<const PackAddonGroup> groups,
                                                       const InstalledRecord& record);

// "folder/file.toc", lower-cased in ASCII, for every TOC file directly inside each
// folder of AddOns (links followed; names that are not UTF-8 skipped).
std::set<std::string> scan_addon_folders(const std::filesystem::path& addons_folder);

// "reload" when every text of `before` is in `after`, else "restart".
std::string_view reload_or_restart(const std::set<std::string>& before, const std::set<std::string>& after);

// One file of a folder's walk, as a fingerprint was computed for it.
struct FolderFileSignature {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FolderFileSignature&, const FolderFileSignature&) = default;
};

struct CachedFingerprint {
  std::vector<FolderFileSignature> signature;
  std::optional<std::uint32_t> fingerprint;  // none: the folder has none
};

// The fingerprints of one game's add-on folders and the last successful lookup. Owned
// and guarded by the caller.
struct FingerprintCache {
  bool lookup_failed = false;
  std::int64_t failed_at_ms = 0;
  std::map<std::string, CachedFingerprint> folders;
  FingerprintAnswer matches;
};

// A lookup that makes no new request for this long after a failure, unless forced.
inline constexpr std::int64_t kFingerprintRetryMs = 30'000;

// The service's matches of a list of fingerprints, or none.
using FingerprintLookup = std::function<std::optional<FingerprintAnswer>(std::span<const std::uint32_t>)>;

// The fingerprint of AddOns/name, computed again only when the folder's files, sizes or
// times changed; none when the folder cannot be walked or has none.
std::optional<std::uint32_t> cached_folder_fingerprint(FingerprintCache& cache,
                                                       const std::filesystem::path& addons_folder,
                                                       const std::string& name);

// The projects of the folders `names`, by their fingerprints and the service's
// matches of every fingerprint in AddOns (asked only for fingerprints not seen
// before). None when the lookup fails, and for 30 seconds after that without a new
// request unless `force`.
std::optional<std::vector<ProjectMatch>> list_installed_addons(FingerprintCache& cache,
                                                               const std::filesystem::path& addons_folder,
                                                               std::span<const std::string> names,
                                                               const FingerprintLookup& lookup, std::int64_t now_ms,
                                                               bool force);

struct InstalledProjectFolders {
  std::vector<std::string> folders;
  std::uint64_t project = 0;
  friend bool operator==(const InstalledProjectFolders&, const InstalledProjectFolders&) = default;
};

// list_installed_addons, keeping each match's folders and project.
std::optional<std::vector<InstalledProjectFolders>> collect_installed_addon_list(
    FingerprintCache& cache, const std::filesystem::path& addons_folder, std::span<const std::string> names,
    const FingerprintLookup& lookup, std::int64_t now_ms, bool force);

// The version in a release's file name: trimmed, without a final ".zip", ".rar" and
// ".7z" (each once, ASCII case ignored, a character kept), without the first prefix
// it begins with when a space, "-" or "_" follows it, without a "v" before a digit. It
// must be a display name holding an ASCII digit.
std::optional<std::string> version_from_file_name(std::string_view name, std::span<const std::string> prefixes);

// Moves the group's folders into a new backup and removes its project's entries from
// the record: the folders of its project's entries, then its own folders, each taken
// when it is in AddOns and no other entry has a folder of that name. Removed when
// folders moved, NothingDone when none had to, or CouldNotWrite.
AddonWriteResult remove_installed_addons(const ArchiveInstallContext& context, const PackAddonGroup& group);

}  // namespace brenmar
