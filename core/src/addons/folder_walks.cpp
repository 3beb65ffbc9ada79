#include "addons/folder_walks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "files/file_ops.h"
#include "files/files.h"
#include "hash/sha256.h"
#include "json/json_reader.h"
#include "sort/compare.h"

namespace brenmar {

namespace {

bool is_plain_part(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// One file found by a walk: where its path below the walk's root stands in the walk's
// `paths`, its size and time.
struct WalkedFile {
  std::size_t at = 0;
  std::size_t length = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

// The files a walk found, their paths kept end to end in one text.
struct Walk {
  std::string paths;
  std::vector<WalkedFile> files;

  std::string_view relative(const WalkedFile& file) const {
    return std::string_view(paths).substr(file.at, file.length);
  }
};

bool walk_open_folder(UniqueFd fd, const std::string& relative, Walk& walk);

// The entries of one folder (`relative` below the root) into the walk, going down into
// each of its folders relative to the folder open at `fd` (needed only when it holds
// one). Each sub-folder is opened relative to it without following a link, so a link
// swapped in for a folder fails its open. False when anything is refused.
bool walk_entries(const std::vector<LookedEntry>& entries, int fd, const std::string& relative, Walk& walk) {
  if (walk.files.empty()) {
    // Room for the first folder's files; the rest grow as they come.
    walk.files.reserve(entries.size());
    walk.paths.reserve(entries.size() * (relative.size() + 16));
  }
  std::vector<const LookedEntry*> folders;
  for (const LookedEntry& e : entries) {
    if (!e.looked || !is_valid_utf8(e.name)) return false;
    if (e.type == EntryType::Folder) {
      folders.push_back(&e);
    } else if (e.type == EntryType::File && e.modified_ms >= 0) {
      const std::size_t at = walk.paths.size();
      walk.paths += relative;
      walk.paths += '/';
      walk.paths += e.name;
      walk.files.push_back({at, walk.paths.size() - at, e.size, e.modified_ms});
    } else {
      return false;  // a link, a FIFO or device, or a time before 1970
    }
  }
  for (const LookedEntry* folder : folders) {
    auto inner = open_real_folder(fd, folder->name.c_str());
    if (!inner || !walk_open_folder(std::move(*inner), relative + "/" + folder->name, walk)) return false;
  }
  return true;
}

// Lists the folder open at `fd` (`relative` below the root), each entry looked at once
// relative to it without following a link, and walks its entries.
bool walk_open_folder(UniqueFd fd, const std::string& relative, Walk& walk) {
  const auto entries = read_open_folder(fd.get(), true);
  return entries.has_value() && walk_entries(*entries, fd.get(), relative, walk);
}

// The files below root/`name`, from `listed` when it is given (its entries as read
// through one descriptor of that folder moments ago), else listed here.
bool walk_top_folder(const std::filesystem::path& root, const std::string& name, std::optional<LookedFolder> listed,
                     Walk& walk) {
  const bool goes_down =
      listed.has_value() && std::any_of(listed->entries.begin(), listed->entries.end(),
                                        [](const LookedEntry& e) { return e.type == EntryType::Folder; });
  if (listed.has_value() && !goes_down) return walk_entries(listed->entries, -1, name, walk);
  auto fd = open_real_folder(AT_FDCWD, (root / name).c_str());
  if (!fd) return false;
  if (listed.has_value()) {
    // The listing serves only while the folder is still the one listed.
    struct stat st {};
    if (::fstat(fd->get(), &st) == 0 && st.st_dev == listed->device && st.st_ino == listed->inode &&
        listed->inode != 0) {
      return walk_entries(listed->entries, fd->get(), name, walk);
    }
  }
  return walk_open_folder(std::move(*fd), name, walk);
}

// The files below root/name for every name, in byte order of their relative paths;
// none as walk_folder_files says.
std::optional<Walk> walk_files(const std::filesystem::path& root, std::span<const std::string> names,
                               const ListingsRead& listed) {
  Walk walk;
  for (const std::string& name : names) {
    if (!is_plain_part(name)) return std::nullopt;
    if (!walk_top_folder(root, name, listed ? listed(name) : std::nullopt, walk)) return std::nullopt;
  }
  std::stable_sort(walk.files.begin(), walk.files.end(), [&](const WalkedFile& a, const WalkedFile& b) {
    return compare_text(walk.relative(a), walk.relative(b)) < 0;
  });
  return walk;
}

}  // namespace

std::optional<std::vector<FolderWalkEntry>> walk_folder_files(const std::filesystem::path& root,
                                                              std::span<const std::string> names) {
  const std::optional<Walk> walked = walk_files(root, names, {});
  if (!walked.has_value()) return std::nullopt;
  std::vector<FolderWalkEntry> files;
  files.reserve(walked->files.size());
  for (const WalkedFile& file : walked->files) {
    std::string relative(walked->relative(file));
    std::filesystem::path full = root / relative;
    files.push_back({std::move(relative), std::move(full), file.size, file.modified});
  }
  return files;
}

bool walk_held_files(const OpenFolder& folder, const std::string& relative, const OnHeldEntry& on_file) {
  return walk_held_tree(folder, relative, [&](const OpenFolder& in, const LookedEntry& entry, const std::string& path) {
    if (!entry.looked || !is_valid_utf8(entry.name)) return false;
    if (entry.type == EntryType::Folder) return true;
    return entry.type == EntryType::File && entry.modified_ms >= 0 && on_file(in, entry, path);
  });
}

std::optional<std::string> sha256_file_in(const OpenFolder& in, const std::string& name) {
  auto fd = in.open_file(name);
  if (!fd) return std::nullopt;
  return sha256_fd_hex(fd->get());
}

std::optional<std::string> sha256_fd_hex(int fd) {
  Sha256 hash;
  std::array<std::uint8_t, 65536> buffer;  // filled by read, never read unfilled
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
  }
  return bytes_to_hex(hash.finish());
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return sha256_fd_hex(fd.get());
}

LocalChanges check_local_changes(const std::filesystem::path& addons_folder, std::span<const std::string> folders,
                                 std::span<const InstalledFile> files, bool thorough) {
  return check_local_changes(addons_folder, folders, files, thorough, {});
}

LocalChanges check_local_changes(const std::filesystem::path& addons_folder, std::span<const std::string> folders,
                                 std::span<const InstalledFile> files, bool thorough, const ListingsRead& listed) {
  if (folders.empty()) return LocalChanges::NotPresent;
  const std::optional<Walk> walked = walk_files(addons_folder, folders, listed);
  if (!walked.has_value()) {
    // Not present when none of the folders is there at all; else refused, so changed.
    const bool any_present = std::any_of(folders.begin(), folders.end(), [&](const std::string& name) {
      return is_plain_part(name) && look_no_follow(addons_folder / name).has_value();
    });
    return any_present ? LocalChanges::Changed : LocalChanges::NotPresent;
  }
  if (walked->files.size() != files.size()) return LocalChanges::Changed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const WalkedFile& found = walked->files[i];
    const InstalledFile& recorded = files[i];
    if (walked->relative(found) != recorded.path || found.size != recorded.size) return LocalChanges::Changed;
    if (!thorough && found.modified == recorded.modified) continue;
    auto digest = sha256_file_hex(addons_folder / walked->relative(found));
    if (!digest || *digest != recorded.sha256) return LocalChanges::Changed;
  }
  return LocalChanges::Untouched;
}

}  // namespace brenmar
