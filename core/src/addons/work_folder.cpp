#include "addons/work_folder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "addons/game_folder.h"
#include "addons/install_intent.h"
#include "file_names/relative_path.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "sort/compare.h"
#include "text/unicode_text.h"
#include "time/time_text.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

bool is_real_folder_info(const FileInfo& info, const FileNameRules& rules) {
  return !is_link_entry(info, rules) && info.type == EntryType::Folder;
}

// `name` as spelled in `folder`: itself when it is there, else its first case twin,
// else itself. Failures to look keep the name.
std::string spelling_on_disk(const OpenFolder& folder, std::string_view name, const FileNameRules& rules) {
  if (folder.look(name)) return std::string(name);
  auto twins = find_name_twins(folder, name, rules);
  if (twins && !twins->empty()) return twins->front();
  return std::string(name);
}

// A look at `name` in `folder` that found a link looks once more: a reparse point the
// rules count as a link may be read as one for a moment.
std::expected<FileInfo, int> look_twice_at_links(const OpenFolder& folder, std::string_view name,
                                                 const FileNameRules& rules) {
  auto info = folder.look(name);
  if (info && is_link_entry(*info, rules)) info = folder.look(name);
  return info;
}

// The real folder `name` in `folder`, opened; Link for a link (or a file swapped in).
std::expected<OpenFolder, FolderError> open_child(const OpenFolder& folder, std::string_view name) {
  auto opened = folder.child(name);
  if (!opened) {
    if (opened.error() == ENOTDIR) return std::unexpected(FolderError::of(K::Link));
    return std::unexpected(folder_write_error(opened.error()));
  }
  return std::move(*opened);
}

// Interface and AddOns as spelled in the open game folder; AddOns as "AddOns" when
// Interface is no real folder.
struct AddonsSpelling {
  std::string interface;
  std::string addons;
};
std::expected<AddonsSpelling, FolderError> addons_spelling(const OpenFolder& root, const FileNameRules& rules) {
  AddonsSpelling spelling{spelling_on_disk(root, "Interface", rules), "AddOns"};
  auto info = root.look(spelling.interface);
  if (info && is_real_folder_info(*info, rules)) {
    if (auto interface = root.child(spelling.interface))
      spelling.addons = spelling_on_disk(*interface, "AddOns", rules);
  }
  auto checked = checked_relative_path(spelling.interface + "/" + spelling.addons, rules);
  if (!checked) return std::unexpected(checked.error());
  return spelling;
}

// The folder `name` in `folder` when it is there: none when missing, Link for a link,
// `not_folder` for anything else that is no folder.
std::expected<std::optional<OpenFolder>, FolderError> existing_folder(const OpenFolder& folder, std::string_view name,
                                                                      const FileNameRules& rules, K not_folder) {
  auto info = look_twice_at_links(folder, name, rules);
  if (!info) {
    if (info.error() == ENOENT) return std::optional<OpenFolder>();
    return std::unexpected(io_error_text(info.error()));
  }
  if (is_link_entry(*info, rules)) return std::unexpected(FolderError::of(K::Link));
  if (info->type != EntryType::Folder) return std::unexpected(FolderError::of(not_folder));
  auto opened = open_child(folder, name);
  if (!opened) return std::unexpected(opened.error());
  return std::optional<OpenFolder>(std::move(*opened));
}

// The folder `name` in `folder`, made when missing; the failures of existing_folder,
// WriteFailed when it cannot be made.
std::expected<OpenFolder, FolderError> made_folder(const OpenFolder& folder, std::string_view name,
                                                   const FileNameRules& rules, FileOps& ops, K not_folder) {
  auto there = existing_folder(folder, name, rules, not_folder);
  if (!there) return std::unexpected(there.error());
  if (*there) return std::move(**there);
  if (auto made = ops.make_folder_in(folder, name); !made && made.error() != EEXIST) {
    return std::unexpected(folder_write_error(made.error()));
  }
  return open_child(folder, name);
}

