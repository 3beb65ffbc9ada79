/*
 * Replaces folders in AddOns by renames that can be taken back. In GroupMoves, add finds the
 * folders to set aside and flushes the staged ones, make_backup makes the one backup the installs
 * share, move does the renames of one install, and finish flushes AddOns and prunes backups. The
 * order is needed: move uses what add opened, and fails without a backup when something must go
 * aside. A failed move takes back only its own renames, so installs moved earlier stay in place.
 */
#include "addons/folder_moves.h"

#include <algorithm>
#include <cerrno>
#include <deque>

#include "addons/work_folder.h"
#include "file_names/safe_paths.h"
#include "files/files.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

// Every spelling of `name` in AddOns, after the name rules and the link check of each.
std::expected<std::vector<std::string>, FolderError> spellings_of(const std::filesystem::path& addons,
                                                                  const std::string& name, const FileNameRules& rules) {
  // Used only for its checks: a name with no folder on disk has no twins, so the loop alone would
  // let a forbidden name through.
  auto exact = safe_join_name(addons, name, rules);
  if (!exact) return std::unexpected(exact.error());
  auto twins = find_name_twins(addons, name, rules);
  if (!twins) return std::unexpected(twins.error());
  for (const std::string& twin : *twins) {
    if (auto path = safe_join_name(addons, twin, rules); !path) return std::unexpected(path.error());
  }
  return std::move(*twins);
}

// Works from the leaves up: files, then subfolders, then the folder itself, so a folder is flushed
// only after what it holds. Entries that are neither files nor folders are passed over.
std::expected<void, int> flush_open_tree(const OpenFolder& folder, FileOps& ops, int depth) {
  if (depth > kMaxFlushDepth) return std::unexpected(ELOOP);
  auto listing = folder.again();
  if (!listing) return std::unexpected(listing.error());
  auto entries = read_open_folder(listing->fd(), true);
  if (!entries) return std::unexpected(entries.error());
  for (const LookedEntry& entry : *entries) {
    if (entry.type == EntryType::File) {
      if (auto synced = ops.sync_file_in(folder, entry.name); !synced) return synced;
    }
  }
  for (const LookedEntry& entry : *entries) {
    if (entry.type != EntryType::Folder) continue;
    auto below = folder.child(entry.name);
    if (!below) return std::unexpected(below.error());
    if (auto synced = flush_open_tree(*below, ops, depth + 1); !synced) return synced;
  }
  return ops.sync_open_folder(folder);
}

}  // namespace

std::expected<void, int> flush_staged_tree(const OpenFolder& folder, FileOps& ops) {
  return flush_open_tree(folder, ops, 0);
}

// Retries whatever the error is and reports only the last one. The pause comes between tries, so
// three attempts would wait twice.
std::expected<void, WriteFailure> rename_with_retry(const OpenFolder& from_folder, std::string_view from,
                                                    const OpenFolder& to_folder, std::string_view to, FileOps& ops) {
  int last = 0;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    auto renamed = ops.rename_no_replace_in(from_folder, from, to_folder, to);
    if (renamed) return {};
    last = renamed.error();
    if (attempt < kRenameAttempts) ops.sleep_ms(kRenamePauseMs);
  }
  return std::unexpected(classify_write_error(last));
}

// Goes backwards because the renames never replace: a new folder must give up its name in AddOns
// before the old one can return to it. A failed step does not stop the rest, so as much as
// possible goes back.
FolderError undo_folder_moves(const std::vector<FolderMove>& moves, const FolderError& failure, FileOps& ops) {
  bool all_back = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (!ops.rename_no_replace_in(*it->to_folder, it->to, *it->from_folder, it->from)) all_back = false;
  }
  if (all_back) return failure;
  // The kind becomes UndoFailed, so the cause is carried along as a write failure; kinds without a
  // matching one become Unknown with code 0.
  switch (failure.kind) {
    case K::WriteFailed:
    case K::UndoFailed:
      return FolderError::undo_failed(failure.failure);
    case K::AddonsMissing:
      return FolderError::undo_failed({WriteFailureKind::Missing, 0});
    case K::Link:
      return FolderError::undo_failed({WriteFailureKind::Link, 0});
    default:
      return FolderError::undo_failed({WriteFailureKind::Unknown, 0});
  }
}

