/*
 * Builds a Wine prefix with two drives and several game folders, then checks which folders
 * detection offers. Registry texts and product database records both hold Windows paths, which are
 * mapped through the prefix's drives to folders on disk. The candidates are compared in order,
 * then joined with the folders found on mounted disks and scanned for flavors. Tests write a
 * source only when they need it and keep one registry object across rewrites, so detection has to
 * read the files as they are at each call.
 */
#include "game/detect.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "doubles/fake_disks.h"
#include "game/game_folder.h"
#include "game/product_db.h"
#include "platform/wine_registry.h"
#include "proto_encoder.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::install_record;
using testing::TempDir;
using testing::write_file;

const std::string kRetailInfo = "Product Flavor!STRING:0\nwow\n";
// The line ends are CRLF here, so the whole road from file to flavor also runs with a carriage
// return after the code.
const std::string kForeverInfo = "Product Flavor!STRING:0\r\nwowf\r\n";
const std::string kBetaInfo = "Product Flavor!STRING:0\nwow_classic_beta\n";

// A Wine prefix as Wine lays it out: drive C inside it, drive D elsewhere, the
// registry in system.reg and the launcher's product database in ProgramData.
class WinePrefixTree : public ::testing::Test {
 protected:
  WinePrefixTree() {
    prefix_ = root_ / "wine";
    disk_d_ = root_ / "disk_d";
    disk_e_ = root_ / "disk_e";
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directories(prefix_ / "drive_c");
    fs::create_directories(disk_d_);
    // The target is relative to dosdevices and so leads to drive_c inside the prefix. Drive D
    // below is an absolute link to a folder outside it.
    fs::create_symlink("../drive_c", prefix_ / "dosdevices/c:");
    fs::create_symlink(disk_d_, prefix_ / "dosdevices/d:");

    game_ = prefix_ / "drive_c/Program Files (x86)/World of Warcraft";
    write_file(game_ / "_retail_/.flavor.info", kRetailInfo);
    fs::create_directories(game_ / "_retail_/Interface/AddOns");
    // The folder is called _classic_ but its code is wowf, so it is expected as Forever: the code
    // decides, not the folder name.
    write_file(game_ / "_classic_/.flavor.info", kForeverInfo);
    fs::create_directories(game_ / "Data");
    beta_ = disk_d_ / "Games/WoW Beta";
    write_file(beta_ / "_classic_beta_/.flavor.info", kBetaInfo);
    // No drive letter points at this disk, so only the search of mounted disks can find the game
    // on it.
    write_file(disk_e_ / "World of Warcraft/_retail_/.flavor.info", kRetailInfo);
  }

  // Both texts go into the file as given, so callers must already have doubled the backslashes. An
  // empty text writes an empty value rather than leaving the value out.
  void write_registry(std::string_view uninstall_location, std::string_view install_path) {
    std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
    reg +=
        "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\World of Warcraft] "
        "1700000000\n#time=1da1b2c3d4e5f6\n\"DisplayName\"=\"World of Warcraft\"\n";
    reg += "\"InstallLocation\"=\"" + std::string(uninstall_location) + "\"\n\n";
    reg += "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1700000000\n";
    reg += "\"InstallPath\"=\"" + std::string(install_path) + "\"\n\n";
    write_file(prefix_ / "system.reg", reg);
  }

  fs::path product_db() const { return prefix_ / "drive_c/ProgramData/Battle.net/Agent/product.db"; }

  // The wowf record names the same folder as the wow record with other letter case and a final
  // slash, so it must be dropped as a repeat. The agent record names a folder that exists once
  // this file is written, and it must not be offered as a game.
  void write_product_db() {
    write_file(product_db(), install_record("wow", "C:/Program Files (x86)/World of Warcraft") +
                                 install_record("wow_classic_beta", "D:\\Games\\WoW Beta") +
                                 install_record("wowf", "c:/program files (x86)/world of warcraft/") +
                                 install_record("agent", "C:/ProgramData/Battle.net"));
  }

  TempDir root_;
  fs::path prefix_;
  fs::path disk_d_;
  fs::path disk_e_;
  fs::path game_;
  fs::path beta_;
};

