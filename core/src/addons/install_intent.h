// Folder moves that are on their way, kept on disk until they are done.
//
// Between moving an add-on's folders into Interface/AddOns and writing the record, a
// stopped program (killed, the power gone) or a failed record write would leave
// folders that no record gives to the program, and every later install would take
// them for the user's own. So, before the first folder moves, the install writes
// G/.brenmar-ui/installing-<project>.json (replaced whole): the record entry it is
// about to write, with the size and digest of every file as staged, the folders it
// moves aside and the backup folder they go to. The file goes once the record holds
// the entry, or once a failed move was undone; installed.json keeps its own format.
// Installs committed together (a group commit) keep one file for all of them,
// installing-group-<n>.json, listing each install as above; each is settled on its
// own, all or nothing, its finished entries recorded in one write, and the file keeps
// only the installs not yet set right.
// The maker's own add-ons (the main and the data add-on moved as one step) keep the
// same file as installing-brenmar.json, with no record to write; an uninstall keeps
// removing.json: the add-on's project, the folders it takes away and the choices it
// unticks.
//
// settle_install_intent finishes or takes back such an install. A folder counts as
// the install's own only when every file in it is the staged file (same paths, sizes
// and digests), so a folder the user made or changed is never moved in or out on a
// guess, and nothing is ever deleted:
//   - the folders aside all in the backup and every new folder whole in AddOns: the
//     move finished, and the entry is recorded;
//   - no new folder in AddOns and every folder aside back in it: the install never
//     took effect, or was taken back already;
//   - the backup gone (the player removed the backups): the install is finished
//     forward from the staged folders when they are whole (what is still in the way
//     goes to a new backup); otherwise the intent stays and the install fails;
//   - otherwise the new folders found whole are moved into a new backup, and the
//     folders aside come back from the backup where AddOns has no folder of that name
//     (a link there, or in one of them, is never moved in), so AddOns is as it was
//     before the install and the record describes it. AddOns and the backups are
//     flushed before the intent goes.
// An uninstall is always finished forward: its choices are stored by the program whose
// choices they are (the intent names its app-data folder), what is left of the
// folders the record gives to its project goes to a backup and its entry leaves the
// record. Each step can itself
// be stopped and taken up again; the file stays until the last step is done. A file
// that does not read is kept aside (renamed, never removed) and counts as none; one of
// a newer format (written by a newer version of the program) is left as it is and
// never settled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addons/game_folder.h"
#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "json/json_value.h"

