// One program at a time in a game folder.
//
// The single-instance guard covers one desktop session; two accounts that share a game
// folder (a shared Steam library) each run their own program. Two runs writing into
// one game folder at once destroy installed add-ons: one's staging clean-up deletes
// what the other moves in. So every run that writes under a game folder (an install
// run, an uninstall, a take-over, the settling of a stopped install) holds an
// exclusive lock of G/.brenmar-ui/lock (flock) from before its first write to its
// end, and a second run waits for it. The lock goes with the process however it
// ends, so a killed run never leaves it held. Where nothing can be written (a
// read-only game folder) or the file system keeps no locks, no lock is needed or to
// be had, and the run goes on without one.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "io/unique_fd.h"

namespace brenmar {

inline constexpr std::string_view kGameFolderLockName = "lock";

// Held while it lives; movable.
class GameFolderLock {
 public:
  GameFolderLock() = default;
  explicit GameFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// Takes the lock of the game folder, waiting while another run holds it; the work
// folder is made when missing. The failures of making it (a link there gives Link),
// or of the lock file's open.
std::expected<GameFolderLock, FolderError> lock_game_folder(const std::filesystem::path& game_folder,
                                                            const FileNameRules& rules, FileOps& ops);

}  // namespace brenmar
