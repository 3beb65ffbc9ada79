#include "addons/work_folder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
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

std::filesystem::path backup_stamp_folder(const std::filesystem::path& backups, std::int64_t now_ms) {
  std::string stamp;
  for (char c : format_rfc3339_utc(now_ms)) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) stamp.push_back(c);
  }
  std::filesystem::path candidate = backups / stamp;
  for (std::uint64_t n = 1; look_no_follow(candidate); ++n) {
    candidate = backups / (stamp + "-" + std::to_string(n));
  }
  return candidate;
}

void prune_backups(const std::filesystem::path& backups, const FileNameRules& rules, FileOps& ops) {
  auto listed = list_folder(backups);
  if (!listed) return;
  std::vector<std::string> names;
  for (const auto& entry : *listed) {
    if (is_real_folder_here(backups / entry.name, rules)) names.push_back(entry.name);
  }
  sort_backup_names(names);  // newest first

  std::map<std::string, int> seen;
  for (const std::string& name : names) {
    const std::filesystem::path backup = backups / name;
    if (auto inside = list_folder(backup)) {
      for (const auto& entry : *inside) {
        const int count = ++seen[utf8_lossy(entry.name)];
        const std::filesystem::path path = backup / entry.name;
        if (count > 2 && is_real_folder_here(path, rules)) (void)ops.remove_tree(path);
      }
    }
    auto left = list_folder(backup);
    if (left && left->empty()) (void)ops.remove_empty_folder(backup);
  }
}

std::expected<void, FolderError> copy_folder_tree(const std::filesystem::path& source,
                                                  const std::filesystem::path& target, const FileNameRules& rules,
                                                  FileOps& ops) {
  if (auto made = ops.make_folder(target); !made) return std::unexpected(folder_write_error(made.error()));
  auto entries = list_folder(source);
  if (!entries) return std::unexpected(folder_write_error(entries.error()));
  for (const auto& entry : *entries) {
    const std::filesystem::path from = source / entry.name;
    auto info = look_no_follow(from);
    if (!info || is_link_entry(*info, rules)) return std::unexpected(FolderError::of(K::Link));
    if (info->type == EntryType::Folder) {
      if (auto copied = copy_folder_tree(from, target / entry.name, rules, ops); !copied) return copied;
      continue;
    }
    if (auto copied = ops.copy_file(from, target / entry.name); !copied) {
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
