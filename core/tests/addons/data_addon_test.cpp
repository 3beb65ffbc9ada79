/*
 * Checks the code that writes a generated data add-on beside the main add-on and replaces the main
 * add-on's Pack.lua, on a real folder tree in a temporary folder. Each test gets a marked main
 * add-on from SetUp, changes the tree or arms a failure in ops_, calls the code under test, then
 * compares files, backups and whole-tree pictures. Several tables wipe the game folder and call
 * SetUp again between cases, so SetUp has to work more than once in one test. The other tables
 * carry their tree from case to case, and there the order of the cases matters.
 */
#include "addons/data_addon.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/test_tree.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "file_names/file_name_rules.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using K = FolderError::Kind;
using testing::picture_tree;
using testing::read_file;
using testing::TempDir;
using testing::TreePicture;
using testing::write_file;

// In milliseconds. Passed as the time of each write, it fixes the name of the backup folder the
// tests look for, 20250102T030405Z.
constexpr std::int64_t kNow = 1735787045'000;  // 2025-01-02T03:04:05Z

// The whole TOC, compared byte for byte, so its CRLF line ends and the empty line count. The
// interface values are those SetUp writes in the main add-on's TOC, with the spaces around them
// trimmed.
const std::string kToc =
    "## Interface: 110005, 110007\r\n"
    "## Title: Brenmar UI Data\r\n"
    "## Notes: Your setup from Brenmar. Keep it enabled.\r\n"
    "## Author: Brenmar UI\r\n"
    "## X-BrenmarUI-Install: 1\r\n"
    "## Group: BrenmarUI\r\n"
    "## IconTexture: Interface\\AddOns\\BrenmarUI_Data\\brenmar\r\n"
    "\r\n"
    "Pack.lua\r\n";

// The members are public because the case tables hold lambdas that take a DataAddon&. The test
// bodies belong to derived classes, and C++ would not let them reach protected members through a
// reference to the base.
class DataAddon : public ::testing::Test {
 public:
  fs::path game() const { return dir_ / "game"; }
  fs::path addons() const { return game() / "Interface" / "AddOns"; }
  fs::path main() const { return addons() / "BrenmarUI"; }
  fs::path data() const { return addons() / "BrenmarUI_Data"; }
  fs::path backups() const { return game() / ".brenmar-ui" / "backups"; }

  void SetUp() override {
    // The first interface line has spaces before and inside it and the second holds another value.
    // The expected TOC shows that the first one is used, trimmed to "110005, 110007", and that the
    // later "1" is ignored.
    write_file(main() / "BrenmarUI.toc",
               "## Title: Brenmar UI\n  ## Interface:  110005, 110007 \n## X-BrenmarUI-Install: 1\n"
               "## Interface: 1\n## X-Brenmar-Version: 12\n");
    write_file(main() / "Media" / "Icons" / "brenmar.tga", "TGA");
    write_file(main() / "Pack.lua", "-- main\n");
    (void)testing::held_game(game(), rules_);
  }

  // Takes a new handle on the game folder for each call. The result is true when the add-on was
  // written, false when it already was as wanted, and an error when the write was refused or
  // failed.
  std::expected<bool, FolderError> write(std::string_view pack_lua) {
    GameFolderHandle held = testing::held_game(game(), rules_);
    return write_data_addon(held, pack_lua, rules_, ops_, kNow);
  }

