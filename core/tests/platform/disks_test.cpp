/*
 * Checks how the mount table is parsed, which file systems count as local disks, and how both
 * combine with the removable flags and the Wine prefixes into a list of fixed disks. The parser
 * tests and the first disk test share one made-up table, and the disk test builds a small device
 * tree in a temporary folder to go with it. The last test runs against the machine's real table,
 * so it can compare the answers only with that table and not with fixed values.
 */
#include "platform/disks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// Between the mount options and the lone "-" stand zero or more optional fields, here none, one or
// two, so the file system type has to be found from the dash. The fourth line holds an octal
// escape: \040 is 4 * 8 = 32, a space. Six lines are malformed: too few fields, no dash, a
// relative mount point, \09 which is not octal, a device number that is no number, and nothing
// after the type.
constexpr std::string_view kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 8:17 / /media/usb rw,nosuid shared:30 - vfat /dev/sdb1 rw\n"
    "25 22 8:3 / /mnt/My\\040Games rw master:1 - ntfs3 /dev/sda3 rw\n"
    "26 22 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "27 22 0:50 / /net rw - nfs4 server:/x rw\n"
    "28 22 8:2 /home /home rw - ext4 /dev/sda2 rw\n"
    "29 22 8:2 / / rw - ext4 /dev/sda2 rw\n"
    "30 22 0:33 /@games /games rw shared:7 master:2 - btrfs /dev/sda4 rw,subvol=/@games\n"
    "bad line\n"
    "31 22 8:5 / /nodash rw shared:1 ext4 /dev/sda5 rw\n"
    "32 22 8:6 / relative rw - ext4 /dev/sda6 rw\n"
    "33 22 8:7 / /bad\\09escape rw - ext4 /dev/sda7 rw\n"
    "34 22 x:7 / /badnumber rw - ext4 /dev/sda7 rw\n"
    "35 22 8:8 / /short rw - ext4\n"
    "36 22 8:9 / /no-newline-at-end rw - xfs /dev/sda9 rw";

TEST(MountInfo, ReadsEveryWellFormedLine) {
  const std::vector<MountEntry> want{
      {"/", "8:2", "ext4"},
      {"/proc", "0:21", "proc"},
      {"/media/usb", "8:17", "vfat"},
      {"/mnt/My Games", "8:3", "ntfs3"},
      {"/run/user/1000", "0:45", "tmpfs"},
      {"/net", "0:50", "nfs4"},
      {"/home", "8:2", "ext4"},
      {"/", "8:2", "ext4"},
      {"/games", "0:33", "btrfs"},
      {"/no-newline-at-end", "8:9", "xfs"},
  };
  // The order of the table is kept and "/" stays in twice: dropping repeats is left to the list of
  // fixed disks. A malformed line costs that line alone, not those after it.
  EXPECT_EQ(parse_mountinfo(kMountInfo), want);
  EXPECT_TRUE(parse_mountinfo("").empty());
  EXPECT_TRUE(parse_mountinfo(std::string(100000, ' ')).empty());
}

TEST(MountInfo, LocalDiskFileSystemsOnly) {
  for (const char* local : {"ext4", "btrfs", "xfs", "ntfs3", "fuseblk", "vfat", "exfat"}) {
    EXPECT_TRUE(is_local_disk_fs(local)) << local;
  }
  for (const char* other :
       {"tmpfs", "proc", "nfs4", "cifs", "fuse.sshfs", "iso9660", "overlay", "squashfs", "EXT4", ""}) {
    // The names are compared whole and by case: "fuseblk" is local while "fuse.sshfs" is not, and
    // "EXT4" does not pass for "ext4".
    EXPECT_FALSE(is_local_disk_fs(other)) << other;
  }
}

TEST(FixedDisks, SkipsRemovableDevicesAndAddsThePrefixDrive) {
  testing::TempDir dir;
  testing::write_file(dir / "mountinfo", kMountInfo);
  // sda is fixed, sdb removable; their partitions carry no flag of their own.
  const fs::path devices = dir / "sys" / "devices";
  // The flag lies in the disk's folder, one above the partition. The path for 8:17 thus goes
  // through the link to sdb/sdb1 and up to sdb, whose 1 rules out /media/usb.
  testing::write_file(devices / "sda" / "removable", "0\n");
  testing::write_file(devices / "sda" / "sda2" / "partition", "2\n");
  testing::write_file(devices / "sda" / "sda3" / "partition", "3\n");
  testing::write_file(devices / "sdb" / "removable", "1\n");
  testing::write_file(devices / "sdb" / "sdb1" / "partition", "1\n");
  const fs::path block = dir / "sys" / "dev" / "block";
  fs::create_directories(block);
  fs::create_symlink(devices / "sda" / "sda2", block / "8:2");
  fs::create_symlink(devices / "sda" / "sda3", block / "8:3");
  fs::create_symlink(devices / "sdb" / "sdb1", block / "8:17");
  fs::create_directories(dir / "home" / ".wine" / "drive_c");
  fs::create_directories(dir / "pfx");  // a prefix without drive_c adds nothing

  ProcessEnvironment env({{"HOME", (dir / "home").native()}, {"WINEPREFIX", (dir / "pfx").native()}});
  LinuxDisks disks(env, dir / "mountinfo", block);
  // The table's order holds, the second "/" is gone and the prefix drive comes last. Devices 0:33
  // and 8:9 have no entry under `block`, yet /games and /no-newline-at-end are listed: a disk of
  // unknown kind counts as fixed.
  EXPECT_EQ(disks.fixed_disk_mount_points(),
            (std::vector<fs::path>{"/", "/mnt/My Games", "/home", "/games", "/no-newline-at-end",
                                   dir / "home" / ".wine" / "drive_c"}));

  // No mount table: the prefix drives alone.
  LinuxDisks no_table(env, dir / "missing", block);
  EXPECT_EQ(no_table.fixed_disk_mount_points(), (std::vector<fs::path>{dir / "home" / ".wine" / "drive_c"}));
}

TEST(FixedDisks, ThisMachineGivesMountsOfItsOwnTable) {
  // The real table reads. Its root need not be listed: inside a chroot only the mounts
  // below the new root are, and /proc itself is one of them.
  std::ifstream in("/proc/self/mountinfo");
  ASSERT_TRUE(in) << "no /proc/self/mountinfo";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<MountEntry> table = parse_mountinfo(text);
  ASSERT_TRUE(std::any_of(table.begin(), table.end(), [](const MountEntry& e) { return e.mount_point == "/proc"; }));

  // Without a Wine prefix every fixed disk is a local disk mount of that table.
  LinuxDisks disks{ProcessEnvironment{}};
  // An empty list passes too, as on a machine where no local disk is mounted.
  for (const fs::path& p : disks.fixed_disk_mount_points()) {
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const MountEntry& e) {
      return e.mount_point == p && is_local_disk_fs(e.fs_type);
    })) << p;
  }
}

}  // namespace
}  // namespace brenmar
