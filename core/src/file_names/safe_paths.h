// Paths built under a root folder from relative texts, never through a link.
//
// The root itself is looked at following links (a game folder may be reached through
// one); every part below it is looked at without following links, and a link on the
// way is refused with Link. Parts are joined one by one, so the result carries the
// platform's separator. Only safe_make_dir creates anything, and only through the
// FileOps seam.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "files/files.h"
#include "files/open_folder.h"

namespace brenmar {

// Whether an entry, from its metadata read without following links, is a link: a
// symbolic link, or whatever the rules count as a reparse point.
bool is_link_entry(const FileInfo& info, const FileNameRules& rules);

// `root` joined with `relative` (a text that passes check_relative_path). Creates
// nothing. RootNotFolder when the root is not a folder, IoText when a look fails for
// another reason than "not found", Link for a link on the way, NotAFolder for a
// non-folder that is not the last part. At the first part that does not exist the
// rest is appended unchecked.
std::expected<std::filesystem::path, FolderError> safe_join_dir(const std::filesystem::path& root,
                                                                std::string_view relative, const FileNameRules& rules);

// The folder `root`/`relative`, made when missing (one level: its parent must exist).
// The path and name rules run first. An existing link gives Link, an existing
// non-folder NotAFolder, a failed creation WriteFailed.
std::expected<std::filesystem::path, FolderError> safe_make_dir(const std::filesystem::path& root,
                                                                std::string_view relative, const FileNameRules& rules,
                                                                FileOps& ops);

// `folder` joined with one name after the path and name rules; a name holding '/'
// gives NotAFolder. Creates nothing.
std::expected<std::filesystem::path, FolderError> safe_join_name(const std::filesystem::path& folder,
                                                                 std::string_view name, const FileNameRules& rules);

// The entries of `folder` whose names fold (rules.fold_name) to the same text as
// `name`, the exact spelling included, in byte order. Linux tells them apart; the
// game, a Windows program, does not. A missing folder has none; a folder that cannot
// be listed gives IoText.
std::expected<std::vector<std::string>, FolderError> find_name_twins(const std::filesystem::path& folder,
                                                                     std::string_view name, const FileNameRules& rules);

// find_name_twins of the open `folder`, listed through it.
std::expected<std::vector<std::string>, FolderError> find_name_twins(const OpenFolder& folder, std::string_view name,
                                                                     const FileNameRules& rules);

}  // namespace brenmar