std::expected<OpenFolder, FolderError> opened_root(const std::filesystem::path& game_folder) {
  auto root = OpenFolder::open(game_folder);
  if (!root) {
    if (root.error() == ENOTDIR) return std::unexpected(FolderError::of(K::RootNotFolder));
    return std::unexpected(io_error_text(root.error()));
  }
  return std::move(*root);
}

}  // namespace

std::expected<std::optional<OpenFolder>, FolderError> find_addons_in(const OpenFolder& game_folder,
                                                                     const FileNameRules& rules) {
  auto spelling = addons_spelling(game_folder, rules);
  if (!spelling) return std::unexpected(spelling.error());
  auto interface = existing_folder(game_folder, spelling->interface, rules, K::NotAFolder);
  if (!interface) return std::unexpected(interface.error());
  if (!*interface) return std::optional<OpenFolder>();
  return existing_folder(**interface, spelling->addons, rules, K::AddonsMissing);
}

std::expected<OpenFolder, FolderError> ensure_addons_in(const OpenFolder& game_folder, const FileNameRules& rules,
                                                        FileOps& ops) {
  auto spelling = addons_spelling(game_folder, rules);
  if (!spelling) return std::unexpected(spelling.error());
  auto interface = made_folder(game_folder, spelling->interface, rules, ops, K::NotAFolder);
  if (!interface) return std::unexpected(interface.error());
  auto addons = made_folder(*interface, spelling->addons, rules, ops, K::AddonsMissing);
  if (!addons && addons.error().kind == K::WriteFailed) return std::unexpected(FolderError::of(K::AddonsMissing));
  return addons;
}

std::expected<std::optional<std::filesystem::path>, FolderError> find_addons_folder(
    const std::filesystem::path& game_folder, const FileNameRules& rules) {
  auto root = opened_root(game_folder);
  if (!root) return std::unexpected(root.error());
  auto found = find_addons_in(*root, rules);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>((*found)->path());
}

std::expected<OpenFolder, FolderError> open_work_folder(const OpenFolder& game_folder, const FileNameRules& rules,
                                                        FileOps& ops) {
  return made_folder(game_folder, kWorkFolder, rules, ops, K::NotAFolder);
}

