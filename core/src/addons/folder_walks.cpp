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

// A listing of `folder`, opened without following a link; none when it cannot be.
DirHandle open_folder_listing(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return DirHandle(dir);
}

bool is_plain_part(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::vector<FolderWalkEntry>> walk_folder_files(const std::filesystem::path& root,
                                                              std::span<const std::string> names) {
  std::vector<std::pair<std::filesystem::path, std::string>> stack;
  for (const std::string& name : names) {
    if (!is_plain_part(name) || !is_real_folder(root / name)) return std::nullopt;
    stack.emplace_back(root / name, name);
  }
  std::vector<FolderWalkEntry> files;
  while (!stack.empty()) {
    auto [folder, relative] = std::move(stack.back());
    stack.pop_back();
    // Each entry is looked at once, relative to the open folder, without following a
    // link; a link swapped in for the folder itself fails the open.
    auto dir = open_folder_listing(folder);
    if (!dir) return std::nullopt;
    while (true) {
      errno = 0;
      const dirent* e = ::readdir(dir.get());
      if (e == nullptr) {
        if (errno != 0) return std::nullopt;
        break;
      }
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_valid_utf8(name)) {
        return std::nullopt;
      }
      std::filesystem::path path = folder / name;
      std::string entry_relative = relative + "/";
      entry_relative += name;
      const std::int64_t modified = file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      if (S_ISDIR(st.st_mode)) {
        stack.emplace_back(std::move(path), std::move(entry_relative));
      } else if (S_ISREG(st.st_mode) && modified >= 0) {
        files.push_back({std::move(entry_relative), std::move(path), static_cast<std::uint64_t>(st.st_size), modified});
      } else {
        return std::nullopt;  // a link, a FIFO or device, or a time before 1970
      }
    }
  }
  std::stable_sort(files.begin(), files.end(), [](const FolderWalkEntry& a, const FolderWalkEntry& b) {
    return compare_text(a.relative_path, b.relative_path) < 0;
  });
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
  const bool any_present = std::any_of(folders.begin(), folders.end(), [&](const std::string& name) {
    return is_plain_part(name) && look_no_follow(addons_folder / name).has_value();
  });
  if (!any_present) return LocalChanges::NotPresent;
  auto walked = walk_folder_files(addons_folder, folders);
  if (!walked || walked->size() != files.size()) return LocalChanges::Changed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FolderWalkEntry& found = (*walked)[i];
    const InstalledFile& recorded = files[i];
    if (found.relative_path != recorded.path || found.size != recorded.size) return LocalChanges::Changed;
    if (!thorough && found.modified == recorded.modified) continue;
    auto digest = sha256_file_hex(found.full_path);
    if (!digest || *digest != recorded.sha256) return LocalChanges::Changed;
  }
  return LocalChanges::Untouched;
}

}  // namespace brenmar