namespace brenmar {

inline constexpr std::string_view kInstallIntentPrefix = "installing-";
inline constexpr std::string_view kOwnIntentName = "installing-brenmar.json";
inline constexpr std::string_view kRemovalIntentName = "removing.json";
// A group of installs committed together: installing-group-<n>.json.
inline constexpr std::string_view kGroupIntentPrefix = "installing-group-";
// The staging sub-folder that holds the maker's own add-ons while they are written.
inline constexpr std::string_view kOwnStagingName = "own";

// One install whose folders move.
struct InstallIntent {
  InstalledAddon entry;            // as the record will hold it, files as staged
  std::vector<std::string> aside;  // AddOns folders moved into the backup, as spelled on disk
  std::string backup;              // the backup folder's name under backups; empty when none
  friend bool operator==(const InstallIntent&, const InstallIntent&) = default;
};

// One uninstall whose folders move out.
struct RemovalIntent {
  std::optional<std::uint64_t> project;  // whose entries leave the record
  std::vector<std::string> folders;      // the AddOns folders it takes away
  std::vector<std::string> unticked;     // the add-on choices it unticks (the player's choice)
  std::string flavor;                    // the key of the game whose choices they are
  std::string app_data;                  // the app-data folder of the program whose choices they are
  friend bool operator==(const RemovalIntent&, const RemovalIntent&) = default;
};

// The uninstall as a later run finishes it: of its folders only those the record
// gives to its project (none without a project), since anyone who can write the work
// folder can leave an intent, and the player's own add-ons are in no record.
RemovalIntent removal_to_finish(const RemovalIntent& intent, const InstalledRecord& record);

// The files' documents (a group's lists the installs' own documents), and the intents
// read back from them (none when one breaks a
// rule: the entry as the record reader takes it, plain single-part names).
JsonValue install_intent_json(const InstallIntent& intent);
std::optional<InstallIntent> install_intent_from_text(std::string_view text);
JsonValue group_intent_json(std::span<const InstallIntent> installs);
std::optional<std::vector<InstallIntent>> group_intent_from_text(std::string_view text);
JsonValue removal_intent_json(const RemovalIntent& intent);
std::optional<RemovalIntent> removal_intent_from_text(std::string_view text);

// The intent file of `project` (installing-<project>.json) in G/.brenmar-ui.
std::string install_intent_name(std::uint64_t project);

// Writes the intent under `name` in the game's open work folder, replaced whole: a
// work folder swapped for a link after the handle opened it is never written through.
// The handle's failure of the work folder (Link for a link there), WriteFailed for a
// failed write.
std::expected<void, FolderError> write_install_intent(const GameFolderHandle& game, const InstallIntent& intent,
                                                      std::string_view name, const FileNameRules& rules, FileOps& ops);
// The same under install_intent_name of the entry's project.
std::expected<void, FolderError> write_install_intent(const GameFolderHandle& game, const InstallIntent& intent,
                                                      const FileNameRules& rules, FileOps& ops);
// Writes the installs of a group under a name of kGroupIntentPrefix and the first
// number free, replaced whole: that name.
std::expected<std::string, FolderError> write_group_intent(const GameFolderHandle& game,
                                                           std::span<const InstallIntent> installs,
                                                           const FileNameRules& rules, FileOps& ops);
// The same under the group file `name`, replaced whole.
std::expected<void, FolderError> write_group_intent(const GameFolderHandle& game, std::string_view name,
                                                    std::span<const InstallIntent> installs, const FileNameRules& rules,
                                                    FileOps& ops);
std::expected<void, FolderError> write_removal_intent(const GameFolderHandle& game, const RemovalIntent& intent,
                                                      const FileNameRules& rules, FileOps& ops);

// Removes the intent file `name` from the open work folder and flushes it; a missing
// one is fine.
void remove_intent_file(const GameFolderHandle& game, std::string_view name, FileOps& ops);
void remove_install_intent(const GameFolderHandle& game, std::uint64_t project, FileOps& ops);
// Keeps the intent file of `project` aside as one that does not read is
// (installing-<project>.json.unread-N): for a newer program's intent that nothing
// needs any more, so it no longer stops every run.
std::expected<void, FolderError> keep_install_intent_aside(GameFolderHandle& game, std::uint64_t project, FileOps& ops);

// Keeps the group file `name` aside the same way, for a newer program's group whose
// installs nothing needs any more; WriteFailed for a name that is no group file's.
std::expected<void, FolderError> keep_group_intent_aside(GameFolderHandle& game, std::string_view name, FileOps& ops);

// The names of the group files, in increasing order of their numbers.
std::vector<std::string> pending_group_intents(const std::filesystem::path& game_folder);

// The projects that have a file of their own or are in a group's file (one that
// reads), in increasing order.
std::vector<std::uint64_t> pending_install_intents(const std::filesystem::path& game_folder);

// Whether an intent of `project` is there (its own or a group's): its staged copy (staging/<project>) is what
// the install may be finished forward from, and stays.
bool install_intent_pending(const std::filesystem::path& game_folder, std::uint64_t project);

// Whether G/.brenmar-ui holds an intent file of any kind that is not kept aside.
bool any_intent_left(const std::filesystem::path& game_folder);

// How an intent was settled.
struct IntentOutcome {
  enum class Kind : std::uint8_t {
    None,       // no intent (or one that did not read: kept aside)
    Finished,   // the moves were completed (and recorded)
    TakenBack,  // AddOns is as it was before
    Newer,      // written by a newer version: left untouched
    Stuck,      // a step failed (`failure`); the file stays for the next try
  };
  Kind kind = Kind::None;
  FolderError failure;  // Stuck
};

// Settles the install of `project` as above; `now_ms` names a backup made on the way.
IntentOutcome settle_install_intent(GameFolderHandle& game, std::uint64_t project, const FileNameRules& rules,
                                    FileOps& ops, std::int64_t now_ms);
// Every group file: each install settled as above, those finished recorded in one
// change of the record; the file goes once every install is set right, and else is
// replaced by one that holds only the others. `installs`: each install of the files
// that read, with how it was settled (Stuck also when the record could not be
// written); `newer`: a file of a newer format, left untouched, and `newer_files` each
// such file with the projects its installs name (each install's "project", or its
// entry's; none when one of them, or the list, does not read); `unreadable`: the
// failure of a file that cannot be read.
struct NewerGroupFile {
  std::string name;
  std::optional<std::vector<std::uint64_t>> projects;
};
struct SettledGroups {
  std::vector<std::pair<std::uint64_t, IntentOutcome>> installs;
  bool newer = false;
  std::vector<NewerGroupFile> newer_files;
  std::optional<FolderError> unreadable;
};
SettledGroups settle_group_intents(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops,
                                   std::int64_t now_ms);
// The maker's own add-ons (installing-brenmar.json); nothing is recorded.
IntentOutcome settle_own_intent(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops, std::int64_t now_ms);
// The uninstall (removing.json) as it reads: none (no file, or one kept aside), read,
// of a newer format, or unreadable (`failure`).
struct PendingRemoval {
  enum class Kind : std::uint8_t { None, Read, Newer, Unreadable };
  Kind kind = Kind::None;
  RemovalIntent intent;
  FolderError failure;
};
PendingRemoval read_removal_intent(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops);

// The uninstall, finished forward (finish_removal, addons/addon_removal.h); the caller
// stores the choices it unticks.
IntentOutcome settle_removal_intent(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops,
                                    std::int64_t now_ms);

// settle_install_intent as an install's result (or the settling of the group file
// that holds `project`): NothingDone without a file or when
// taken back, Installed when recorded, CouldNotWrite {kept false} when a step failed
// and {unknown, kept true} for a file of a newer format.
AddonWriteResult resolve_install_intent(GameFolderHandle& game, std::uint64_t project, const FileNameRules& rules,
                                        FileOps& ops, std::int64_t now_ms);

}  // namespace brenmar