struct GroupMoves::Install {
  std::vector<StagedFolder> staged;
  std::vector<std::string> aside;
  std::deque<OpenFolder> sources;  // each staged folder's own folder, opened once
};

GroupMoves::GroupMoves(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops, std::int64_t now_ms)
    : game_(game), rules_(rules), ops_(ops), now_ms_(now_ms) {}

std::expected<std::size_t, FolderError> GroupMoves::add(const std::vector<StagedFolder>& staged,
                                                        const std::vector<std::string>& replace) {
  if (addons_ == nullptr) {
    auto opened = game_.addons(rules_, ops_);
    if (!opened) return std::unexpected(opened.error());
    addons_ = *opened;
  }
  Install install{staged, {}, {}};
  for (const std::string& name : replace) {
    auto names = spellings_of(addons_->path(), name, rules_);
    if (!names) return std::unexpected(names.error());
    for (std::string& spelled : *names) {
      // Two names in `replace` can lead to the same folder, for example "Foo" and "foo". Listed
      // twice, its second rename would find nothing and undo the install.
      if (std::find(install.aside.begin(), install.aside.end(), spelled) == install.aside.end()) {
        install.aside.push_back(std::move(spelled));
      }
    }
  }
  for (const StagedFolder& folder : staged) {
    if (folder.parent != nullptr) {
      auto again = folder.parent->again();
      if (!again) return std::unexpected(folder_write_error(again.error()));
      install.sources.push_back(std::move(*again));
      continue;
    }
    auto parent = game_.open_below(folder.source.parent_path());
    if (!parent) return std::unexpected(parent.error());
    install.sources.push_back(std::move(*parent));
  }
  // What was written into staging reaches the disk before anything is moved: only
  // the install's own folders are flushed, never the whole file system.
  // Through the folders opened above: a staged folder swapped for a link is not flushed.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    const StagedFolder& folder = staged[i];
    if (folder.flushed) continue;
    // EINVAL is only a placeholder: `opened` is filled and read just when the folder has no
    // `checked` handle.
    std::expected<OpenFolder, int> opened = std::unexpected(EINVAL);
    if (folder.checked == nullptr) opened = install.sources[i].child(folder.source.filename().string());
    if (folder.checked == nullptr && !opened) {
      return std::unexpected(opened.error() == ENOTDIR ? FolderError::of(K::Link) : folder_write_error(opened.error()));
    }
    const OpenFolder& flushed = folder.checked != nullptr ? *folder.checked : *opened;
    if (auto synced = flush_staged_tree(flushed, ops_); !synced) {
      return std::unexpected(folder_write_error(synced.error()));
    }
  }
  // Stored last, so an add that failed above leaves no install behind.
  installs_.push_back(std::move(install));
  return installs_.size() - 1;
}

const std::vector<std::string>& GroupMoves::aside(std::size_t install) const {
  return installs_[install].aside;
}

std::expected<std::filesystem::path, FolderError> GroupMoves::make_backup() {
  // One backup serves the whole group, so a second call returns the same path. An empty path means
  // nothing is to be set aside; if a later add changes that, this must be called again before
  // move.
  if (backup_.valid()) return backup_.path();
  const bool any_aside =
      std::any_of(installs_.begin(), installs_.end(), [](const Install& install) { return !install.aside.empty(); });
  if (!any_aside) return std::filesystem::path();
  auto backups = game_.backups(ops_);
  if (!backups) return std::unexpected(backups.error());
  auto made = make_backup_folder(**backups, now_ms_, ops_);
  if (!made) return std::unexpected(made.error());
  backup_ = std::move(*made);
  return backup_.path();
}

// Asks for the removal of an empty folder only, so it belongs before the moves. Clearing the
// handle makes finish skip the pruning.
void GroupMoves::drop_backup() {
  if (!backup_.valid()) return;
  if (auto backups = game_.backups(ops_)) {
    (void)ops_.remove_empty_folder_in(**backups, backup_.path().filename().native());
  }
  backup_ = OpenFolder();
}