  // Sorted because a directory iterator gives its entries in no set order. No backups folder at
  // all counts as no backups.
  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    if (!fs::exists(backups())) return names;
    for (const auto& e : fs::directory_iterator(backups())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  // Declared before ops_, which is built from it: members are initialised in the order of their
  // declaration.
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
};

TEST_F(DataAddon, WritesTheExactTocTextPackAndIconOnce) {
  // An expected equals a bool only when it holds that value, so an error fails this check as well
  // as the check for false further down.
  ASSERT_EQ(write("pack = 1\n"), true);
  EXPECT_EQ(read_file(data() / "BrenmarUI_Data.toc"), kToc);
  EXPECT_EQ(read_file(data() / "Pack.lua"), "pack = 1\n");
  EXPECT_EQ(read_file(data() / "brenmar.tga"), "TGA");
  // Exactly the TOC, Pack.lua and the icon, so a leftover temporary file would be noticed.
  EXPECT_EQ(picture_tree(data()).size(), 3u);
  EXPECT_TRUE(backup_names().empty());
  EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging"));
  EXPECT_TRUE(data_addon_matches(game(), "pack = 1\n", rules_));

  // The same pack again: nothing written, no backup, not even a staging folder.
  const TreePicture before = picture_tree(game());
  // Sets the call counts back to zero, so that the sum below covers the second write alone.
  ops_.reset();
  ASSERT_EQ(write("pack = 1\n"), false);
  EXPECT_EQ(picture_tree(game()), before);
  EXPECT_EQ(ops_.calls(FileOp::MakeFolder) + ops_.calls(FileOp::CreateFile) + ops_.calls(FileOp::Rename), 0);

  // Another pack: written again, the previous data add-on kept in one backup.
  ASSERT_EQ(write("pack = 2\n"), true);
  EXPECT_EQ(read_file(data() / "Pack.lua"), "pack = 2\n");
  EXPECT_EQ(backup_names(), std::vector<std::string>{"20250102T030405Z"});
  EXPECT_EQ(read_file(backups() / "20250102T030405Z" / "BrenmarUI_Data" / "Pack.lua"), "pack = 1\n");
}

// The cases run one after another on the same tree, and each write repairs what its case changed.
// Only the new interface value stays, because it lives in the main add-on, and the last check
// relies on that.
TEST_F(DataAddon, RewritesWhatDiffersFromTheWantedAddOn) {
  ASSERT_EQ(write("p"), true);
  struct Case {
    const char* label;
    std::function<void(DataAddon&)> change;
  };
  const std::vector<Case> cases = {
      {"an edited TOC", [](DataAddon& t) { write_file(t.data() / "BrenmarUI_Data.toc", kToc + "x.lua\r\n"); }},
      {"a new interface value",
       [](DataAddon& t) {
         write_file(t.main() / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\r\n## Interface: 120000\r\n");
       }},
      {"Pack.lua missing", [](DataAddon& t) { fs::remove(t.data() / "Pack.lua"); }},
      {"Pack.lua a link",
       [](DataAddon& t) {
         // The link leads to a file with the very text that is wanted, so only its being a link
         // can make the add-on differ.
         write_file(t.dir_ / "p", "p");
         fs::remove(t.data() / "Pack.lua");
         fs::create_symlink(t.dir_ / "p", t.data() / "Pack.lua");
       }},
  };
  for (const Case& c : cases) {
    c.change(*this);
    EXPECT_FALSE(data_addon_matches(game(), "p", rules_)) << c.label;
    EXPECT_EQ(write("p"), true) << c.label;
    EXPECT_TRUE(data_addon_matches(game(), "p", rules_)) << c.label;
    // Looks at the entry itself. Following it would take a link to a regular file for a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data() / "Pack.lua"))) << c.label;
  }
  // The first line is 14 characters up to the value, 6 for 120000 and 2 for the line end, 22 in
  // all.
  EXPECT_EQ(read_file(data() / "BrenmarUI_Data.toc").substr(0, 22), "## Interface: 120000\r\n");
}

// The icon is missing, a folder, a link, or a plain file reached through a linked Media folder. In
// the last two, copying it would bring in bytes from outside the game folder.
TEST_F(DataAddon, GoesOnWithoutAnIconThatIsNoPlainFile) {
  const std::vector<std::function<void(DataAddon&)>> plants = {
      [](DataAddon& t) { fs::remove(t.main() / "Media" / "Icons" / "brenmar.tga"); },
      [](DataAddon& t) {
        fs::remove(t.main() / "Media" / "Icons" / "brenmar.tga");
        fs::create_directory(t.main() / "Media" / "Icons" / "brenmar.tga");
      },
      [](DataAddon& t) {
        write_file(t.dir_ / "outside.tga", "outside");
        fs::remove(t.main() / "Media" / "Icons" / "brenmar.tga");
        fs::create_symlink(t.dir_ / "outside.tga", t.main() / "Media" / "Icons" / "brenmar.tga");
      },
      [](DataAddon& t) {
        write_file(t.dir_ / "outside" / "Icons" / "brenmar.tga", "outside");
        fs::remove_all(t.main() / "Media");
        fs::create_directory_symlink(t.dir_ / "outside", t.main() / "Media");
      },
  };
  for (std::size_t i = 0; i < plants.size(); ++i) {
    fs::remove_all(game());
    SetUp();
    plants[i](*this);
    ASSERT_EQ(write("p"), true) << i;
    // Does not follow links, so a link left in the icon's place would be found even if it led
    // nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "brenmar.tga"))) << i;
    // The TOC names the icon even when none was copied, so its text does not depend on the icon.
    EXPECT_EQ(read_file(data() / "BrenmarUI_Data.toc"), kToc) << i;
  }
}

TEST_F(DataAddon, RefusesWithoutOurMainAddOnOrOverAFolderNotOurs) {
  struct Case {
    const char* label;
    std::function<void(DataAddon&)> plant;
    K kind;
  };
  const std::vector<Case> cases = {
      {"an unmarked data folder",
       [](DataAddon& t) { write_file(t.data() / "BrenmarUI_Data.toc", "## Title: Someone's data\r\n"); }, K::NotOurs},
      {"a data folder without a TOC", [](DataAddon& t) { write_file(t.data() / "Pack.lua", "x"); }, K::NotOurs},
      {"a file named as the data folder", [](DataAddon& t) { write_file(t.data(), "x"); }, K::NotOurs},
      {"no main add-on", [](DataAddon& t) { fs::remove_all(t.main()); }, K::NotInstalled},
      {"an unmarked main add-on", [](DataAddon& t) { write_file(t.main() / "BrenmarUI.toc", "## Interface: 1\n"); },
       K::NotOurs},
      {"a main add-on without an interface line",
       [](DataAddon& t) { write_file(t.main() / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n"); }, K::NotOurs},
  };
  for (const Case& c : cases) {
    fs::remove_all(game());
    SetUp();
    c.plant(*this);
    // Taken after the case is planted, so the comparison shows what the refused write did and not
    // what the case did.
    const TreePicture before = picture_tree(game());
    auto r = write("p");
    // Asks whether the result holds an error. A held false, meaning nothing to write, would count
    // as success here and fail the check.
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, c.kind) << c.label;
    EXPECT_EQ(picture_tree(game()), before) << c.label;
    EXPECT_FALSE(data_addon_matches(game(), "p", rules_)) << c.label;
  }
}

// The old add-on must come back whole, whichever step fails. Renames 2 to 10 fail in the last
// case: the first has already put the old folder aside, so a rename after the tenth has to bring
// it back.
TEST_F(DataAddon, AFailureLeavesTheOldDataAddOnAndNoStaging) {
  ASSERT_EQ(write("old"), true);
  const TreePicture before = picture_tree(addons());
  struct Case {
    FileOp op;
    int first;
    int last;
    int errno_value;
  };
  const std::vector<Case> cases = {
      {FileOp::Write, 1, 1, ENOSPC},   // the TOC
      {FileOp::CopyFile, 1, 1, EIO},   // the icon
      {FileOp::Write, 2, 2, EROFS},    // Pack.lua
      {FileOp::Rename, 2, 10, EBUSY},  // moving the new folder in, after the old one went aside
  };
  for (const Case& c : cases) {
    // Call numbers start again at 1 for each case. Without this the earlier writes would use up
    // the numbers that are meant to fail.
    ops_.reset();
    ops_.fail_calls(c.op, c.first, c.last, c.errno_value);
    auto r = write("new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::WriteFailed);
    EXPECT_EQ(r.error().failure.code, c.errno_value);
    EXPECT_EQ(picture_tree(addons()), before);
    EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging"));
  }
}

TEST_F(DataAddon, MainPackLuaIsReplacedWithTheStampKept) {
  const std::string toc = read_file(main() / "BrenmarUI.toc");
  GameFolderHandle held = testing::held_game(game(), rules_);
  ASSERT_TRUE(update_main_addon_pack_lua(held, "new pack\n", rules_, ops_, kNow));
  EXPECT_EQ(read_file(main() / "Pack.lua"), "new pack\n");
  EXPECT_EQ(read_file(main() / "BrenmarUI.toc"), toc);
  EXPECT_EQ(read_file(main() / "Media" / "Icons" / "brenmar.tga"), "TGA");
  // The backup holds the Pack.lua from before the update, under the add-on's own folder name.
  EXPECT_EQ(read_file(backups() / "20250102T030405Z" / "BrenmarUI" / "Pack.lua"), "-- main\n");
  EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging"));
  EXPECT_TRUE(pack_lua_is_current(main(), "new pack\n", rules_));
  // One byte shorter than the file, while the next text has the same length and differs in one
  // letter. Neither a prefix nor an equal size is enough to be current.
  EXPECT_FALSE(pack_lua_is_current(main(), "new pack", rules_));
  EXPECT_FALSE(pack_lua_is_current(main(), "new pacK\n", rules_));
}

TEST_F(DataAddon, MainPackLuaIsNeverWrittenIntoAFolderNotOurs) {
  struct Case {
    const char* label;
    std::function<void(DataAddon&)> plant;
    K kind;
  };
  const std::vector<Case> cases = {
      {"no main add-on", [](DataAddon& t) { fs::remove_all(t.main()); }, K::NotInstalled},
      {"an unmarked main add-on",
       [](DataAddon& t) { write_file(t.main() / "BrenmarUI.toc", "## Title: someone else's\n"); }, K::NotOurs},
      {"a main add-on reached through a link",
       [](DataAddon& t) {
         // The folder behind the link is a properly marked add-on, so the refusal comes from the
         // link and not from a missing mark.
         fs::rename(t.main(), t.dir_ / "elsewhere");
         fs::create_directory_symlink(t.dir_ / "elsewhere", t.main());
       },
       K::NotOurs},
  };
  for (const Case& c : cases) {
    fs::remove_all(game());
    // Frees the name for the rename above, which cannot replace a folder that has files in it.
    fs::remove_all(dir_ / "elsewhere");
    SetUp();
    c.plant(*this);
    GameFolderHandle held = testing::held_game(game(), rules_);
    // Pictures the whole temporary folder and not just the game, so a write that went through the
    // link into elsewhere would show too.
    const TreePicture before = picture_tree(dir_.path());
    auto r = update_main_addon_pack_lua(held, "new pack\n", rules_, ops_, kNow);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, c.kind) << c.label;
    EXPECT_EQ(picture_tree(dir_.path()), before) << c.label;
  }
}

TEST_F(DataAddon, InstalledPackLuaGivesTheComparableText) {
  // The comparable text has plain line feeds and no id line, so two packs that differ just in
  // these compare equal.
  write_file(main() / "Pack.lua", "local pack = {\r\n  id = \"abc\",\r\n  x = 1,\r\n}\r\n");
  EXPECT_EQ(installed_pack_lua(game(), rules_), "local pack = {\n  x = 1,\n}\n");
  // The byte 0xFF cannot occur in UTF-8, and such a file gives no text at all.
  write_file(main() / "Pack.lua", "\xFF");
  EXPECT_EQ(installed_pack_lua(game(), rules_), std::nullopt);
  fs::remove(main() / "Pack.lua");
  // The target is readable Lua, so the empty result comes from Pack.lua being a link.
  write_file(dir_ / "p.lua", "x = 1\n");
  fs::create_symlink(dir_ / "p.lua", main() / "Pack.lua");
  EXPECT_EQ(installed_pack_lua(game(), rules_), std::nullopt);
  write_file(main() / "BrenmarUI.toc", "## Title: not ours\n");
  EXPECT_EQ(installed_pack_lua(game(), rules_), std::nullopt);
}

}  // namespace
}  // namespace brenmar