namespace {

constexpr std::string_view kStaging = "staging";

constexpr std::string_view kRunStagingPrefix = "run-";

// Removes what is in the open `staging` (named `name` in `work`) but the staged copies
// named in `kept`, and `staging` itself from `work` when nothing is kept and it is
// still the folder there. A run's own folder inside the staging folder keeps nothing:
// no stopped install is finished forward from it. Nothing is looked up by path: a
// folder swapped meanwhile leads nowhere else.
std::expected<void, FolderError> clear_open_staging(const OpenFolder& work, std::string_view name,
                                                    const OpenFolder& staging, std::vector<std::string> kept,
                                                    FileOps& ops) {
  const auto removed = [](std::expected<void, int> done) -> std::expected<void, FolderError> {
    if (!done && done.error() != ENOENT) return std::unexpected(folder_write_error(done.error()));
    return {};
  };
  if (name != kStaging) kept.clear();
  if (kept.empty()) {
    // Another run's staging folder under the name is never this run's to remove.
    auto there = work.child(name);
    if (!there || !there->same_as(staging)) return {};
    return removed(ops.remove_tree_in(work, name));
  }
  auto again = staging.again();
  if (!again) return std::unexpected(io_error_text(again.error()));
  auto entries = read_open_folder(again->fd(), false);
  if (!entries) return std::unexpected(io_error_text(entries.error()));
  std::sort(entries->begin(), entries->end(),
            [](const LookedEntry& a, const LookedEntry& b) { return a.name < b.name; });
  std::expected<void, FolderError> result;
  for (const LookedEntry& entry : *entries) {
    const bool pending =
        entry.type == EntryType::Folder && std::find(kept.begin(), kept.end(), entry.name) != kept.end();
    if (pending) continue;
    if (auto gone = removed(ops.remove_tree_in(staging, entry.name)); !gone && result) result = gone;
  }
  return result;
}

std::vector<std::string> kept_in_staging(const std::filesystem::path& game_folder) {
  std::vector<std::string> kept;
  for (std::uint64_t project : pending_install_intents(game_folder)) kept.push_back(std::to_string(project));
  return kept;
}

// The staging folder, opened in the work folder it was made or cleared in: what goes
// into it later goes through it, never through a work folder swapped for a link.
std::expected<OpenFolder, FolderError> staging_folder(const std::filesystem::path& game_folder,
                                                      const FileNameRules& rules, FileOps& ops, bool fresh) {
  auto root = opened_root(game_folder);
  if (!root) return std::unexpected(root.error());
  if (auto addons = ensure_addons_in(*root, rules, ops); !addons) return std::unexpected(addons.error());
  auto work = open_work_folder(*root, rules, ops);
  if (!work) return std::unexpected(work.error());
  auto there = look_twice_at_links(*work, kStaging, rules);
  if (there && is_link_entry(*there, rules)) return std::unexpected(FolderError::of(K::Link));
  if (there && there->type == EntryType::Folder) {
    auto opened = open_child(*work, kStaging);
    if (!opened) return std::unexpected(opened.error());
    if (!fresh) return std::move(*opened);
    const std::vector<std::string> kept = kept_in_staging(game_folder);
    if (auto cleared = clear_open_staging(*work, kStaging, *opened, kept, ops); !cleared) {
      return std::unexpected(cleared.error());
    }
    if (work->look(kStaging)) return std::move(*opened);
  } else if (there) {
    if (auto removed = ops.remove_tree_in(*work, kStaging); !removed) {
      return std::unexpected(folder_write_error(removed.error()));
    }
  } else if (there.error() != ENOENT) {
    return std::unexpected(io_error_text(there.error()));
  }
  if (auto made = ops.make_folder_in(*work, kStaging); !made) return std::unexpected(folder_write_error(made.error()));
  return open_child(*work, kStaging);
}

// A new folder of this run's own in the open staging folder, made there exclusively
// under a name no other run takes (the process id and a random part), opened.
std::expected<OpenFolder, FolderError> make_run_staging(const OpenFolder& staging, FileOps& ops) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
    const std::string name =
        std::string(kRunStagingPrefix) + std::to_string(static_cast<long long>(::getpid())) + "-" + suffix;
    auto made = ops.make_folder_in(staging, name);
    if (!made && made.error() == EEXIST) continue;
    if (!made) return std::unexpected(folder_write_error(made.error()));
    return open_child(staging, name);
  }
  return std::unexpected(folder_write_error(EEXIST));
}

// The staging a run of `game` writes in: the staging folder itself (prepared afresh
// when `fresh`) for a run holding the lock; for a run without one, a new folder of its
// own inside it, the staging folder itself never cleared.
std::expected<OpenFolder, FolderError> run_staging_folder(const GameFolderHandle& game, const FileNameRules& rules,
                                                          FileOps& ops, bool fresh) {
  if (game.locked()) return staging_folder(game.path(), rules, ops, fresh);
  auto staging = staging_folder(game.path(), rules, ops, false);
  if (!staging) return std::unexpected(staging.error());
  return make_run_staging(*staging, ops);
}

}  // namespace

std::expected<void, FolderError> clear_staging(const OpenFolder& work, std::string_view name, const OpenFolder& staging,
                                               const std::filesystem::path& game_folder, FileOps& ops) {
  return clear_open_staging(work, name, staging, kept_in_staging(game_folder), ops);
}

std::expected<void, FolderError> clear_staging(const std::filesystem::path& game_folder,
                                               const std::filesystem::path& staging, FileOps& ops) {
  auto work = open_folder_below(game_folder, staging.parent_path());
  if (!work) return std::unexpected(io_error_text(work.error()));
  auto opened = work->child(staging.filename().native());
  if (!opened) {
    if (opened.error() == ENOENT) return {};
    return std::unexpected(folder_write_error(opened.error()));
  }
  return clear_open_staging(*work, staging.filename().native(), *opened, kept_in_staging(game_folder), ops);
}

