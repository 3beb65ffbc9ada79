// Another account that can write the game folder exchanges a folder the program has just
// looked at for a link to the player's own folder, the moment the program opens it
// (inotify): whatever the program goes on to write, it writes nothing there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "addons/data_addon.h"
#include "addons/install_intent.h"
#include "addons/installed_record.h"
#include "addons/pack_lua_before.h"
#include "addons/toc_stamp.h"
#include "archive/test_tree.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "doubles/swap_thread.h"
#include "file_names/file_name_rules.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::picture_tree;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kSwapNow = 1735787045'000;

class FolderSwapRace : public ::testing::Test {
 public:
  fs::path game() const { return dir_ / "game"; }
  fs::path work() const { return game() / ".brenmar-ui"; }
  fs::path staging() const { return work() / "staging"; }
  fs::path addons() const { return game() / "Interface" / "AddOns"; }
  fs::path home() const { return dir_ / "home"; }
  fs::path decoy() const { return game() / "decoy"; }

  void SetUp() override {
    write_file(addons() / "BrenmarUI" / "BrenmarUI.toc",
               "## Title: Brenmar UI\n## Interface: 110005\n## X-BrenmarUI-Install: 1\n");
    write_file(addons() / "BrenmarUI" / "Pack.lua", "-- main\n");
  }

  // The player's own folder, shaped like the folders the program writes in.
  void plant_home() const {
    fs::remove_all(home());
    write_file(home() / "installed.json", "the player's own");
    write_file(home() / "setup-before.json", "the player's own");
    write_file(home() / "staging" / "letter.txt", "the player's own");
    write_file(home() / "BrenmarUI" / "BrenmarUI.toc", "the player's own");
    // As the player's other game folder's work folder holds it.
    write_file(home() / std::string(kRemovalIntentName), "the player's own");
  }

  // Files that the program lists or clears before it acts widen the window a check
  // and an act by path leave open.
  static void plant_names(const fs::path& folder, const std::string& prefix = "f") {
    for (int i = 0; i < 2000; ++i) write_file(folder / (prefix + std::to_string(10000 + i)), "");
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
};

TEST_F(FolderSwapRace, AFolderSwappedForALinkAfterItWasOpenedLeadsNowhere) {
  struct Case {
    const char* label;
    std::function<void()> plant;
    fs::path watched;  // swapped for `decoy` the moment it is opened
    fs::path target;   // where `decoy` leads
    std::function<void(GameFolderHandle&)> act;
    std::string kept = {};  // a file the act leaves in the folder it opened (at `decoy` once swapped)
  };
  const InstalledAddon entry{7, 1, std::string(64, 'a'), 1, {"Seven"}, {}, std::nullopt};
  // A marked TOC of many lines: the stamp takes a while between its read and its write.
  std::string big_toc = "## Title: Brenmar UI\n## Interface: 110005\n## X-BrenmarUI-Install: 1\n";
  while (big_toc.size() < 60 * 1024) big_toc += "## X-Note: " + std::string(40, 'n') + "\n";
  const fs::path staged = staging() / "own" / "BrenmarUI";
  const InstallIntent install{entry, {}, {}};
  const RemovalIntent removal{7, {"Seven"}, {"Seven"}, "retail", ""};
  // A removal that does not read, long enough to take a while: kept aside in its folder.
  std::string unread = R"({"removal":1,"project":7,"folders":[)";
  for (int i = 0; i < 200000; ++i) unread += "\"F" + std::to_string(i) + "\",";
  unread += R"("Seven"]})";
  const std::vector<Case> cases = {
      {"the installed record, replaced whole in the work folder", [&] { plant_names(work()); }, work(), home(),
       [&](GameFolderHandle& game) {
         HeldRecord held(game, rules_, ops_);
         (void)held.change([&](InstalledRecord& record) { record = {entry}; });
       }},
      // Temporary files a stopped write left, removed before the new one is made.
      {"the kept Pack.lua digest, replaced whole in the work folder",
       [&] { plant_names(work(), "setup-before.json.part."); }, work(), home(),
       [&](GameFolderHandle& game) { (void)keep_pack_lua(game, PackLuaDigest(), ops_); }},
      {"the data add-on, staged in the work folder's staging", [&] { plant_names(staging()); }, work(), home(),
       [&](GameFolderHandle& game) { (void)write_data_addon(game, "pack = 1\n", rules_, ops_, kSwapNow); }},
      {"a staged TOC being stamped", [&] { write_file(staged / "BrenmarUI.toc", big_toc); }, staged,
       home() / "BrenmarUI",
       [&](GameFolderHandle& game) {
         (void)stamp_and_install_staged(game, kMainAddon, staged, AddonStamp{20, "production"}, "pack = 1\n", rules_,
                                        ops_, kSwapNow);
       }},
      // Temporary files of each intent that a stopped write left, cleared before it is written.
      {"an install's intent, written before its folders move",
       [&] { plant_names(work(), "installing-group-1.json.part."); }, work(), home(),
       [&](GameFolderHandle& game) { (void)write_group_intent(game, std::span(&install, 1), rules_, ops_); },
       "installing-group-1.json"},
      {"the own add-ons' intent, written before their folders move",
       [&] { plant_names(work(), std::string(kOwnIntentName) + ".part."); }, work(), home(),
       [&](GameFolderHandle& game) { (void)write_install_intent(game, install, kOwnIntentName, rules_, ops_); },
       std::string(kOwnIntentName)},
      {"an uninstall's intent, written before its folders move",
       [&] { plant_names(work(), std::string(kRemovalIntentName) + ".part."); }, work(), home(),
       [&](GameFolderHandle& game) { (void)write_removal_intent(game, removal, rules_, ops_); },
       std::string(kRemovalIntentName)},
      {"an uninstall's intent that does not read, kept aside",
       [&] { write_file(work() / std::string(kRemovalIntentName), unread); }, work(), home(),
       [&](GameFolderHandle& game) { (void)settle_removal_intent(game, rules_, ops_, kSwapNow); },
       std::string(kRemovalIntentName) + ".unread-1"},
  };
  for (const Case& c : cases) {
    plant_home();
    const auto home_before = picture_tree(home());
    fs::remove_all(work());
    fs::remove_all(decoy());
    (void)testing::held_game(game(), rules_);
    c.plant();
    fs::create_directory_symlink(c.target, decoy());
    GameFolderHandle held = testing::held_game(game(), rules_);
    {
      testing::SwapOnOpenThread swapper(c.watched, c.watched, decoy());
      // The act's next step after the open waits for the swap: on a loaded machine the
      // act could otherwise be through before the other thread runs at all.
      ops_.before_each([&](FileOp, const fs::path&) { swapper.hold_until_swapped(); });
      c.act(held);
      ops_.before_each({});
      EXPECT_TRUE(swapper.swapped()) << c.label << ": the folder was never opened";
    }
    // Compared whole, not printed: a stamped TOC is long.
    EXPECT_TRUE(picture_tree(home()) == home_before) << c.label << ": the player's folder changed";
    if (!c.kept.empty()) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(decoy() / c.kept))) << c.label << ": not in its folder";
    }
    // Put back as it was for the next case.
    if (fs::is_symlink(c.watched)) {
      fs::remove(c.watched);
      fs::rename(decoy(), c.watched);
    }
  }
}

}  // namespace
}  // namespace brenmar
