// Windows paths of a Wine prefix as Linux paths.
//
// "C:\Games\x.exe" names the target of <prefix>/dosdevices/c: (usually the link
// "../drive_c") joined with "Games/x.exe". The verbatim prefixes "\\?\" and "\??\"
// are dropped, "/" counts as "\", empty and "." names are dropped, and ".." goes up,
// never above the drive. Windows ignores letter case and Linux does not: a name that
// is not there as written is matched against its folder's entries without regard to
// ASCII case (the first in byte order wins); from the first name that matches
// nothing on, the rest is kept as written.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brenmar {

// None for a text that names no drive (relative, a share, a device name), for a drive
// the prefix does not define, and for a text holding NUL.
std::optional<std::filesystem::path> map_windows_path(const std::filesystem::path& prefix,
                                                      std::string_view windows_path);

// map_windows_path for several texts of one prefix in a row, which often share their
// drive and first folders: each drive's folder is read, and each name on the way looked
// at, once. For one caller's moment only (a change made later goes unseen).
class WindowsPathMapper {
 public:
  explicit WindowsPathMapper(std::filesystem::path prefix) : prefix_(std::move(prefix)) {}
  std::optional<std::filesystem::path> map(std::string_view windows_path);

 private:
  // Whether something is there, looked at without following links.
  bool exists(const std::filesystem::path& path);

  std::filesystem::path prefix_;
  // By lower-case letter, once read: the drive's folder or none.
  std::array<std::optional<std::optional<std::filesystem::path>>, 26> drives_;
  std::unordered_map<std::string, bool> looked_;
};

// True for a text that begins with a drive, such as "C:\" (after a verbatim prefix).
bool is_windows_drive_path(std::string_view text);

}  // namespace brenmar