std::expected<std::filesystem::path, FolderError> prepare_staging_folder(const std::filesystem::path& game_folder,
                                                                         const FileNameRules& rules, FileOps& ops) {
  auto staging = staging_folder(game_folder, rules, ops, true);
  if (!staging) return std::unexpected(staging.error());
  return staging->path();
}

std::expected<OpenFolder, FolderError> prepare_open_staging(const std::filesystem::path& game_folder,
                                                            const FileNameRules& rules, FileOps& ops) {
  return staging_folder(game_folder, rules, ops, true);
}

std::expected<OpenFolder, FolderError> shared_staging_folder(const std::filesystem::path& game_folder,
                                                             const FileNameRules& rules, FileOps& ops) {
  return staging_folder(game_folder, rules, ops, false);
}

std::expected<OpenFolder, FolderError> prepare_open_staging(const GameFolderHandle& game, const FileNameRules& rules,
                                                            FileOps& ops) {
  return run_staging_folder(game, rules, ops, true);
}

std::expected<OpenFolder, FolderError> shared_staging_folder(const GameFolderHandle& game, const FileNameRules& rules,
                                                             FileOps& ops) {
  return run_staging_folder(game, rules, ops, false);
}

std::filesystem::path backups_folder(const std::filesystem::path& game_folder) {
  return game_folder / kWorkFolder / "backups";
}

std::expected<OpenFolder, FolderError> make_backup_folder(const OpenFolder& backups, std::int64_t now_ms,
                                                          FileOps& ops) {
  std::string stamp;
  for (char c : format_rfc3339_utc(now_ms)) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) stamp.push_back(c);
  }
  std::string name = stamp;
  for (std::uint64_t n = 1;; ++n) {
    auto made = ops.make_folder_in(backups, name);
    if (made) break;
    if (made.error() != EEXIST) return std::unexpected(folder_write_error(made.error()));
    name = stamp + "-" + std::to_string(n);
  }
  auto opened = backups.child(name);
  if (!opened) return std::unexpected(folder_write_error(opened.error()));
  return std::move(*opened);
}

namespace {

// The entries of an open folder, read from its start, sorted by name bytes.
std::optional<std::vector<LookedEntry>> entries_of(const OpenFolder& folder) {
  auto again = folder.again();
  if (!again) return std::nullopt;
  auto read = read_open_folder(again->fd(), true);
  if (!read) return std::nullopt;
  std::sort(read->begin(), read->end(), [](const LookedEntry& a, const LookedEntry& b) { return a.name < b.name; });
  return std::move(*read);
}

bool is_real_folder_entry(const LookedEntry& entry, const FileNameRules& rules) {
  if (!entry.looked || entry.type != EntryType::Folder) return false;
  return !is_link_entry(FileInfo{entry.type, entry.size, entry.modified_ms}, rules);
}

}  // namespace

void prune_backups(const OpenFolder& backups, const FileNameRules& rules, FileOps& ops) {
  auto listed = entries_of(backups);
  if (!listed) return;
  std::vector<std::string> names;
  for (const LookedEntry& entry : *listed) {
    if (is_real_folder_entry(entry, rules)) names.push_back(entry.name);
  }
  sort_backup_names(names);  // newest first

  std::map<std::string, int> seen;
  for (const std::string& name : names) {
    auto backup = backups.child(name);
    if (!backup) continue;
    if (auto inside = entries_of(*backup)) {
      for (const LookedEntry& entry : *inside) {
        const int count = ++seen[utf8_lossy(entry.name)];
        if (count > 2 && is_real_folder_entry(entry, rules)) (void)ops.remove_tree_in(*backup, entry.name);
      }
    }
    auto left = entries_of(*backup);
    if (left && left->empty()) (void)ops.remove_empty_folder_in(backups, name);
  }
}

