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

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_plain_part(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// One file found by a walk: its path below the walk's root, its size and time.
struct WalkedFile {
  std::string relative;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

// Lists the folder open at `fd` (`relative` below the root) into `files` and goes down
// into each of its folders; takes `fd`. Each entry is looked at once, relative to the
// open folder, without following a link, and each sub-folder is opened relative to it
// the same way, so a link swapped in for a folder fails its open. False when anything
// is refused.
bool walk_open_folder(int fd, const std::string& relative, std::vector<WalkedFile>& files) {
  const DirHandle dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::pair<std::string, std::string>> folders;  // name, relative path
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return false;
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_valid_utf8(name)) {
      return false;
    }
    std::string entry_relative = relative + "/";
    entry_relative += name;
    const std::int64_t modified = file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(std::string(name), std::move(entry_relative));
    } else if (S_ISREG(st.st_mode) && modified >= 0) {
      files.push_back({std::move(entry_relative), static_cast<std::uint64_t>(st.st_size), modified});
    } else {
      return false;  // a link, a FIFO or device, or a time before 1970
    }
  }
  for (const auto& [name, folder_relative] : folders) {
    const int inner = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0 || !walk_open_folder(inner, folder_relative, files)) return false;
  }
  return true;
}

// The files below root/name for every name, in byte order of their relative paths;
// none as walk_folder_files says.
std::optional<std::vector<WalkedFile>> walk_files(const std::filesystem::path& root,
                                                  std::span<const std::string> names) {
  std::vector<WalkedFile> files;
  for (const std::string& name : names) {
    if (!is_plain_part(name)) return std::nullopt;
    const int fd = ::open((root / name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !walk_open_folder(fd, name, files)) return std::nullopt;
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const WalkedFile& a, const WalkedFile& b) { return compare_text(a.relative, b.relative) < 0; });
  return files;
}

}  // namespace

std::optional<std::vector<FolderWalkEntry>> walk_folder_files(const std::filesystem::path& root,
                                                              std::span<const std::string> names) {
  std::optional<std::vector<WalkedFile>> walked = walk_files(root, names);
  if (!walked.has_value()) return std::nullopt;
  std::vector<FolderWalkEntry> files;
  files.reserve(walked->size());
  for (WalkedFile& file : *walked) {
    std::filesystem::path full = root / file.relative;
    files.push_back({std::move(file.relative), std::move(full), file.size, file.modified});
  }
  return files;
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Sha256 hash;
  std::array<std::uint8_t, 65536> buffer;  // filled by read, never read unfilled
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
  }
  return bytes_to_hex(hash.finish());
}

LocalChanges check_local_changes(const std::filesystem::path& addons_folder, std::span<const std::string> folders,
                                 std::span<const InstalledFile> files, bool thorough) {
  if (folders.empty()) return LocalChanges::NotPresent;
  const std::optional<std::vector<WalkedFile>> walked = walk_files(addons_folder, folders);
  if (!walked.has_value()) {
    // Not present when none of the folders is there at all; else refused, so changed.
    const bool any_present = std::any_of(folders.begin(), folders.end(), [&](const std::string& name) {
      return is_plain_part(name) && look_no_follow(addons_folder / name).has_value();
    });
    return any_present ? LocalChanges::Changed : LocalChanges::NotPresent;
  }
  if (walked->size() != files.size()) return LocalChanges::Changed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const WalkedFile& found = (*walked)[i];
    const InstalledFile& recorded = files[i];
    if (found.relative != recorded.path || found.size != recorded.size) return LocalChanges::Changed;
    if (!thorough && found.modified == recorded.modified) continue;
    auto digest = sha256_file_hex(addons_folder / found.relative);
    if (!digest || *digest != recorded.sha256) return LocalChanges::Changed;
  }
  return LocalChanges::Untouched;
}

}  // namespace brenmar
