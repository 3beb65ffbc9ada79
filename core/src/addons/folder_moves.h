// Moving finished add-on folders into Interface/AddOns, all or nothing.
//
// install_staged_folder moves the folders it replaces into a new backup folder, then
// moves the staged folders in. Every rename refuses to replace anything
// (renameat2 RENAME_NOREPLACE) and is retried: at most 9 attempts, 250 ms apart, the
// pause taken through the FileOps seam. On any failure after the first move, every
// move done is undone, newest first, so AddOns is left as it was; when an undo rename
// fails too, the result is UndoFailed with the kind of the first failure. So is a
// failed flush of AddOns after the last move: the moves stay, not known to be on disk.
//
// Names are compared as the game compares them, ignoring case: a folder to replace is
// found under any spelling (each spelling on disk is moved aside), and a staged folder
// whose name is taken under any spelling gives AlreadyThere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addons/game_folder.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"

namespace brenmar {

inline constexpr int kRenameAttempts = 9;
inline constexpr int kRenamePauseMs = 250;

// A finished folder to move in: the name it gets in AddOns, where it is now, and
// whether flush_staged_tree has flushed it already. A caller that checked the folder
// through descriptors gives the folder it is in (`parent`, renamed from instead of the
// folder opened below the game folder) and the folder as checked (`checked`): what
// arrives in AddOns must be that one, and anything else (a link swapped in after the
// check) is moved out again as a failure.
struct StagedFolder {
  std::string name;
  std::filesystem::path source;
  bool flushed = false;
  const OpenFolder* parent = nullptr;
  const OpenFolder* checked = nullptr;
};

// Flushes every file in the open `folder` and below it, then every folder, deepest
// first (links are not followed), so that a rename that publishes the folder publishes
// whole files without a flush of the whole file system. Each name is looked up in its
// folder and each folder below opened from the one above, so a folder swapped for a
// link meanwhile is never flushed through it. The errno of the first failure; ELOOP
// past kMaxFlushDepth folders.
inline constexpr int kMaxFlushDepth = 64;
std::expected<void, int> flush_staged_tree(const OpenFolder& folder, FileOps& ops);

// One rename that was done: a name in one open folder to a name in another.
struct FolderMove {
  const OpenFolder* from_folder = nullptr;
  std::string from;
  const OpenFolder* to_folder = nullptr;
  std::string to;
};

// Renames `from` to `to`, retried as above. The failure is the last attempt's.
std::expected<void, WriteFailure> rename_with_retry(const OpenFolder& from_folder, std::string_view from,
                                                    const OpenFolder& to_folder, std::string_view to, FileOps& ops);

// Told, right before the first folder moves, the backup folder (empty when nothing
// goes aside) and the AddOns folders that go into it; a failure stops the install with
// nothing moved.
using BeforeFolderMoves = std::function<std::expected<void, FolderError>(const std::filesystem::path& backup,
                                                                         std::span<const std::filesystem::path> aside)>;

// Flushes the staged folders not flushed yet (flush_staged_tree; a failure is
// WriteFailed with nothing moved), moves the folders named in `replace` (those that
// are there) into a new backup folder of G/.brenmar-ui/backups stamped with `now_ms`,
// then each staged folder into AddOns, then prunes the backups. Every rename is one
// name in an open folder to one name in another: AddOns and the backups as the game
// folder holds them open, the staged folders' own folder opened below the game folder
// (a staged folder outside it is refused). Success, or the failure after every move
// was undone. Nothing is moved when a check before the first move fails, or when
// `before_moves` fails (the new backup folder is then removed again).
std::expected<void, FolderError> install_staged_folder(GameFolderHandle& game, const std::vector<StagedFolder>& staged,
                                                       const std::vector<std::string>& replace,
                                                       const FileNameRules& rules, FileOps& ops, std::int64_t now_ms,
                                                       const BeforeFolderMoves& before_moves = {});

// The folder moves of several installs as one step (a group commit): each install is
// checked and its staged folders flushed first (add), one backup folder is made for
// every folder any of them moves aside (make_backup), the caller then writes down what
// is about to move, and each install's folders move (move): its folders aside, then
// its staged folders in, with the same checks and retries as install_staged_folder; a
// failure undoes that install's own moves only, so every install is moved whole or
// not at all. AddOns is flushed once for all of them (finish). The installs given to
// add must not share a folder name, under any spelling.
class GroupMoves {
 public:
  GroupMoves(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops, std::int64_t now_ms);
  GroupMoves(const GroupMoves&) = delete;
  GroupMoves& operator=(const GroupMoves&) = delete;

  // Checks and opens one install's moves and flushes its staged folders not flushed
  // yet: the AddOns folders it moves aside, as spelled on disk, and its number for
  // move. A failure: nothing of it moves, and it is no install of the group.
  std::expected<std::size_t, FolderError> add(const std::vector<StagedFolder>& staged,
                                              const std::vector<std::string>& replace);
  const std::vector<std::string>& aside(std::size_t install) const;

  // The backup folder of G/.brenmar-ui/backups, stamped with `now_ms`, that every
  // folder aside goes into: made on the first call when an install moves one aside;
  // empty when none does.
  std::expected<std::filesystem::path, FolderError> make_backup();
  // The backup made, removed again while it is empty: nothing moved.
  void drop_backup();

  // Moves install `install`'s folders. On a failure its moves done are undone, newest
  // first: the failure, or UndoFailed when an undo failed too (undo_folder_moves).
  std::expected<void, FolderError> move(std::size_t install);

  // Flushes AddOns after the moves (a failure is UndoFailed with its kind: the moves
  // stay, not known to be on disk), tries the backup's flush and prunes the backups.
  std::expected<void, FolderError> finish();

 private:
  struct Install;
  GameFolderHandle& game_;
  const FileNameRules& rules_;
  FileOps& ops_;
  std::int64_t now_ms_;
  const OpenFolder* addons_ = nullptr;
  std::deque<Install> installs_;
  OpenFolder backup_;
};

// Renames each move back, newest first, one attempt each, going on past a failure.
// Gives `failure` when all went back, else UndoFailed: WriteFailed and UndoFailed keep
// their kind and number, AddonsMissing gives missing, Link gives link, anything else
// unknown (all with number 0).
FolderError undo_folder_moves(const std::vector<FolderMove>& moves, const FolderError& failure, FileOps& ops);

}  // namespace brenmar
