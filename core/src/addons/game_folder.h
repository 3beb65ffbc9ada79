// A game folder held by one run: opened once, locked, and its folders opened below it.
//
// The single-instance guard covers one desktop session; two accounts that share a game
// folder (a shared Steam library) each run their own program. Two runs writing into
// one game folder at once destroy installed add-ons: one's staging clean-up deletes
// what the other moves in. So every run that writes under a game folder (an install
// run, an uninstall, a take-over, the settling of a stopped install) takes it first:
// an exclusive lock of G/.brenmar-ui/lock (flock) from before its first write to its
// end, a second run waiting for it a bounded time: anyone who can read the folder can
// hold the lock, so a run that waited kLockAttempts pauses of kLockPauseMs gives up
// with "in use", and the player can try again; a run whose program quits meanwhile
// gives up at once, also with "in use". The lock goes with the process however it
// ends, so a killed run never leaves it held. Whatever is under the lock's name that
// is no file (a link, a folder, a FIFO) is kept aside, never followed or removed, and
// a new lock file takes its place. Where the game folder's file system keeps no locks
// (NFS without a lock manager), the lock is a file in the machine's shared lock folder
// (FileOps::shared_lock_folders) named by the game folder's device and inode, which
// every account here reaches; a file planted there that cannot be trusted is passed
// over, never waited on, and where no folder gives a lock the run goes on without
// one, staging in a folder of its own that alone its clean-ups remove
// (addons/work_folder.h). A read-only game folder needs no lock: nothing is written there.
//
// The folders the run writes in (the game folder, Interface/AddOns, the work folder,
// its backups) are opened once, never through a link below the game folder, and every
// check and act below them goes through the open folder: a folder swapped for a link
// after it was opened leads nowhere. Whatever needs the lock takes a GameFolderHandle, so
// holding it is checked by the compiler. Moving a GameFolderHandle keeps its open folders
// where they are.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "files/open_folder.h"

namespace brenmar {

inline constexpr std::string_view kGameFolderLockName = "lock";
inline constexpr int kLockAttempts = 120;
inline constexpr int kLockPauseMs = 250;

class GameFolderHandle {
 public:
  // Takes the game folder at `path` (links to it followed: the player's), waiting
  // while another run holds it; the work folder is made when missing. RootNotFolder
  // when it is no folder; the failures of making the work folder (a link there gives
  // Link), or of the lock file's open; WriteFailed in_use (EBUSY) when another holds
  // the lock for longer than the wait.
  static std::expected<GameFolderHandle, FolderError> take(const std::filesystem::path& path,
                                                           const FileNameRules& rules, FileOps& ops);

  GameFolderHandle(GameFolderHandle&&) noexcept;
  GameFolderHandle& operator=(GameFolderHandle&&) noexcept;
  ~GameFolderHandle();

  const std::filesystem::path& path() const;
  const OpenFolder& root() const;
  bool locked() const;

  // The work folder G/.brenmar-ui; Link for a link there, WriteFailed (read only) when
  // it could not be made.
  std::expected<const OpenFolder*, FolderError> work() const;

  // Interface/AddOns as spelled on disk (ensure_addons_in), made when missing and
  // opened at the first call; the same folder for the run's whole length.
  std::expected<const OpenFolder*, FolderError> addons(const FileNameRules& rules, FileOps& ops);

  // The path addons() was opened at, for the readers that look by path.
  std::expected<std::filesystem::path, FolderError> addons_path(const FileNameRules& rules, FileOps& ops);

  // G/.brenmar-ui/backups, made when missing and opened at the first call.
  std::expected<const OpenFolder*, FolderError> backups(FileOps& ops);

  // G/.brenmar-ui/backups when it is there (none otherwise); nothing made.
  const OpenFolder* backups_if_there();

  // The real folder at `path`, a path below the game folder, opened from the game
  // folder down (child() for each part). Link for a link or a file on the way,
  // WriteFailed for anything else.
  std::expected<OpenFolder, FolderError> open_below(const std::filesystem::path& path) const;

 private:
  struct State;
  explicit GameFolderHandle(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brenmar
