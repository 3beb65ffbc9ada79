// The mount points of the computer's fixed disks, behind an interface with a Linux
// backend and a fake for tests.
//
// The Linux list is the mounts of /proc/self/mountinfo whose file system is a local
// disk file system (ext4, btrfs, xfs, NTFS, FAT and the like; never network, RAM,
// optical or pseudo file systems) on a device the kernel does not mark removable, in
// mount order without repeats, followed by the drive_c of each Wine prefix of the
// prefix list (wine_prefixes.h), read afresh on every call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_environment.h"
#include "platform/wine_prefixes.h"

namespace brenmar {

struct MountEntry {
  std::filesystem::path mount_point;
  std::string device;  // "major:minor"
  std::string fs_type;
  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The largest mount table read, and the most mounts taken from it.
inline constexpr std::size_t kMountInfoCap = 4u * 1024 * 1024;
inline constexpr std::size_t kMountEntriesMax = 10000;

// The entries of a mountinfo text, in order; a line that does not read is skipped.
// Octal escapes ("\040" for a space) in the mount point are decoded.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// Whether the file system type is one of a local disk.
bool is_local_disk_fs(std::string_view fs_type);

class DiskReader {
 public:
  virtual ~DiskReader() = default;
  virtual std::vector<std::filesystem::path> fixed_disk_mount_points() const = 0;
  // The same without the prefixes' drives: the system's own disks.
  virtual std::vector<std::filesystem::path> system_disk_mount_points() const = 0;
};

class LinuxDisks final : public DiskReader {
 public:
  // `mountinfo` and `sys_dev_block` are "/proc/self/mountinfo" and "/sys/dev/block"
  // outside tests. The first form reads the prefixes of the environment's home.
  explicit LinuxDisks(ProcessEnvironment env, std::filesystem::path mountinfo = "/proc/self/mountinfo",
                      std::filesystem::path sys_dev_block = "/sys/dev/block");
  explicit LinuxDisks(std::shared_ptr<const WinePrefixList> prefixes,
                      std::filesystem::path mountinfo = "/proc/self/mountinfo",
                      std::filesystem::path sys_dev_block = "/sys/dev/block");
  std::vector<std::filesystem::path> fixed_disk_mount_points() const override;
  std::vector<std::filesystem::path> system_disk_mount_points() const override;

 private:
  bool is_removable(const std::string& device) const;

  std::shared_ptr<const WinePrefixList> prefixes_;
  std::filesystem::path mountinfo_;
  std::filesystem::path sys_dev_block_;
};

}  // namespace brenmar
