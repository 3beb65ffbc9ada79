#include "platform/dos_devices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// A prefix with c: -> ../drive_c, z: -> / and d: -> a folder elsewhere.
struct Prefix {
  testing::TempDir dir;
  fs::path prefix = dir / "pfx";
  Prefix() {
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_");
    fs::create_directories(dir / "games");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_symlink("/", prefix / "dosdevices" / "z:");
    fs::create_symlink(dir / "games", prefix / "dosdevices" / "d:");
    fs::create_symlink("/dev/ttyS0", prefix / "dosdevices" / "com1");
  }
};

TEST(MapWindowsPath, ThroughThePrefixDrives) {
  Prefix p;
  const fs::path c = p.prefix / "drive_c";
  struct Case {
    std::string_view windows;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe",
       c / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "Wow.exe"},
      // Letter case of the drive and of the names that are there follows the disk.
      {"c:\\program files (x86)\\WORLD OF WARCRAFT\\_Retail_\\Wow.exe",
       c / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "Wow.exe"},
      // From the first name that is not there on, the text is kept as written.
      {"C:\\Program Files (x86)\\New Game\\Sub\\X.exe", c / "Program Files (x86)" / "New Game" / "Sub" / "X.exe"},
      {"C:/Program Files (x86)//./World of Warcraft/", c / "Program Files (x86)" / "World of Warcraft"},
      {"C:\\..\\..\\Program Files (x86)", c / "Program Files (x86)"},
      {"C:\\Program Files (x86)\\..\\x.exe", c / "x.exe"},
      {"\\\\?\\C:\\Program Files (x86)", c / "Program Files (x86)"},
      {"\\??\\C:\\Program Files (x86)", c / "Program Files (x86)"},
      {"C:", c},
      {"C:\\", c},
      {"Z:\\usr\\bin", fs::path("/usr/bin")},
      {"D:\\WoW\\Wow.exe", p.dir / "games" / "WoW" / "Wow.exe"},
      {"E:\\x.exe", std::nullopt},                 // no such drive
      {"C:relative.exe", std::nullopt},            // relative to the drive's folder
      {"Program Files\\x.exe", std::nullopt},      // relative
      {"\\\\server\\share\\x.exe", std::nullopt},  // a share
      {"\\Program Files\\x.exe", std::nullopt},    // rooted, no drive
      {"COM1", std::nullopt},
      {"", std::nullopt},
      {std::string_view("C:\\a\0b", 6), std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(map_windows_path(p.prefix, k.windows), k.want) << k.windows;
  EXPECT_EQ(map_windows_path(p.dir / "no-prefix", "C:\\x.exe"), std::nullopt);
}

TEST(MapWindowsPath, DriveThatIsAFolderOrAFile) {
  Prefix p;
  fs::create_directories(p.prefix / "dosdevices" / "f:");
  testing::write_file(p.prefix / "dosdevices" / "g:", "");
  EXPECT_EQ(map_windows_path(p.prefix, "F:\\x"), p.prefix / "dosdevices" / "f:" / "x");
  EXPECT_EQ(map_windows_path(p.prefix, "G:\\x"), std::nullopt);
}

}  // namespace
}  // namespace brenmar
