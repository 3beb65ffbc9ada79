// Take-over end to end: CurseForge lives in a Wine prefix (its uninstall entry in the
// prefix's system.reg, its program in drive_c) beside the game, found there by the
// real detection; its add-ons in the game's AddOns are given back to the program
// through the commands, and the installed record, the backups and the settings are
// what they should be afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "addons/installed_record.h"
#include "platform/programs.h"
#include "testing/recording_spawner.h"
#include "testing/wine_home.h"
#include "updater_fixture.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::FileSet;

// Builds a Wine prefix with a game and a CurseForge program in it, then replaces the fixture's
// Core with one that detects programs through that prefix. The tests place add-ons in the game
// folder with put(), drive the commands through reply(), and check the results on disk and in the
// settings. Program starts go to a recording spawner, so nothing is really launched.
class TakeOverEndToEnd : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    prefix_ = app_data().parent_path() / "prefix";
    testing::make_wine_prefix(prefix_);
    game_ = testing::add_prefix_game(prefix_);
    const std::vector<testing::UninstallEntry> programs = {
        {"CurseForge", "CurseForge", "Overwolf", "\"C:\\Program Files\\CurseForge\\CurseForge.exe\",0"}};
    // The registry entry and the program file belong together: the entry's icon path, C:\Program
    // Files\CurseForge\CurseForge.exe, is the drive_c file written next.
    testing::write_system_reg(prefix_, testing::kPrefixGameWindowsPath, programs);
    testing::write_file(prefix_ / "drive_c" / "Program Files" / "CurseForge" / "CurseForge.exe", "MZ");

    // The same Core, over the prefix's real registry and programs.
    auto answer = h_.transport->answer;
    // One prefix list is shared by the Core's platform and by WinePrograms, so game detection and
    // program detection look in the same place.
    const auto prefixes = std::make_shared<FixedWinePrefixes>(std::vector<fs::path>{prefix_});
    CoreParts parts = testing::fake_core_parts(h_, app_data());
    parts.platform.wine_prefixes = prefixes;
    parts.platform.programs = std::make_unique<WinePrograms>(prefixes, ProcessEnvironment(), spawner_, "/usr/bin/wine");
    // The real WinePrograms has taken the place of the harness's fake, so the harness's pointer to
    // the fake is cleared.
    h_.programs = nullptr;
    h_.core = build_core(std::move(parts));
    // The new Core has its own session, so it has to be confirmed again. The transport's answer
    // function, saved before the rebuild, is put back for the same reason, and start() points the
    // dispatcher at this Core.
    testing::confirm(h_.core->session);
    h_.transport->answer = answer;
    h_.core->selected_game.set(&retail_flavor());
    start(h_.core);
  }
  fs::path game_addons() const { return game_ / "Interface" / "AddOns"; }
  // Writes straight into AddOns without going through an install, as another add-on manager would.
  void put(const FileSet& files) {
    for (const auto& [path, data] : files) testing::write_file(game_addons() / path, data);
  }

  fs::path prefix_;
  fs::path game_;
  std::shared_ptr<testing::RecordingSpawner> spawner_ = std::make_shared<testing::RecordingSpawner>();
};

TEST_F(TakeOverEndToEnd, TheOtherManagersAddonsComeBackWithTheirRecordAndTheSettingsSay) {
  Pack pack;
  pack.flavor = &retail_flavor();
  pack.groups = {group("alpha", 101, {"Alpha"}), group("beta", 102, {"Beta"})};
  keep_plan(pack);
  // The copies on disk and the offered files differ in their text, so reading code.lua later tells
  // which manager's version is there.
  put(testing::addon_files("Alpha", "alpha from curseforge"));
  put(testing::addon_files("Beta", "beta from curseforge"));
  offer(101, 11, testing::addon_files("Alpha", "alpha 11"));
  offer(102, 21, testing::addon_files("Beta", "beta 21"));

  // The user hands the add-ons to CurseForge, found in the prefix.
  const std::string handed = reply("addon_updates_choose", R"({"who":"curseforge"})");
  EXPECT_EQ(handed, R"({"options":[{"id":"curseforge","name":"CurseForge","icon":null}],"chosen":"curseforge",)"
                    R"("mixed":false,"ask":false,"handed":2})");
  // Neither folder matches its offered files, hence 0 current and 2 replaced out of 2.
  EXPECT_EQ(reply("addon_takeover_plan", R"({"addon":"*"})"),
            R"({"count":2,"current":0,"replaced":2,"by":["CurseForge"],"name":null})");
  EXPECT_EQ(reply("addon_updates_open", R"({"who":"curseforge"})"), "null");
  ASSERT_EQ(spawner_->requests().size(), 1u);
  const SpawnRequest started = spawner_->requests().front();
  EXPECT_EQ(started.arguments.back(),
            (prefix_ / "drive_c" / "Program Files" / "CurseForge" / "CurseForge.exe").native());
  // Wine picks its prefix from WINEPREFIX; without it the program would start in the user's
  // default prefix.
  EXPECT_NE(std::find(started.environment.begin(), started.environment.end(), "WINEPREFIX=" + prefix_.native()),
            started.environment.end());

  // ...and takes them back.
  const std::string taken = reply("addon_take_over", R"({"addon":"*"})");
  // rfind with position 0 can match just at the start, so this checks the beginning of the reply
  // and leaves the rest of the install view open.
  EXPECT_EQ(taken.rfind(R"({"done":2,"failed":[],"install":{"game":"retail",)", 0), 0u) << taken;
  EXPECT_EQ(testing::read_file(game_addons() / "Alpha" / "code.lua"), "alpha 11");
  EXPECT_EQ(testing::read_file(game_addons() / "Beta" / "code.lua"), "beta 21");

  const InstalledRecord record = read_installed_record(game_);
  ASSERT_NE(find_installed_entry(record, 101), nullptr);
  ASSERT_NE(find_installed_entry(record, 102), nullptr);
  EXPECT_EQ(find_installed_entry(record, 101)->file, 11u);
  EXPECT_EQ(find_installed_entry(record, 102)->folders, std::vector<std::string>{"Beta"});
  std::size_t backups = 0;
  // The search is recursive, so it does not depend on how the backup folders are laid out. Each
  // add-on has one code.lua, so two matches mean both were kept.
  for (const auto& entry : fs::recursive_directory_iterator(game_ / ".brenmar-ui" / "backups")) {
    backups += entry.path().filename() == "code.lua" ? 1 : 0;
  }
  EXPECT_EQ(backups, 2u) << "CurseForge's copies are kept";

  // Taking everything back removes the general choice and the per-add-on ones, but the asked mark
  // stays, so the state below still reports "ask" as false.
  EXPECT_EQ(general(), std::nullopt);
  EXPECT_TRUE(overrides().empty());
  EXPECT_TRUE(settings_addon_updates_asked(*core().settings));
  EXPECT_EQ(settings_game_folder(*core().settings, retail_flavor()), std::nullopt) << "found, not stored";
  EXPECT_EQ(reply("addon_updates_state"),
            R"({"options":[{"id":"curseforge","name":"CurseForge","icon":null}],"chosen":"brenmar",)"
            R"("mixed":false,"ask":false,"handed":0})");
}

}  // namespace
}  // namespace brenmar
