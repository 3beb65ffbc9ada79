// The files of installed add-on folders, and whether an add-on changed since it was
// installed.
//
// A walk lists every file below a set of folders and sorts the result by the bytes of
// the relative paths, so the list is the same whatever order the file system lists
// entries in; the installed record stores file lists in exactly this order. A walk
// refuses what it cannot vouch for: a link or junction anywhere, a name that is not
// UTF-8, an entry that is neither file nor folder, a time before 1970, any failure to
// look. Files are hashed a chunk at a time, so their size costs no memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "addons/installed_file.h"
#include "files/files.h"
#include "files/open_folder.h"

namespace brenmar {

// One file found by a walk.
struct FolderWalkEntry {
  std::string relative_path;  // the top folder name, then sub-folders and file name, joined by "/"
  std::filesystem::path full_path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // last write, milliseconds since 1970 UTC
  friend bool operator==(const FolderWalkEntry&, const FolderWalkEntry&) = default;
};

// The files of root/name for every name, in byte order of their relative paths; none
// when a name is not a single plain part, root/name is not a real folder, or the walk
// meets anything it refuses.
std::optional<std::vector<FolderWalkEntry>> walk_folder_files(const std::filesystem::path& root,
                                                              std::span<const std::string> names);

enum class LocalChanges {
  NotPresent,  // none of the recorded folders is in AddOns
  Untouched,
  Changed,
};

// Compares the recorded folders in AddOns with their recorded files: the same paths in
// the same order with the same sizes, and the same SHA-256. The quick check (not
// thorough) trusts a file whose modified time is unchanged; the thorough one hashes
// every file. A failed walk or read counts as Changed.
LocalChanges check_local_changes(const std::filesystem::path& addons_folder, std::span<const std::string> folders,
                                 std::span<const InstalledFile> files, bool thorough);

// Where a walk may take the entries of a top folder root/name instead of listing it
// again: that folder as read through one descriptor in the same view (the facts of
// the view keep them, AddonFolderFacts::take_listing), or none.
using ListingsRead = std::function<std::optional<LookedFolder>(const std::string& name)>;

// The same check, each top folder's entries taken from `listed` where it has them.
LocalChanges check_local_changes(const std::filesystem::path& addons_folder, std::span<const std::string> folders,
                                 std::span<const InstalledFile> files, bool thorough, const ListingsRead& listed);

// Walks the open `folder` (at `relative`) as walk_held_tree does, telling `on_file` each
// file. False on what a walk refuses (a link, a name that is not UTF-8, an entry that is
// neither file nor folder or cannot be looked at, a time before 1970), or when `on_file`
// says so.
bool walk_held_files(const OpenFolder& folder, const std::string& relative, const OnHeldEntry& on_file);

// The SHA-256 text of the regular file `name` in the open folder `in`, never through a
// link; none when it cannot be read.
std::optional<std::string> sha256_file_in(const OpenFolder& in, const std::string& name);

// The SHA-256 text of a regular file (never through a link), read a chunk at a time;
// none when it cannot be read.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& path);

// The SHA-256 text of what the open file `fd` holds from where it stands to its end; none
// when a read fails.
std::optional<std::string> sha256_fd_hex(int fd);

}  // namespace brenmar
