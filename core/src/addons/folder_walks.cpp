#include "addons/folder_walks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "archive/file_ops.h"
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
    auto entries = list_folder(folder);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
      const std::filesystem::path path = folder / entry.name;
      auto info = look_no_follow(path);
      if (!info || !is_valid_utf8(entry.name)) return std::nullopt;
      std::string entry_relative = relative + "/" + entry.name;
      if (info->type == EntryType::Folder) {
        stack.emplace_back(path, std::move(entry_relative));
      } else if (info->type == EntryType::File && info->modified_ms >= 0) {
        files.push_back({std::move(entry_relative), path, info->size, info->modified_ms});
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
  std::array<std::uint8_t, 65536> buffer{};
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
