#include "addons/folder_moves.h"

#include <algorithm>

#include "addons/work_folder.h"
#include "file_names/safe_paths.h"
#include "files/files.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

// The AddOns paths of every spelling of `name`, after the name rules and the link
// check of each.
std::expected<std::vector<std::filesystem::path>, FolderError> spellings_of(const std::filesystem::path& addons,
                                                                            const std::string& name,
                                                                            const FileNameRules& rules) {
  auto exact = safe_join_name(addons, name, rules);
  if (!exact) return std::unexpected(exact.error());
  auto twins = find_name_twins(addons, name, rules);
  if (!twins) return std::unexpected(twins.error());
  std::vector<std::filesystem::path> paths;
  for (const std::string& twin : *twins) {
    auto path = safe_join_name(addons, twin, rules);
    if (!path) return std::unexpected(path.error());
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

std::expected<void, int> flush_staged_tree(const std::filesystem::path& folder, FileOps& ops) {
  auto entries = list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const FolderEntry& entry : *entries) {
    if (entry.type == EntryType::File) {
      if (auto synced = ops.sync_file_at(folder / entry.name); !synced) return synced;
    }
  }
  for (const FolderEntry& entry : *entries) {
    if (entry.type != EntryType::Folder) continue;
    if (auto synced = flush_staged_tree(folder / entry.name, ops); !synced) return synced;
  }
  return ops.sync_folder(folder);
}

std::expected<void, WriteFailure> rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                                                    FileOps& ops) {
  int last = 0;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    auto renamed = ops.rename_no_replace(from, to);
    if (renamed) return {};
    last = renamed.error();
    if (attempt < kRenameAttempts) ops.sleep_ms(kRenamePauseMs);
  }
  return std::unexpected(classify_write_error(last));
}

FolderError undo_folder_moves(const std::vector<FolderMove>& moves, const FolderError& failure, FileOps& ops) {
  bool all_back = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (!ops.rename_no_replace(it->to, it->from)) all_back = false;
  }
  if (all_back) return failure;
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

std::expected<void, FolderError> install_staged_folder(const std::filesystem::path& game_folder,
                                                       const std::vector<StagedFolder>& staged,
                                                       const std::vector<std::string>& replace,
                                                       const FileNameRules& rules, FileOps& ops, std::int64_t now_ms,
                                                       const BeforeFolderMoves& before_moves) {
  auto addons = ensure_addons_folder(game_folder, rules, ops);
  if (!addons) return std::unexpected(addons.error());

  std::vector<std::filesystem::path> aside;
  for (const std::string& name : replace) {
    auto paths = spellings_of(*addons, name, rules);
    if (!paths) return std::unexpected(paths.error());
    for (auto& path : *paths) {
      if (std::find(aside.begin(), aside.end(), path) == aside.end()) aside.push_back(std::move(path));
    }
  }

  // What was written into staging reaches the disk before anything is moved: only
  // the install's own folders are flushed, never the whole file system.
  for (const StagedFolder& folder : staged) {
    if (folder.flushed) continue;
    if (auto synced = flush_staged_tree(folder.source, ops); !synced) {
      return std::unexpected(folder_write_error(synced.error()));
    }
  }

  std::vector<FolderMove> moves;
  std::filesystem::path backup;
  if (!aside.empty()) {
    if (auto work = safe_make_dir(game_folder, kWorkFolder, rules, ops); !work) return std::unexpected(work.error());
    auto backups = safe_make_dir(game_folder, kBackupsPath, rules, ops);
    if (!backups) return std::unexpected(backups.error());
    backup = backup_stamp_folder(*backups, now_ms);
    if (auto made = ops.make_folder(backup); !made) return std::unexpected(folder_write_error(made.error()));
  }
  if (before_moves) {
    if (auto told = before_moves(backup, aside); !told) {
      if (!backup.empty()) (void)ops.remove_empty_folder(backup);
      return std::unexpected(told.error());
    }
  }
  for (const auto& from : aside) {
    FolderMove move{from, backup / from.filename()};
    if (auto renamed = rename_with_retry(move.from, move.to, ops); !renamed) {
      return std::unexpected(undo_folder_moves(moves, FolderError::write_failed(renamed.error()), ops));
    }
    moves.push_back(std::move(move));
  }

  for (const StagedFolder& folder : staged) {
    auto target = safe_join_name(*addons, folder.name, rules);
    if (!target) return std::unexpected(undo_folder_moves(moves, target.error(), ops));
    auto twins = find_name_twins(*addons, folder.name, rules);
    if (!twins) return std::unexpected(undo_folder_moves(moves, twins.error(), ops));
    if (!twins->empty()) return std::unexpected(undo_folder_moves(moves, FolderError::of(K::AlreadyThere), ops));
    if (auto renamed = rename_with_retry(folder.source, *target, ops); !renamed) {
      return std::unexpected(undo_folder_moves(moves, FolderError::write_failed(renamed.error()), ops));
    }
    moves.push_back({folder.source, *target});
  }

  // Moves not known to be on disk are no finished install: told as moves that could not
  // be undone, so that an intent written before them stays to set them right.
  if (auto synced = ops.sync_folder(*addons); !synced) {
    return std::unexpected(FolderError::undo_failed(classify_write_error(synced.error())));
  }
  if (!backup.empty()) {
    if (auto synced = ops.sync_folder(backup); !synced) {
      return std::unexpected(FolderError::undo_failed(classify_write_error(synced.error())));
    }
    prune_backups(backup.parent_path(), rules, ops);
  }
  return {};
}

}  // namespace brenmar
