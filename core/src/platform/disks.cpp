/*
 * Finds the folders where fixed local disks are mounted, and adds the drive_c folders of the Wine
 * prefixes. The mount table is read and parsed into entries, which are then filtered by file
 * system type and by the removable flag under sys_dev_block_. Nothing is cached, so each call
 * reads the files again. When the mount table cannot be read there are no mount points, but
 * fixed_disk_mount_points still adds the prefixes.
 */
#include "platform/disks.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "files/files.h"

namespace brenmar {

namespace {

// Splits at single spaces; empty fields are kept, so a doubled space breaks the line.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (true) {
    const auto end = line.find(' ', pos);
    // A line with n spaces gives n + 1 fields, and an empty line gives one empty field.
    out.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

// "\ooo" octal escapes, as the kernel writes space, tab, line feed and backslash.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    int value = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      // A backslash without three octal digits behind it refuses the whole text, not just the
      // escape.
      if (i + k >= s.size() || s[i + k] < '0' || s[i + k] > '7') return std::nullopt;
      value = value * 8 + (s[i + k] - '0');
    }
    // Three octal digits reach 511, but the result must be one byte: "\040" gives 4 * 8 = 32, a
    // space, while "\400" gives 256 and is refused.
    if (value > 255) return std::nullopt;
    out.push_back(static_cast<char>(value));
    i += 3;
  }
  return out;
}

// Digits, one colon, digits. Only the first colon is exempt from the digit test, so a second one
// is refused. is_removable appends this text to a path, and the rule keeps it a single path
// element without a slash or dots.
bool is_device_number(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == s.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != colon && (s[i] < '0' || s[i] > '9')) return false;
  }
  return s.size() <= 21;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  std::size_t pos = 0;
  // The cap counts accepted entries, not lines, so skipped lines do not use it up.
  while (pos < text.size() && out.size() < kMountEntriesMax) {
    const auto end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Moved on before the checks below, so that each `continue` goes to the next line.
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto f = fields_of(line);
    if (f.size() < 10) continue;
    // The number of optional fields varies, so the positions behind them are known only from the
    // separator. The search starts at field 6, the first that can be optional or the separator.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Three fields must follow the separator. With 10 fields and the separator at 6, 9 is below 10
    // and the line passes. A line without a separator leaves dash at f.size() and is skipped here
    // too.
    if (dash + 3 >= f.size()) continue;
    if (!is_device_number(f[2])) continue;
    // Unescaped only after the split; done earlier, a space inside a mount point would break the
    // line into wrong fields.
    auto mount_point = unescape(f[4]);
    if (!mount_point || !is_absolute_path_text(*mount_point) || f[dash + 1].empty()) continue;
    out.push_back(MountEntry{std::filesystem::path(*mount_point), std::string(f[2]), std::string(f[dash + 1])});
  }
  return out;
}

// An exact match against a fixed list: a type that is not listed, such as nfs or tmpfs, does not
// count as a local disk.
bool is_local_disk_fs(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 18> kLocal{"bcachefs", "btrfs",   "exfat",    "ext2", "ext3",  "ext4",
                                                           "f2fs",     "fuseblk", "hfsplus",  "jfs",  "msdos", "nilfs2",
                                                           "ntfs",     "ntfs3",   "reiserfs", "vfat", "xfs",   "zfs"};
  return std::find(kLocal.begin(), kLocal.end(), fs_type) != kLocal.end();
}

LinuxDisks::LinuxDisks(ProcessEnvironment env, std::filesystem::path mountinfo, std::filesystem::path sys_dev_block)
    : LinuxDisks(std::make_shared<HomeWinePrefixes>(std::move(env)), std::move(mountinfo), std::move(sys_dev_block)) {}

LinuxDisks::LinuxDisks(std::shared_ptr<const WinePrefixList> prefixes, std::filesystem::path mountinfo,
                       std::filesystem::path sys_dev_block)
    : prefixes_(std::move(prefixes)), mountinfo_(std::move(mountinfo)), sys_dev_block_(std::move(sys_dev_block)) {}

bool LinuxDisks::is_removable(const std::string& device) const {
  // A partition carries no flag of its own: its disk, the folder above, does.
  const std::filesystem::path dev = sys_dev_block_ / device;
  // The device's own flag is tried first and the first readable file decides. The entries in sysfs
  // are symbolic links, so ".." must be left for the system to resolve through the link;
  // normalising the path as text would drop the device from it. With neither file readable the
  // device counts as not removable.
  for (const auto& flag : {dev / "removable", dev / ".." / "removable"}) {
    if (auto text = read_file_limited(flag, 64)) return text->starts_with('1');
  }
  return false;
}

std::vector<std::filesystem::path> LinuxDisks::system_disk_mount_points() const {
  std::vector<std::filesystem::path> out;
  if (auto text = read_file_limited(mountinfo_, kMountInfoCap)) {
    for (const auto& entry : parse_mountinfo(*text)) {
      if (!is_local_disk_fs(entry.fs_type) || is_removable(entry.device)) continue;
      // Several entries can share a mount point; it is listed once, at its first place.
      if (std::find(out.begin(), out.end(), entry.mount_point) == out.end()) out.push_back(entry.mount_point);
    }
  }
  return out;
}

std::vector<std::filesystem::path> LinuxDisks::fixed_disk_mount_points() const {
  std::vector<std::filesystem::path> out = system_disk_mount_points();
  // A home may hold hundreds of prefixes: each drive is looked up, not compared with
  // every one before it.
  std::unordered_set<std::string> seen;
  // Seeded with the mount points so that a drive_c that is itself one is not listed twice. Paths
  // are compared as text, so two spellings of one folder count as two.
  for (const auto& folder : out) seen.insert(folder.native());
  for (const auto& prefix : prefixes_->list()) {
    std::filesystem::path drive = prefix / "drive_c";
    // The insert copies the path's text before the path is moved into the result, so this order
    // must stay.
    if (is_real_folder(drive) && seen.insert(drive.native()).second) out.push_back(std::move(drive));
  }
  return out;
}

}  // namespace brenmar