std::expected<void, FolderError> copy_folder_tree(const OpenFolder& source, const OpenFolder& into,
                                                  std::string_view name, const FileNameRules& rules, FileOps& ops) {
  if (auto made = ops.make_folder_in(into, name); !made) return std::unexpected(folder_write_error(made.error()));
  auto target = into.child(name);
  if (!target) return std::unexpected(folder_write_error(target.error()));
  auto entries = entries_of(source);
  if (!entries) return std::unexpected(folder_write_error(EIO));
  for (const LookedEntry& entry : *entries) {
    if (!entry.looked || is_link_entry(FileInfo{entry.type, entry.size, entry.modified_ms}, rules)) {
      return std::unexpected(FolderError::of(K::Link));
    }
    if (entry.type == EntryType::Folder) {
      auto child = source.child(entry.name);
      if (!child) return std::unexpected(FolderError::of(K::Link));
      if (auto copied = copy_folder_tree(*child, *target, entry.name, rules, ops); !copied) return copied;
      continue;
    }
    if (auto copied = ops.copy_file_in(source, entry.name, *target, entry.name); !copied) {
      return std::unexpected(folder_write_error(copied.error()));
    }
  }
  return {};
}

namespace {

// Renames `name` aside by `rename` (false for a taken name, the failure otherwise) to
// the first free ".unread-N" name, else a random one; the name it went to.
std::expected<std::string, FolderError> keep_aside_by(
    std::string_view name, const std::function<std::expected<void, int>(const std::string&)>& rename) {
  constexpr int kNames = 1000;
  const auto tried = [&](const std::string& kept) -> std::expected<bool, FolderError> {
    auto renamed = rename(kept);
    if (renamed) return true;
    if (renamed.error() != EEXIST) return std::unexpected(folder_write_error(renamed.error()));
    return false;
  };
  for (int n = 1; n <= kNames; ++n) {
    const std::string kept = std::string(name) + ".unread-" + std::to_string(n);
    auto done = tried(kept);
    if (!done) return std::unexpected(done.error());
    if (*done) return kept;
  }
  // Every numbered name is taken (planted, most likely): a random one, so that the
  // file still goes aside and never blocks the folder.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
    const std::string kept = std::string(name) + ".unread-" + suffix;
    auto done = tried(kept);
    if (!done) return std::unexpected(done.error());
    if (*done) return kept;
  }
  return std::unexpected(folder_write_error(EEXIST));
}

}  // namespace

std::expected<std::filesystem::path, FolderError> keep_unread_file(const std::filesystem::path& path, FileOps& ops) {
  const std::filesystem::path folder = path.parent_path();
  auto kept = keep_aside_by(path.filename().string(),
                            [&](const std::string& to) { return ops.rename_no_replace(path, folder / to); });
  if (!kept) return std::unexpected(kept.error());
  (void)ops.sync_folder(folder);
  return folder / *kept;
}

std::expected<std::string, FolderError> keep_unread_file_in(const OpenFolder& folder, std::string_view name,
                                                            FileOps& ops) {
  auto kept =
      keep_aside_by(name, [&](const std::string& to) { return ops.rename_no_replace_in(folder, name, folder, to); });
  if (!kept) return std::unexpected(kept.error());
  (void)ops.sync_open_folder(folder);
  return kept;
}

bool folder_is_writable(const std::filesystem::path& folder, FileOps& ops) {
  const std::filesystem::path probe = folder / kWritableProbeName;
  // Unlinking first takes away a planted link or an old probe without following it;
  // the exclusive create then cannot open anything that was there.
  (void)ops.remove_file(probe);
  bool created = false;
  if (auto fd = ops.create_file(probe, CreateMode::Exclusive)) {
    created = true;
    (void)ops.close_file(std::move(*fd));
  }
  if (created) (void)ops.remove_file(probe);
  return created;
}

bool can_update_in_place(FileOps& ops) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
  const std::filesystem::path executable(std::string(buffer.data(), static_cast<std::size_t>(n)));
  if (!executable.has_parent_path()) return false;
  return folder_is_writable(executable.parent_path(), ops);
}

std::strong_ordering compare_backup_order(std::string_view a, std::string_view b) {
  return compare_numbered_name(b, a);
}

void sort_backup_names(std::vector<std::string>& names) {
  stable_sort_by(names, [](const std::string& a, const std::string& b) { return compare_backup_order(a, b); });
}

}  // namespace brenmar
