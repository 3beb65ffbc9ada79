#include "addons/folder_moves.h"

#include <algorithm>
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
  auto exact = safe_join_name(addons, name, rules);
  if (!exact) return std::unexpected(exact.error());
  auto twins = find_name_twins(addons, name, rules);
  if (!twins) return std::unexpected(twins.error());
  for (const std::string& twin : *twins) {
    if (auto path = safe_join_name(addons, twin, rules); !path) return std::unexpected(path.error());
  }
  return std::move(*twins);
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

FolderError undo_folder_moves(const std::vector<FolderMove>& moves, const FolderError& failure, FileOps& ops) {
  bool all_back = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (!ops.rename_no_replace_in(*it->to_folder, it->to, *it->from_folder, it->from)) all_back = false;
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

std::expected<void, FolderError> install_staged_folder(GameFolderHandle& game, const std::vector<StagedFolder>& staged,
                                                       const std::vector<std::string>& replace,
                                                       const FileNameRules& rules, FileOps& ops, std::int64_t now_ms,
                                                       const BeforeFolderMoves& before_moves) {
  auto opened_addons = game.addons(rules, ops);
  if (!opened_addons) return std::unexpected(opened_addons.error());
  const OpenFolder& addons = **opened_addons;

  std::vector<std::string> aside;
  for (const std::string& name : replace) {
    auto names = spellings_of(addons.path(), name, rules);
    if (!names) return std::unexpected(names.error());
    for (std::string& spelled : *names) {
      if (std::find(aside.begin(), aside.end(), spelled) == aside.end()) aside.push_back(std::move(spelled));
    }
  }

  // Each staged folder's own folder, opened once; a deque keeps them where they are.
  std::deque<OpenFolder> sources;
  for (const StagedFolder& folder : staged) {
    auto parent = game.open_below(folder.source.parent_path());
    if (!parent) return std::unexpected(parent.error());
    sources.push_back(std::move(*parent));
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
  OpenFolder backup;
  std::vector<std::filesystem::path> aside_paths;
  if (!aside.empty()) {
    auto backups = game.backups(ops);
    if (!backups) return std::unexpected(backups.error());
    auto made = make_backup_folder(**backups, now_ms, ops);
    if (!made) return std::unexpected(made.error());
    backup = std::move(*made);
    for (const std::string& name : aside) aside_paths.push_back(addons / name);
  }
  if (before_moves) {
    if (auto told = before_moves(backup.valid() ? backup.path() : std::filesystem::path(), aside_paths); !told) {
      if (backup.valid()) (void)ops.remove_empty_folder_in(**game.backups(ops), backup.path().filename().native());
      return std::unexpected(told.error());
    }
  }
  for (const std::string& name : aside) {
    if (auto renamed = rename_with_retry(addons, name, backup, name, ops); !renamed) {
      return std::unexpected(undo_folder_moves(moves, FolderError::write_failed(renamed.error()), ops));
    }
    moves.push_back({&addons, name, &backup, name});
  }

  for (std::size_t i = 0; i < staged.size(); ++i) {
    const StagedFolder& folder = staged[i];
    if (auto target = safe_join_name(addons.path(), folder.name, rules); !target) {
      return std::unexpected(undo_folder_moves(moves, target.error(), ops));
    }
    auto twins = find_name_twins(addons.path(), folder.name, rules);
    if (!twins) return std::unexpected(undo_folder_moves(moves, twins.error(), ops));
    if (!twins->empty()) return std::unexpected(undo_folder_moves(moves, FolderError::of(K::AlreadyThere), ops));
    const std::string from = folder.source.filename().string();
    if (auto renamed = rename_with_retry(sources[i], from, addons, folder.name, ops); !renamed) {
      return std::unexpected(undo_folder_moves(moves, FolderError::write_failed(renamed.error()), ops));
    }
    moves.push_back({&sources[i], from, &addons, folder.name});
  }

  // Moves not known to be on disk are no finished install: told as moves that could not
  // be undone, so that an intent written before them stays to set them right. The
  // backup's flush is tried only: AddOns is what the game plays with.
  if (auto synced = ops.sync_folder(addons.path()); !synced) {
    return std::unexpected(FolderError::undo_failed(classify_write_error(synced.error())));
  }
  if (backup.valid()) {
    (void)ops.sync_folder(backup.path());
    prune_backups(**game.backups(ops), rules, ops);
  }
  return {};
}

}  // namespace brenmar
