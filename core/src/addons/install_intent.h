// An add-on install whose folders are on the move, kept on disk until it is recorded.
//
// Between moving an add-on's folders into Interface/AddOns and writing the record, a
// stopped program (killed, the power gone) or a failed record write would leave
// folders that no record gives to the program, and every later install would take
// them for the user's own. So, before the first folder moves, the install writes
// G/.brenmar-ui/installing-<project>.json (replaced whole): the record entry it is
// about to write, with the size and digest of every file as staged, the folders it
// moves aside and the backup folder they go to. The file goes once the record holds
// the entry, or once a failed move was undone; installed.json keeps its own format.
//
// resolve_install_intent finishes or takes back such an install. A folder counts as
// the install's own only when every file in it is the staged file (same paths, sizes
// and digests), so a folder the user made or changed is never moved or removed:
//   - the folders aside all in the backup and every new folder whole in AddOns: the
//     move finished, and the entry is recorded;
//   - otherwise the new folders found whole are moved into the staging folder and
//     removed there (one rename each, so a stop never leaves half a folder), and the
//     folders aside come back from the backup where AddOns has no folder of that
//     name, so AddOns is as it was before the install and the record describes it.
// Each step can itself be stopped and taken up again; the file stays until the last
// step is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "json/json_value.h"

namespace brenmar {

inline constexpr std::string_view kInstallIntentPrefix = "installing-";

// One install whose folders move.
struct InstallIntent {
  InstalledAddon entry;            // as the record will hold it, files as staged
  std::vector<std::string> aside;  // AddOns folders moved into the backup, as spelled on disk
  std::string backup;              // the backup folder's name under backups; empty when none
  friend bool operator==(const InstallIntent&, const InstallIntent&) = default;
};

// The file's document, and the intent read back from one (none when it breaks a rule:
// the entry as the record reader takes it, plain single-part names).
JsonValue install_intent_json(const InstallIntent& intent);
std::optional<InstallIntent> install_intent_from_text(std::string_view text);

// G/.brenmar-ui/installing-<project>.json, replaced whole. The work folder must exist;
// a link on the way gives Link, a failed write WriteFailed.
std::expected<void, FolderError> write_install_intent(const std::filesystem::path& game_folder,
                                                      const InstallIntent& intent, const FileNameRules& rules);

// Removes the file of `project`; a missing one is fine.
void remove_install_intent(const std::filesystem::path& game_folder, std::uint64_t project, FileOps& ops);

// The projects that have a file, in increasing order.
std::vector<std::uint64_t> pending_install_intents(const std::filesystem::path& game_folder);

// Finishes or takes back the install of `project` as above. NothingDone without a file
// (or with one that does not read: it is removed) and when the install was taken
// back, Installed when the entry was recorded; CouldNotWrite {kept false} when a step
// failed, the file then staying for the next try.
AddonWriteResult resolve_install_intent(const std::filesystem::path& game_folder, std::uint64_t project,
                                        const FileNameRules& rules, FileOps& ops);

}  // namespace brenmar
