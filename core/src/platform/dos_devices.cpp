/*
 * Turns a Windows path text into a Linux path by reading the prefix's drive entries and, where
 * needed, its folders. map() finds the drive's folder, splits the rest into names, then walks them
 * down from that folder. The mapper remembers drives and looked-at paths, while a folder is listed
 * again for each name that has to be matched by case.
 */
#include "platform/dos_devices.h"

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "files/files.h"
#include "text/text_case.h"

namespace brenmar {

namespace {

std::string_view without_verbatim_prefix(std::string_view text) {
  if (text.starts_with("\\\\?\\") || text.starts_with("\\??\\")) text.remove_prefix(4);
  return text;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The folder a drive letter stands for in the prefix.
std::optional<std::filesystem::path> drive_folder(const std::filesystem::path& prefix, char letter) {
  const std::filesystem::path devices = prefix / "dosdevices";
  const std::filesystem::path entry = devices / std::string{ascii_lower(letter), ':'};
  auto info = look_no_follow(entry);
  if (!info) return std::nullopt;
  if (info->type == EntryType::Folder) return entry;
  if (info->type != EntryType::Link) return std::nullopt;
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink(entry.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target off without an error, so a result that fills the buffer may be
  // incomplete and counts as no drive.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  std::filesystem::path target(std::string(buffer.data(), static_cast<std::size_t>(n)));
  if (target.is_relative()) target = devices / target;
  auto normal = target.lexically_normal();
  // A target with a trailing slash normalises to a path without a file name: "/p/drive_c/" becomes
  // "/p/drive_c" here, while "/" has no relative part and stays.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// The entry of `folder` that equals `name` without regard to ASCII case.
std::optional<std::string> matching_entry(const std::filesystem::path& folder, std::string_view name) {
  auto entries = list_folder(folder);
  if (!entries) return std::nullopt;
  for (const auto& e : *entries) {
    if (ascii_iequals(e.name, name)) return e.name;
  }
  return std::nullopt;
}

}  // namespace

bool is_windows_drive_path(std::string_view text) {
  text = without_verbatim_prefix(text);
  // "C:" and "C:/x" pass; "C:x" does not, since Windows reads it relative to the drive's current
  // folder.
  return text.size() >= 2 && is_letter(text[0]) && text[1] == ':' &&
         (text.size() == 2 || text[2] == '\\' || text[2] == '/');
}

std::optional<std::filesystem::path> map_windows_path(const std::filesystem::path& prefix,
                                                      std::string_view windows_path) {
  return WindowsPathMapper(prefix).map(windows_path);
}

bool WindowsPathMapper::exists(const std::filesystem::path& path) {
  const auto [at, added] = looked_.try_emplace(path.native(), false);
  if (added) at->second = look_no_follow(path).has_value();
  return at->second;
}

std::optional<std::filesystem::path> WindowsPathMapper::map(std::string_view windows_path) {
  if (windows_path.find('\0') != std::string_view::npos || !is_windows_drive_path(windows_path)) return std::nullopt;
  const std::string_view text = without_verbatim_prefix(windows_path);
  // The check above leaves only a letter here, so the index is 0 to 25 ("D:" gives 3).
  auto& known = drives_[static_cast<std::size_t>(ascii_lower(text[0]) - 'a')];
  if (!known) known = drive_folder(prefix_, text[0]);
  const auto& drive = *known;
  if (!drive) return std::nullopt;

  std::vector<std::string_view> names;
  std::size_t pos = 2;
  // pos may equal the size: "C:\Games\" yields an empty name, "Games" and another empty name, and
  // only "Games" is kept.
  while (pos <= text.size()) {
    const auto end = text.find_first_of("\\/", pos);
    const std::string_view name = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }

  std::filesystem::path out = *drive;
  bool resolving = true;
  for (std::string_view name : names) {
    if (resolving && !exists(out / name)) {
      if (auto match = matching_entry(out, name)) {
        out /= *match;
        continue;
      }
      resolving = false;
    }
    // A name holds no "/", so joining only extends the path and cannot replace it as an absolute
    // name would.
    out /= name;
  }
  return out;
}

}  // namespace brenmar