TEST_F(WinePrefixTree, EachRoadFindsTheInstallsInOrderWithoutRepeats) {
  // Registry values escaped as system.reg writes them: "\\" is one backslash.
  write_registry("C:\\\\Program Files (x86)\\\\World of Warcraft",
                 "C:\\\\Program Files (x86)\\\\World of Warcraft\\\\_retail_\\\\");
  write_product_db();
  const WineRegistry registry(prefix_);

  // The uninstall location, the install path and (dropped: the same folder again) its
  // parent, then the database folders that are new.
  const std::vector<fs::path> candidates = {game_, game_ / "_retail_", beta_};
  EXPECT_EQ(detect_game_installs(registry, prefix_), candidates);

  FakeDisks disks;
  // Drive D is mounted too but adds nothing, because "Games/WoW Beta" is not one of the usual
  // folder names. The game there is known only through the database.
  disks.mount_points = {prefix_ / "drive_c", disk_d_, disk_e_};
  const std::vector<fs::path> on_disks = {game_, disk_e_ / "World of Warcraft"};
  EXPECT_EQ(fixed_disk_game_folders(disks), on_disks);

  std::vector<fs::path> all = candidates;
  all.insert(all.end(), on_disks.begin(), on_disks.end());
  const std::vector<GameInstall> want = {
      {game_ / "_classic_", &forever_flavor(), "Forever"},
      {beta_ / "_classic_beta_", &forever_beta_flavor(), "Forever Beta"},
      {game_ / "_retail_", &retail_flavor(), "Retail"},
      {disk_e_ / "World of Warcraft/_retail_", &retail_flavor(), "Retail"},
  };
  // The game folder is now in the list twice and its _retail_ subfolder once, yet each install
  // comes out once. Flavors set the order, and the two Retail installs keep the order of the
  // folders given.
  EXPECT_EQ(scan_game_folder(all), want);
  EXPECT_EQ(find_flavor_subfolder(candidates, forever_beta_flavor()), beta_ / "_classic_beta_");
}

TEST_F(WinePrefixTree, EachSourceAlone) {
  const WineRegistry registry(prefix_);
  EXPECT_TRUE(detect_game_installs(registry, prefix_).empty());
  EXPECT_TRUE(detect_game_installs(registry, std::nullopt).empty());

  write_product_db();
  // The paths are expected as the folders behind the drive links, so D: becomes disk_d and not a
  // path through dosdevices.
  EXPECT_EQ(detect_game_installs(registry, prefix_), (std::vector<fs::path>{game_, beta_}));

  fs::remove(product_db());
  // The database is gone, so the registry answers alone. The spaces around the path are trimmed,
  // and the empty install path adds no candidate.
  write_registry("  D:\\\\Games\\\\WoW Beta\\\\  ", "");
  EXPECT_EQ(detect_game_installs(registry, prefix_), std::vector<fs::path>{beta_});

  // A drive the prefix does not have, and a relative text, name nothing.
  write_registry("Q:\\\\Games", "Games\\\\WoW");
  EXPECT_TRUE(detect_game_installs(registry, prefix_).empty());
}

TEST_F(WinePrefixTree, AProductDatabaseIsReadOnlyAsAPlainFileWithinItsCap) {
  const WineRegistry registry(prefix_);
  const std::string one = install_record("wow", "C:/Program Files (x86)/World of Warcraft");
  // Pads a valid record to an exact size with one more length-delimited field, number 15: 1 byte
  // of key, 3 bytes of length, then the body. A 3-byte varint holds 16384 to 2097151, so the sum
  // is exact only while the body lies in that range.
  auto padded = [&](std::size_t total) {
    const std::size_t body = total - one.size() - 1 - 3;
    return one + testing::key(15, 2) + testing::varint(body) + std::string(body, 'p');
  };

  write_file(product_db(), padded(kProductDbCap));
  EXPECT_EQ(detect_game_installs(registry, prefix_), std::vector<fs::path>{game_});
  // One byte more and nothing is found, although the valid record still stands at the start. A
  // file above the cap is refused whole, not read up to the cap.
  write_file(product_db(), padded(kProductDbCap + 1));
  EXPECT_TRUE(detect_game_installs(registry, prefix_).empty());

  write_file(root_ / "elsewhere.db", one);
  fs::remove(product_db());
  // The link leads to a valid database within the cap, so being a link is the only reason to
  // refuse it.
  fs::create_symlink(root_ / "elsewhere.db", product_db());
  EXPECT_EQ(read_product_db_file(prefix_), std::nullopt);
  EXPECT_TRUE(detect_game_installs(registry, prefix_).empty());

  // The launcher's folder names found in another letter case.
  fs::remove(product_db());
  fs::rename(prefix_ / "drive_c/ProgramData", prefix_ / "drive_c/programdata");
  write_file(prefix_ / "drive_c/programdata/Battle.net/Agent/product.db", one);
  EXPECT_EQ(detect_game_installs(registry, prefix_), std::vector<fs::path>{game_});
}

}  // namespace
}  // namespace brenmar
