// Another account that can write the game folder exchanges a folder the extraction has
// just made in staging for a link to the player's own folder, the moment it is made
// (inotify): whatever the extraction goes on to write, it writes nothing there, and
// nothing that arrives in AddOns is a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addons/addon_fixture.h"
#include "addons/install_fixture.h"
#include "archive/test_tree.h"
#include "doubles/swap_thread.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::FileSet;
using testing::picture_tree;
using testing::write_file;

constexpr std::uint64_t kProject = 7;
// Swaps that come after the extraction wrote everything prove nothing: the run is
// tried again, up to this many times, until the other account acted in time.
constexpr int kTries = 10;

class ExtractionSwapRace : public testing::AddonInstallTest {
 public:
  fs::path staging() const { return game() / ".brenmar-ui" / "staging"; }
  fs::path home() const { return dir_ / "home"; }
  fs::path decoy() const { return game() / "decoy"; }

  // The player's own folder, shaped like what the archive unpacks.
  void plant_home() const {
    fs::remove_all(home());
    write_file(home() / "letter.txt", "the player's own");
    write_file(home() / "Seven" / "Seven.toc", "the player's own");
    write_file(home() / "Libs" / "letter.txt", "the player's own");
  }

  // An add-on whose folder and sub-folder each begin with a large file (the archive
  // lists them first), so that the extraction takes a while between making a folder
  // and creating the file in it, and then hold many more.
  static FileSet slow_files() {
    FileSet files = testing::addon_files("Seven", "return 7\n");
    std::string large;
    for (std::uint32_t x = 1; large.size() < 2'000'000;) {
      x = x * 1103515245U + 12345U;
      large += "local v" + std::to_string(x >> 8) + " = " + std::to_string(x % 977) + "\n";
    }
    files["Seven/Aa.lua"] = large;
    files["Seven/Libs/Aa.lua"] = large;
    for (int i = 0; i < 200; ++i) {
      files["Seven/Libs/w" + std::to_string(10000 + i) + ".lua"] = "-- lib\n";
      files["Seven/w" + std::to_string(10000 + i) + ".lua"] = "-- code\n";
    }
    return files;
  }

  // Whether anything in AddOns is a link.
  bool link_in_addons() const {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(addons(), ec)) {
      if (entry.is_symlink()) return true;
    }
    return false;
  }
};

TEST_F(ExtractionSwapRace, AFolderSwappedForALinkOnceMadeLeadsNowhere) {
  struct Case {
    const char* label;
    std::vector<std::string> made;  // made one inside the other from the staging folder
    fs::path target;                // where the link swapped in leads
  };
  const std::vector<Case> cases = {
      {"the release's own folder in staging, after its check", {"7"}, home()},
      {"an add-on folder of the archive", {"7", "Seven"}, home() / "Seven"},
      {"a sub-folder of an add-on folder", {"7", "Seven", "Libs"}, home() / "Libs"},
  };
  const FileSet files = slow_files();
  for (const Case& c : cases) {
    fs::path swapped_at = staging();
    for (const std::string& name : c.made) swapped_at /= name;
    bool acted = false;
    for (int attempt = 0; attempt < kTries && !acted; ++attempt) {
      plant_home();
      const auto home_before = picture_tree(home());
      fresh_game();
      fs::create_directories(staging());
      fs::create_directory_symlink(c.target, decoy());
      const InstallableFile release = release_of(files, 1);
      {
        testing::SwapWhenMadeThread swapper(staging(), c.made, swapped_at, decoy());
        (void)testing::install_as_a_run(context(), kProject, release, fetch_archive(), false);
        acted = swapper.swapped();
      }
      // Compared whole, not printed: the trees are long.
      EXPECT_TRUE(picture_tree(home()) == home_before) << c.label << ": the player's folder changed";
      EXPECT_FALSE(link_in_addons()) << c.label << ": a link came into AddOns";
      // Put back as it was for the next try.
      if (fs::is_symlink(swapped_at)) fs::remove(swapped_at);
      fs::remove_all(decoy());
    }
    EXPECT_TRUE(acted) << c.label << ": the folder was never made";
  }
}

}  // namespace
}  // namespace brenmar
