// A folder opened once, never through a link, that names are looked up in.
//
// A check and an act on a path each look the path up again, so a folder swapped for a
// link between them leads the act elsewhere. A folder held open stays the folder that
// was checked whatever is renamed meanwhile: every name below it is looked up in it
// (fstatat, openat, mkdirat, unlinkat, renameat2), and a walk goes down by opening
// each child with O_NOFOLLOW. The path it was opened at is kept for messages and for
// the tests' view of the calls; nothing is looked up through it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "files/files.h"
#include "io/unique_fd.h"

namespace brenmar {

class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // The folder at `path`, links followed: a game folder may be reached through one (a
  // game library on another disk), and what is below it is opened with child().
  static std::expected<OpenFolder, int> open(const std::filesystem::path& path);

  // The real folder `name` (one part) inside this one, never through a link.
  std::expected<OpenFolder, int> child(std::string_view name) const;

  // The real folder at `relative` below this one, each part opened as child() does.
  std::expected<OpenFolder, int> beneath(const std::filesystem::path& relative) const;

  // What is at `name` (one part) in this folder, never following a link (fstatat
  // AT_SYMLINK_NOFOLLOW); the errno when nothing can be looked at.
  std::expected<FileInfo, int> look(std::string_view name) const;

  // The regular file `name` (one part) in this folder, opened for reading, never
  // through a link: EINVAL for a link or anything else that is no regular file.
  std::expected<UniqueFd, int> open_file(std::string_view name) const;

  // Whether this folder and `other` are the same folder (device and inode).
  bool same_as(const OpenFolder& other) const;

  // Another descriptor of the same folder, for a listing that reads it from its start.
  std::expected<OpenFolder, int> again() const;

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Told each entry of walk_held_tree: the open folder it is in, the entry as listed and
// looked at there (never followed) and its path from the walk's root ("<root>/.../<name>").
// False stops the walk; a folder it passes is gone down into.
using OnHeldEntry = std::function<bool(const OpenFolder& in, const LookedEntry& entry, const std::string& relative)>;

// Folders below a folder held open go no deeper than this: a walk is bounded.
inline constexpr int kMaxHeldWalkDepth = 64;

// Walks the tree of the open `folder`, whose path from the walk's root is `relative`:
// each folder below is opened from the one above it without following a link, so a
// folder swapped for a link meanwhile is never walked into, and the descriptors held
// are bounded by the depth. Each entry is looked at in its folder (size, time) unless
// `look` is false (then only its kind is known). False when a listing fails, a folder
// cannot be opened, the tree goes deeper than kMaxHeldWalkDepth, or `on_entry` says so.
bool walk_held_tree(const OpenFolder& folder, const std::string& relative, const OnHeldEntry& on_entry,
                    bool look = true);

// The folder at `path` below `root`: `root` opened as open() does and every part
// below it as child() does. EINVAL when `path` is not below `root`.
std::expected<OpenFolder, int> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace brenmar