std::expected<void, FolderError> GroupMoves::move(std::size_t index) {
  Install& install = installs_[index];
  const OpenFolder& addons = *addons_;
  std::vector<FolderMove> moves;
  if (!install.aside.empty() && !backup_.valid()) {
    return std::unexpected(FolderError::write_failed({WriteFailureKind::Unknown, 0}));
  }
  for (const std::string& name : install.aside) {
    if (auto renamed = rename_with_retry(addons, name, backup_, name, ops_); !renamed) {
      return std::unexpected(undo_folder_moves(moves, FolderError::write_failed(renamed.error()), ops_));
    }
    moves.push_back({&addons, name, &backup_, name});
  }
  for (std::size_t i = 0; i < install.staged.size(); ++i) {
    const StagedFolder& folder = install.staged[i];
    if (auto target = safe_join_name(addons.path(), folder.name, rules_); !target) {
      return std::unexpected(undo_folder_moves(moves, target.error(), ops_));
    }
    // Looked up after the old folders have left: with "foo" on disk and "Foo" in `replace`, "foo"
    // is in the backup by now and "Foo" can come in. A spelling still present was not set aside,
    // so the install is undone.
    auto twins = find_name_twins(addons.path(), folder.name, rules_);
    if (!twins) return std::unexpected(undo_folder_moves(moves, twins.error(), ops_));
    if (!twins->empty()) return std::unexpected(undo_folder_moves(moves, FolderError::of(K::AlreadyThere), ops_));
    const std::string from = folder.source.filename().string();
    if (auto renamed = rename_with_retry(install.sources[i], from, addons, folder.name, ops_); !renamed) {
      return std::unexpected(undo_folder_moves(moves, FolderError::write_failed(renamed.error()), ops_));
    }
    moves.push_back({&install.sources[i], from, &addons, folder.name});
    // A rename goes by name, so the folder that arrived is compared with the one opened earlier.
    // The move is recorded before this test so that the undo takes a wrong folder out again.
    if (folder.checked != nullptr) {
      auto arrived = addons.child(folder.name);
      if (!arrived || !arrived->same_as(*folder.checked)) {
        return std::unexpected(undo_folder_moves(moves, FolderError::of(K::Link), ops_));
      }
    }
  }
  return {};
}

std::expected<void, FolderError> GroupMoves::finish() {
  // Moves not known to be on disk are no finished install: told as moves that could not
  // be undone, so that an intent written before them stays to set them right. The
  // backup's flush is tried only: AddOns is what the game plays with.
  if (addons_ != nullptr) {
    if (auto synced = ops_.sync_open_folder(*addons_); !synced) {
      return std::unexpected(FolderError::undo_failed(classify_write_error(synced.error())));
    }
  }
  if (backup_.valid()) {
    (void)ops_.sync_open_folder(backup_);
    // Pruning waits until AddOns is known to be on disk.
    if (auto backups = game_.backups(ops_)) prune_backups(**backups, rules_, ops_);
  }
  return {};
}

std::expected<void, FolderError> install_staged_folder(GameFolderHandle& game, const std::vector<StagedFolder>& staged,
                                                       const std::vector<std::string>& replace,
                                                       const FileNameRules& rules, FileOps& ops, std::int64_t now_ms,
                                                       const BeforeFolderMoves& before_moves) {
  GroupMoves group(game, rules, ops, now_ms);
  auto install = group.add(staged, replace);
  if (!install) return std::unexpected(install.error());
  auto backup = group.make_backup();
  if (!backup) return std::unexpected(backup.error());
  // The caller gets the backup's path and the old folders' paths while nothing has moved yet. If
  // it answers with an error, the backup is still empty and can be dropped.
  if (before_moves) {
    std::vector<std::filesystem::path> aside_paths;
    for (const std::string& name : group.aside(*install)) aside_paths.push_back(*game.addons_path(rules, ops) / name);
    if (auto told = before_moves(*backup, aside_paths); !told) {
      group.drop_backup();
      return std::unexpected(told.error());
    }
  }
  if (auto moved = group.move(*install); !moved) return std::unexpected(moved.error());
  return group.finish();
}

}  // namespace brenmar
