#include "addons/work_folder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

bool is_real_folder_here(const std::filesystem::path& path, const FileNameRules& rules) {
  auto info = look_no_follow(path);
  return info && !is_link_entry(*info, rules) && info->type == EntryType::Folder;
}

// `name` as spelled in `folder`: itself when it is there, else its first case twin,
// else itself. Failures to look keep the name.
std::string spelling_on_disk(const std::filesystem::path& folder, std::string_view name, const FileNameRules& rules) {
  if (look_no_follow(folder / name)) return std::string(name);
  auto twins = find_name_twins(folder, name, rules);
  if (twins && !twins->empty()) return twins->front();
  return std::string(name);
}

// The relative path of Interface/AddOns in the game folder, as spelled on disk.
std::string addons_relative_path(const std::filesystem::path& game_folder, const FileNameRules& rules) {
  const std::string interface = spelling_on_disk(game_folder, "Interface", rules);
  const std::filesystem::path interface_path = game_folder / interface;
  const std::string addons =
      is_real_folder_here(interface_path, rules) ? spelling_on_disk(interface_path, "AddOns", rules) : "AddOns";
  return interface + "/" + addons;
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, FolderError> find_addons_folder(
    const std::filesystem::path& game_folder, const FileNameRules& rules) {
  const std::string relative = addons_relative_path(game_folder, rules);
  auto checked = checked_relative_path(relative, rules);
  if (!checked) return std::unexpected(checked.error());
  auto target = safe_join_dir(game_folder, *checked, rules);
  if (!target) return std::unexpected(target.error());
  auto info = look_no_follow(*target);
  if (info && is_link_entry(*info, rules)) {
    info = look_no_follow(*target);  // a second look
    if (info && is_link_entry(*info, rules)) return std::unexpected(FolderError::of(K::Link));
  }
  if (!info) return std::optional<std::filesystem::path>();
  if (info->type != EntryType::Folder) return std::unexpected(FolderError::of(K::AddonsMissing));
  return std::optional<std::filesystem::path>(*target);
}

std::expected<std::filesystem::path, FolderError> ensure_addons_folder(const std::filesystem::path& game_folder,
                                                                       const FileNameRules& rules, FileOps& ops) {
  auto found = find_addons_folder(game_folder, rules);
  if (!found) return std::unexpected(found.error());
  if (*found) return **found;
  const std::string relative = addons_relative_path(game_folder, rules);
  const std::string interface = relative.substr(0, relative.find('/'));
  if (auto made = safe_make_dir(game_folder, interface, rules, ops); !made) return std::unexpected(made.error());
  auto made = safe_make_dir(game_folder, relative, rules, ops);
  if (!made) {
    if (made.error().kind == K::WriteFailed) return std::unexpected(FolderError::of(K::AddonsMissing));
    return std::unexpected(made.error());
  }
  return *made;
}

namespace {

std::expected<std::filesystem::path, FolderError> staging_folder(const std::filesystem::path& game_folder,
                                                                 const FileNameRules& rules, FileOps& ops, bool fresh) {
  if (auto addons = ensure_addons_folder(game_folder, rules, ops); !addons) return std::unexpected(addons.error());
  if (auto work = safe_make_dir(game_folder, kWorkFolder, rules, ops); !work) return std::unexpected(work.error());
  auto checked = checked_relative_path(kStagingPath, rules);
  if (!checked) return std::unexpected(checked.error());
  auto staging = safe_join_dir(game_folder, *checked, rules);
  if (!staging) return staging;
  if (auto there = look_no_follow(*staging)) {
    if (there->type == EntryType::Folder) {
      if (!fresh) return staging;
      if (auto cleared = clear_staging(game_folder, *staging, ops); !cleared) return std::unexpected(cleared.error());
      if (look_no_follow(*staging)) return staging;
    } else if (auto removed = ops.remove_tree(*staging); !removed) {
      return std::unexpected(folder_write_error(removed.error()));
    }
  }
  if (auto made = ops.make_folder(*staging); !made) return std::unexpected(folder_write_error(made.error()));
  return staging;
}

}  // namespace

std::expected<void, FolderError> clear_staging(const std::filesystem::path& game_folder,
                                               const std::filesystem::path& staging, FileOps& ops) {
  std::vector<std::string> kept;
  for (std::uint64_t project : pending_install_intents(game_folder)) kept.push_back(std::to_string(project));
  const auto removed = [](std::expected<void, int> done) -> std::expected<void, FolderError> {
    if (!done) return std::unexpected(folder_write_error(done.error()));
    return {};
  };
  if (kept.empty()) return removed(ops.remove_tree(staging));
  auto entries = list_folder(staging);
  if (!entries) return std::unexpected(io_error_text(entries.error()));
  std::expected<void, FolderError> result;
  for (const FolderEntry& entry : *entries) {
    const bool pending =
        entry.type == EntryType::Folder && std::find(kept.begin(), kept.end(), entry.name) != kept.end();
    if (pending) continue;
    if (auto gone = removed(ops.remove_tree(staging / entry.name)); !gone && result) result = gone;
  }
  return result;
}

std::expected<std::filesystem::path, FolderError> prepare_staging_folder(const std::filesystem::path& game_folder,
                                                                         const FileNameRules& rules, FileOps& ops) {
  return staging_folder(game_folder, rules, ops, true);
}

std::expected<std::filesystem::path, FolderError> shared_staging_folder(const std::filesystem::path& game_folder,
                                                                        const FileNameRules& rules, FileOps& ops) {
  return staging_folder(game_folder, rules, ops, false);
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

std::expected<std::filesystem::path, FolderError> keep_unread_file(const std::filesystem::path& path, FileOps& ops) {
  constexpr int kNames = 1000;
  const std::filesystem::path folder = path.parent_path();
  for (int n = 1; n <= kNames; ++n) {
    const std::filesystem::path kept = folder / (path.filename().string() + ".unread-" + std::to_string(n));
    auto renamed = ops.rename_no_replace(path, kept);
    if (renamed) {
      (void)ops.sync_folder(folder);
      return kept;
    }
    if (renamed.error() != EEXIST) return std::unexpected(folder_write_error(renamed.error()));
  }
  // Every numbered name is taken (planted, most likely): a random one, so that the
  // file still goes aside and never blocks the folder.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
    const std::filesystem::path kept = folder / (path.filename().string() + ".unread-" + suffix);
    auto renamed = ops.rename_no_replace(path, kept);
    if (renamed) {
      (void)ops.sync_folder(folder);
      return kept;
    }
    if (renamed.error() != EEXIST) return std::unexpected(folder_write_error(renamed.error()));
  }
  return std::unexpected(folder_write_error(EEXIST));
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
