/*
 * Builds paths below a root one part at a time and looks at each existing part before going on, so
 * that a link ends the walk with an error. safe_join_dir does the walk; safe_make_dir and
 * safe_join_name run the path and name rules first and then use it. The two find_name_twins
 * functions list a folder and compare folded names, one by path and one through an open folder.
 */
#include "file_names/safe_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "file_names/relative_path.h"
#include "files/files.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

}  // namespace

bool is_link_entry(const FileInfo& info, const FileNameRules& rules) {
  return info.type == EntryType::Link || rules.is_reparse_point(info);
}

std::expected<std::filesystem::path, FolderError> safe_join_dir(const std::filesystem::path& root,
                                                                std::string_view relative, const FileNameRules& rules) {
  // Callers check the path first; checking again keeps ".." out whatever they did.
  if (auto checked = check_relative_path(relative); !checked) return std::unexpected(checked.error());
  struct stat st {};
  // stat follows links, unlike the looks below. A missing root gives IoText with the system's
  // text; RootNotFolder is for a root that exists as something else.
  if (::stat(root.c_str(), &st) != 0) return std::unexpected(io_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(FolderError::of(K::RootNotFolder));

  const std::vector<std::string_view> parts = split_relative_path(relative);
  std::filesystem::path joined = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    joined /= parts[i];
    auto info = look_no_follow(joined);
    if (!info) {
      if (info.error() != ENOENT) return std::unexpected(io_error_text(info.error()));
      // Nothing can exist below a missing part, so the rest is joined without a look. With "a/b/c"
      // and only "a" on disk, the walk stops at "b" and returns root/a/b/c.
      for (std::size_t k = i + 1; k < parts.size(); ++k) joined /= parts[k];
      return joined;
    }
    if (is_link_entry(*info, rules)) return std::unexpected(FolderError::of(K::Link));
    // The last part may be a file; a caller that needs a folder tests that itself, as
    // safe_make_dir does.
    if (info->type != EntryType::Folder && i + 1 < parts.size()) return std::unexpected(FolderError::of(K::NotAFolder));
  }
  return joined;
}

std::expected<std::filesystem::path, FolderError> safe_make_dir(const std::filesystem::path& root,
                                                                std::string_view relative, const FileNameRules& rules,
                                                                FileOps& ops) {
  auto checked = checked_relative_path(relative, rules);
  if (!checked) return std::unexpected(checked.error());
  auto target = safe_join_dir(root, *checked, rules);
  if (!target) return target;
  auto info = look_no_follow(*target);
  if (info && is_link_entry(*info, rules)) info = look_no_follow(*target);  // a second look
  if (info) {
    if (is_link_entry(*info, rules)) return std::unexpected(FolderError::of(K::Link));
    if (info->type != EntryType::Folder) return std::unexpected(FolderError::of(K::NotAFolder));
    return target;
  }
  // With "a/b" and no "a", safe_join_dir still gives a path, and SystemFileOps fails here with
  // ENOENT, which becomes WriteFailed with the kind Missing.
  if (auto made = ops.make_folder(*target); !made) return std::unexpected(folder_write_error(made.error()));
  return target;
}

std::expected<std::filesystem::path, FolderError> safe_join_name(const std::filesystem::path& folder,
                                                                 std::string_view name, const FileNameRules& rules) {
  auto checked = checked_relative_path(name, rules);
  if (!checked) return std::unexpected(checked.error());
  // A slash is legal for checked_relative_path, so "a/b" can pass it and is refused only here.
  if (checked->find('/') != std::string::npos) return std::unexpected(FolderError::of(K::NotAFolder));
  return safe_join_dir(folder, *checked, rules);
}

std::expected<std::vector<std::string>, FolderError> find_name_twins(const std::filesystem::path& folder,
                                                                     std::string_view name,
                                                                     const FileNameRules& rules) {
  auto entries = list_folder(folder);
  if (!entries) {
    if (entries.error() == ENOENT) return std::vector<std::string>{};
    return std::unexpected(io_error_text(entries.error()));
  }
  // With "Foo" asked for under WindowsFileNameRules, the entries "Bar", "FOO" and "foo" give "FOO"
  // and "foo".
  const std::string folded = rules.fold_name(name);
  std::vector<std::string> twins;
  for (const auto& entry : *entries) {
    if (entry.name == name || rules.fold_name(entry.name) == folded) twins.push_back(entry.name);
  }
  return twins;
}

std::expected<std::vector<std::string>, FolderError> find_name_twins(const OpenFolder& folder, std::string_view name,
                                                                     const FileNameRules& rules) {
  auto again = folder.again();
  if (!again) return std::unexpected(io_error_text(again.error()));
  auto entries = read_open_folder(again->fd(), false);
  // ENOENT is no empty answer here as it is in the path version: the folder is already open, so a
  // failed listing is reported as IoText.
  if (!entries) return std::unexpected(io_error_text(entries.error()));
  // Folder entries come in no set order, and the result promises byte order.
  std::sort(entries->begin(), entries->end(),
            [](const LookedEntry& a, const LookedEntry& b) { return a.name < b.name; });
  const std::string folded = rules.fold_name(name);
  std::vector<std::string> twins;
  for (const LookedEntry& entry : *entries) {
    if (entry.name == name || rules.fold_name(entry.name) == folded) twins.push_back(entry.name);
  }
  return twins;
}

}  // namespace brenmar
