/*
 * Compares AddonFolderFacts, which keeps what it has read about add-on folders, with the free
 * functions that answer the same questions. The fixture supplies a temporary game folder, and its
 * helper puts the questions to both sides for a list of names. The other tests pin what a
 * comparison cannot show: a linked or absent AddOns folder, and how one object holds on to its
 * first answers while a new one sees the changed disk.
 */
#include "game/addon_folder_facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/toc.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The temporary folder plays the game folder and starts out empty. AddOns appears only once a test
// writes into it or links it, which the test without an AddOns folder relies on. The elsewhere
// folder lies outside AddOns and serves as a link target.
class FolderFacts : public ::testing::Test {
 protected:
  fs::path addons() const { return dir_ / "Interface/AddOns"; }
  fs::path elsewhere() const { return dir_ / "elsewhere"; }

  // Every answer of fresh facts against the readers of game/toc.h, for each name.
  void expect_as_readers(const std::vector<std::string>& names) {
    // The facts are made here, after the tree is complete, and one object answers for the whole
    // list. Files changed while this runs could make the kept answers differ from the readers.
    AddonFolderFacts facts = AddonFolderFacts::of_game_folder(dir_.path());
    for (const std::string& name : names) {
      // Asked twice, in both orders, so a kept answer is compared as well.
      for (int round = 0; round < 2; ++round) {
        // This reader takes the AddOns folder, while the four below take the game folder and find
        // AddOns from there.
        EXPECT_EQ(facts.has_entries(name), addon_folder_has_entries(addons(), name)) << name;
        EXPECT_EQ(facts.version(name), read_toc_version(dir_.path(), name)) << name;
        EXPECT_EQ(facts.title(name), read_toc_title(dir_.path(), name)) << name;
        EXPECT_EQ(facts.title_or_folder(name), toc_title_or_folder(dir_.path(), name)) << name;
        EXPECT_EQ(facts.has_wago_id(name), any_toc_has_wago_id(dir_.path(), name)) << name;
      }
    }
  }

  TempDir dir_;
};

TEST_F(FolderFacts, AnswerAsTheReadersDo) {
  write_file(addons() / "Plain/Plain.toc", "## Title: Plain Bars\n## Version: 1.2\n");
  // The title is a colour code around no text, while the second TOC in the folder has a title, a
  // version and an id. Both sides must settle on the same file for each field.
  write_file(addons() / "Split/Split.toc", "## Title: |cff000000|r\n");
  write_file(addons() / "Split/Split_Mainline.toc", "## Title: Split Main\n## Version: 3\n## X-Wago-ID: w1\n");
  write_file(addons() / "NoFields/NoFields.toc", "## Interface: 110000\n");
  write_file(addons() / "NoToc/readme.txt", "## Title: Not a TOC\n");
  write_file(addons() / "TWIN/twin.toc", "## Title: Twin\n");
  // The title line plus kTocCap bytes puts the file above the cap, although its title stands at
  // the very start.
  write_file(addons() / "Big/Big.toc", "## Title: Big\n" + std::string(kTocCap, '#'));
  write_file(elsewhere() / "Linked.toc", "## Title: Through a link\n");
  fs::create_directory_symlink(elsewhere(), addons() / "Linked");
  // "Twin" asks for the folder TWIN in another letter case. The empty name and ".." would lead to
  // AddOns itself and to its parent if they were simply joined to the path.
  expect_as_readers({"Plain", "Split", "NoFields", "NoToc", "Twin", "TWIN", "Big", "Linked", "Missing", "", ".."});
}

TEST_F(FolderFacts, LinkedAddOnsFolderShowsPresenceButNoTocFields) {
  // The readers of TOC fields refuse a linked AddOns folder, while presence is looked
  // for at the path as written: both stay as they were.
  write_file(elsewhere() / "Real/Real.toc", "## Title: Real\n## Version: 2\n");
  // Interface is a real folder, so the link at AddOns is the only difference from a usual tree.
  fs::create_directories(dir_ / "Interface");
  fs::create_directory_symlink(elsewhere(), addons());
  AddonFolderFacts facts = AddonFolderFacts::of_game_folder(dir_.path());
  EXPECT_EQ(facts.addons_folder(), addons());
  EXPECT_TRUE(facts.has_entries("Real"));
  EXPECT_EQ(facts.title("Real"), std::nullopt);
  EXPECT_EQ(facts.version("Real"), std::nullopt);
  expect_as_readers({"Real"});
}

TEST_F(FolderFacts, WithoutAnAddOnsFolderNothingIsPresent) {
  AddonFolderFacts facts = AddonFolderFacts::of_game_folder(dir_.path());
  // The path is given even though nothing exists there.
  EXPECT_EQ(facts.addons_folder(), addons());
  EXPECT_FALSE(facts.has_entries("Any"));
  EXPECT_EQ(facts.version("Any"), std::nullopt);
  // Without a TOC to read, the title falls back to the folder name as asked, while the version has
  // no value.
  EXPECT_EQ(facts.title_or_folder("Any"), "Any");
}

TEST_F(FolderFacts, KeptForOneViewAndReadAfreshByTheNext) {
  write_file(addons() / "A/A.toc", "## Title: Old\n## Version: 1\n");
  AddonFolderFacts view = AddonFolderFacts::of_game_folder(dir_.path());
  EXPECT_EQ(view.title("A"), "Old");
  // This question also settles B as absent for this view. The absence is kept like any other
  // answer, so B stays absent below even after its folder is written.
  EXPECT_FALSE(view.any_has_entries(std::vector<std::string>{"B", "C"}));
  EXPECT_TRUE(view.any_has_entries(std::vector<std::string>{"B", "A"}));

  write_file(addons() / "A/A.toc", "## Title: New\n## Version: 2\n");
  write_file(addons() / "B/B.toc", "## Title: Bee\n");
  EXPECT_EQ(view.title("A"), "Old") << "one view answers as it first read";
  EXPECT_FALSE(view.has_entries("B"));

  AddonFolderFacts next = AddonFolderFacts::of_game_folder(dir_.path());
  EXPECT_EQ(next.title("A"), "New");
  EXPECT_EQ(next.version("A"), "2");
  EXPECT_TRUE(next.has_entries("B"));
  // Facts made after the removal find no version, so nothing is carried over from the earlier
  // objects.
  fs::remove_all(addons() / "A");
  EXPECT_EQ(AddonFolderFacts::of_game_folder(dir_.path()).version("A"), std::nullopt);
}

}  // namespace
}  // namespace brenmar
