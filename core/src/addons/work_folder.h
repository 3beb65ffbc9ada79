// The program's work folder in a game folder, its staging and backups folders, and
// the game's Interface/AddOns folder.
//
// G/.brenmar-ui      the work folder, beside Interface and WTF
//   staging          emptied and made afresh for every staged operation of a run
//                    holding the game folder's lock
//     run-<pid>-<random>  the staging of one run that holds no lock (no lock could be
//                    taken anywhere): made afresh, only it removed, the staging folder
//                    around it never emptied, since another run without a lock may be
//                    staging beside it
//   backups/<stamp>  the add-on folders one install replaced, under their own names
//
// The game folder is opened once and every part below it is looked at and opened in
// the open folder above it, never through a link (files/open_folder.h); the path forms
// open the game folder and do the same. Every change goes through the FileOps seam. Nothing here removes the work
// folder, the backups folder or Interface/AddOns.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "files/open_folder.h"

namespace brenmar {

class GameFolderHandle;

inline constexpr std::string_view kWorkFolder = ".brenmar-ui";
inline constexpr std::string_view kStagingPath = ".brenmar-ui/staging";
inline constexpr std::string_view kBackupsPath = ".brenmar-ui/backups";
inline constexpr std::string_view kWritableProbeName = ".brenmar-ui-update-check";

// The game folder's Interface/AddOns. Each of the two parts is taken as spelled on
// disk when only a case twin of it exists (the game finds it so). None when it is
// missing or cannot be looked at; Link for a link there, AddonsMissing for a
// non-folder; the failures of safe_join_dir on the way.
std::expected<std::optional<std::filesystem::path>, FolderError> find_addons_folder(
    const std::filesystem::path& game_folder, const FileNameRules& rules);

// find_addons_folder in the open game folder: AddOns opened, each part looked at and
// opened in the folder above it (never through a link).
std::expected<std::optional<OpenFolder>, FolderError> find_addons_in(const OpenFolder& game_folder,
                                                                     const FileNameRules& rules);

// find_addons_in, making Interface and Interface/AddOns when missing, each part made in
// the open folder above it. A failure to make AddOns gives AddonsMissing; the failures
// on Interface are returned as they are.
std::expected<OpenFolder, FolderError> ensure_addons_in(const OpenFolder& game_folder, const FileNameRules& rules,
                                                        FileOps& ops);

// The work folder of the open game folder, made when missing, opened: Link for a link
// there, NotAFolder for anything else that is no folder, WriteFailed when it cannot be made.
std::expected<OpenFolder, FolderError> open_work_folder(const OpenFolder& game_folder, const FileNameRules& rules,
                                                        FileOps& ops);

// A new, empty staging folder: AddOns and the work folder are made when missing, and
// whatever is at the staging path is removed first (without following a link inside
// it), except the staged copies of installs whose intent is pending (clear_staging).
// A link at the work folder or the staging path itself gives Link. For a run that holds
// the game folder's lock.
std::expected<std::filesystem::path, FolderError> prepare_staging_folder(const std::filesystem::path& game_folder,
                                                                         const FileNameRules& rules, FileOps& ops);

// prepare_staging_folder, the new staging folder opened where it was made: what is
// staged in it goes through it.
std::expected<OpenFolder, FolderError> prepare_open_staging(const std::filesystem::path& game_folder,
                                                            const FileNameRules& rules, FileOps& ops);

// The staging folder as it is, made (with AddOns and the work folder) when missing, for
// a run whose add-ons each stage into a folder of their own inside it; opened where it
// is, so that what is staged in it goes through it.
std::expected<OpenFolder, FolderError> shared_staging_folder(const std::filesystem::path& game_folder,
                                                             const FileNameRules& rules, FileOps& ops);

// The staging of a run of `game`: for a run holding its lock, the forms above; for a
// run that holds none, a new folder of its own made exclusively in the staging folder
// (made when missing, never cleared), which its clean-ups remove alone.
std::expected<OpenFolder, FolderError> prepare_open_staging(const GameFolderHandle& game, const FileNameRules& rules,
                                                            FileOps& ops);
std::expected<OpenFolder, FolderError> shared_staging_folder(const GameFolderHandle& game, const FileNameRules& rules,
                                                             FileOps& ops);

// Removes what is in `staging` (the game's staging folder) but the staged copy of each
// install whose intent is pending (staging/<project>, which it may be finished forward
// from), and the folder itself when nothing is kept; a run's own folder inside it goes
// whole. The first removal that failed (the others are still tried).
std::expected<void, FolderError> clear_staging(const std::filesystem::path& game_folder,
                                               const std::filesystem::path& staging, FileOps& ops);

// clear_staging of the open `staging`, a folder that was named `name` in the open
// folder `work` (the work folder, or the staging folder for a run's own): everything
// is removed through the open folders, and `staging` goes from `work` only while it is
// still the folder there, so the removal never reaches a folder another run made under
// the name meanwhile.
std::expected<void, FolderError> clear_staging(const OpenFolder& work, std::string_view name, const OpenFolder& staging,
                                               const std::filesystem::path& game_folder, FileOps& ops);

// G/.brenmar-ui/backups; nothing checked, nothing made.
std::filesystem::path backups_folder(const std::filesystem::path& game_folder);

// A new backup folder in the open `backups`, named from the time: the UTC time text
// without its separators (2025-01-02T03:04:05Z gives 20250102T030405Z), then stamp-1,
// stamp-2 ... when that name is taken; made and opened.
std::expected<OpenFolder, FolderError> make_backup_folder(const OpenFolder& backups, std::int64_t now_ms, FileOps& ops);

// Backup names: numbered name DESCENDING (sort/compare.h's compare_numbered_name), so
// that time-stamped names with an optional "-n" suffix list the newest first.
std::strong_ordering compare_backup_order(std::string_view a, std::string_view b);
void sort_backup_names(std::vector<std::string>& names);

// Keeps each add-on folder name only in the two newest backups that hold it, and
// removes backups left empty. Files and links count but are never removed. Every
// failure only skips a step. Each backup is opened once and everything in it is
// looked at and removed through it.
void prune_backups(const OpenFolder& backups, const FileNameRules& rules, FileOps& ops);

// Copies the tree of the open `source` into the new folder `name` of `into`: files
// with their contents, permissions and times, each folder gone down into with
// O_NOFOLLOW. A link anywhere in the source ends the copy with Link.
std::expected<void, FolderError> copy_folder_tree(const OpenFolder& source, const OpenFolder& into,
                                                  std::string_view name, const FileNameRules& rules, FileOps& ops);

// Renames what is at `path` (a file of the program's that this version cannot read, or
// anything that is no file under its name) to its name, ".unread-" and the first free
// number from 1 to 1000 (a random suffix when all are taken), never replacing
// anything, and flushes the folder: it is kept byte for byte, and a new file can take
// its place.
std::expected<std::filesystem::path, FolderError> keep_unread_file(const std::filesystem::path& path, FileOps& ops);

// keep_unread_file of `name` in the open `folder`, renamed inside it; the name it went to.
std::expected<std::string, FolderError> keep_unread_file_in(const OpenFolder& folder, std::string_view name,
                                                            FileOps& ops);

// Whether a new file can be made in `folder`: a probe file is made and removed. A
// probe left behind, or a link planted under its name, is removed first, never
// written through.
bool folder_is_writable(const std::filesystem::path& folder, FileOps& ops);

// Whether the running program's own folder is writable.
bool can_update_in_place(FileOps& ops);

}  // namespace brenmar
