// Take-over and the pack's own copy, over a retail game with CurseForge (the general
// updater) and WowUp installed: alpha (behind) and beta (already at the planned file)
// are handed to CurseForge, gamma (with a Wago id) to WowUp by an override.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "games/take_over.h"
#include "updater_fixture.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::FileSet;

// Like the plain addon files but with an X-Wago-ID line in the .toc. The folder name is also the
// file name: "Gamma" gives Gamma/Gamma.toc and Gamma/code.lua.
FileSet wago_files(const std::string& folder, const std::string& code) {
  return {{folder + "/" + folder + ".toc", "## Title: " + folder + "\n## X-Wago-ID: w1\ncode.lua\n"},
          {folder + "/code.lua", code}};
}

class TakeOverTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    store_game_folder();
    install_manager(ManagerKind::CurseForge);
    install_manager(ManagerKind::WowUp);
    Pack pack;
    pack.flavor = &retail_flavor();
    // Five groups for different cases: the first three are installed below, delta is in the pack
    // but not on disk, and plain has no id at all.
    pack.groups = {group("alpha", 101, {"Alpha"}), group("beta", 102, {"Beta"}), group("gamma", 103, {"Gamma"}),
                   group("delta", 104, {"Delta"}),
                   PackAddonGroup{std::nullopt, "plain", {"Plain"}, std::nullopt, false}};
    keep_plan(pack);
    put(testing::addon_files("Alpha", "old alpha"));
    put(testing::addon_files("Beta", "beta 2"));
    put(wago_files("Gamma", "old gamma"));
    offer(101, 11, testing::addon_files("Alpha", "new alpha"));
    offer(102, 2, testing::addon_files("Beta", "beta 2"));
    offer(103, 31, wago_files("Gamma", "new gamma"));
    offer(104, 41, testing::addon_files("Delta", "delta"));
    // Pairs of addon id and installed file, to be read against the offers above: alpha has 1 and
    // is offered 11, so it is behind; beta has 2 and is offered 2, so it is current; gamma has 1
    // and is offered 31.
    core().disk_addons.set({{101, 1}, {102, 2}, {103, 1}});
    const std::vector<AddonChoice> unticked = {{"delta", false}};
    ASSERT_TRUE(settings_set_addon_choices(*core().settings, "retail", unticked).has_value());
    // CurseForge is the general updater, and this override moves gamma alone to WowUp. Together
    // they leave three addons handed over, since delta is unticked.
    const std::vector<AddonOverride> gamma = {{"gamma", Updater{ManagerKind::WowUp}}};
    ASSERT_TRUE(settings_set_overrides(*core().settings, "retail", ManagerKind::CurseForge, gamma).has_value());
  }
  void put(const FileSet& files) {
    for (const auto& [path, data] : files) testing::write_file(addons() / path, data);
  }
  std::string code_of(const std::string& folder) { return testing::read_file(addons() / folder / "code.lua"); }
  // Cuts the state reply down to its end, from "chosen" on, so that the checks do not depend on
  // what comes before. If the key were missing, substr would throw and fail the test.
  std::string handed() {
    const std::string state = reply("addon_updates_state");
    return state.substr(state.find("\"chosen\""));
  }
};

TEST_F(TakeOverTest, ThePreviewCountsTheAddonsAlreadyCurrentAndNamesTheirManagers) {
  // The star stands for all the addons handed over: alpha, beta and gamma make 3, beta is already
  // current, and the other 2 would be replaced.
  EXPECT_EQ(reply("addon_takeover_plan", R"({"addon":"*"})"),
            R"({"count":3,"current":1,"replaced":2,"by":["CurseForge","WowUp"],"name":null})");
  const std::string one = reply("addon_takeover_plan", R"({"addon":"beta"})");
  EXPECT_EQ(one.substr(0, one.find(R"("name")")), R"({"count":1,"current":1,"replaced":0,"by":["CurseForge"],)");
  EXPECT_NE(one.find(R"("name":")"), std::string::npos) << one;
  // The star counts only when it stands alone. delta is unticked, plain has no id and omega is not
  // in the pack, so none of them is handed to a manager.
  for (const char* addon : {"**", "* ", "delta", "plain", "omega", ""}) {
    EXPECT_EQ(error_code("addon_takeover_plan", std::string(R"({"addon":")") + addon + "\"}"), "invalid_request")
        << addon;
  }
  EXPECT_EQ(general(), ManagerKind::CurseForge) << "a preview stores nothing";
}

TEST_F(TakeOverTest, TakingOverOneAddonStoresItsOverrideAndReinstallsItWithABackup) {
  const std::string reply_text = reply("addon_take_over", R"({"addon":"alpha"})");
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(reply_text.rfind(R"({"done":1,"failed":[],"install":{)", 0), 0u) << reply_text;
  EXPECT_EQ(general(), ManagerKind::CurseForge);
  // alpha gets an override with no manager, which exempts it from the general updater. CurseForge
  // stays in charge of the rest, so beta and gamma make up the 2 still handed over.
  EXPECT_EQ(overrides(), (std::vector<AddonOverride>{{"alpha", Updater{}}, {"gamma", Updater{ManagerKind::WowUp}}}));
  EXPECT_EQ(code_of("Alpha"), "new alpha");
  EXPECT_EQ(code_of("Gamma"), "old gamma") << "only the one named";
  EXPECT_FALSE(fs::is_empty(game() / ".brenmar-ui" / "backups"));
  EXPECT_EQ(handed(), R"("chosen":"curseforge","mixed":true,"ask":false,"handed":2})");
}

TEST_F(TakeOverTest, TakingOverAllGivesEveryAddonBackAndListsTheOnesThatFailed) {
  // Makes gamma's download fail, so that alpha and beta count as done and gamma is listed as
  // failed. The updater choice is cleared for all three regardless.
  serve(103, 31, {404, "gone"});
  const std::string reply_text = reply("addon_take_over", R"({"addon":"*"})");
  EXPECT_EQ(reply_text.rfind(R"({"done":2,"failed":[{"name":")", 0), 0u) << reply_text;
  EXPECT_NE(reply_text.find(R"("status":"couldnt_download")"), std::string::npos) << reply_text;
  EXPECT_EQ(general(), std::nullopt);
  EXPECT_TRUE(overrides().empty());
  EXPECT_EQ(code_of("Alpha"), "new alpha");
  EXPECT_EQ(code_of("Gamma"), "old gamma");
  EXPECT_EQ(handed(), R"("chosen":"brenmar","mixed":false,"ask":false,"handed":0})");
}

TEST_F(TakeOverTest, NothingHandedIsRefusedAndStoresNothing) {
  // Clears both the general updater and gamma's override, since either one alone would leave
  // something handed over.
  ASSERT_TRUE(settings_set_overrides(*core().settings, "retail", std::nullopt, {}).has_value());
  const std::string before = testing::read_file(app_data() / "settings.json");
  EXPECT_EQ(error_code("addon_take_over", R"({"addon":"*"})"), "invalid_request");
  EXPECT_EQ(error_code("addon_take_over", R"({"addon":"alpha"})"), "invalid_request");
  EXPECT_EQ(testing::read_file(app_data() / "settings.json"), before);
}

TEST_F(TakeOverTest, TheChoiceIsStoredBeforeTheLockIsTakenAndKeptWhenTheInstallFails) {
  // No flags, so reads block, which the wait below relies on. The watch is set before the command
  // is sent, so the save cannot slip by unseen.
  const int watch = inotify_init1(0);
  inotify_add_watch(watch, app_data().c_str(), IN_MOVED_TO);
  std::optional<CommandOutcome> answer;
  {
    // Held so that the take-over can store its choice but cannot begin to install. The block's end
    // releases it, after the game has been hidden.
    const InstallLock::Hold install = core().install_lock.wait();
    ASSERT_TRUE(dispatcher->invoke("addon_take_over", R"({"addon":"*"})",
                                   [&answer](CommandOutcome o) { answer = std::move(o); }));
    // Room for at least one event: a 16-byte header and a name of up to 255 bytes with its
    // terminator come to 272.
    alignas(inotify_event) char event[512];
    ASSERT_GT(::read(watch, event, sizeof event), 0);  // blocks until the choice is saved
    EXPECT_EQ(general(), std::nullopt);
    EXPECT_EQ(poster.run_pending(), 0u) << "the take-over waits for the install lock";
    // The game goes away while the take-over waits.
    ASSERT_TRUE(settings_set_game_hidden(*core().settings, retail_flavor(), true).has_value());
  }
  ::close(watch);
  poster.run_exactly(1);
  ASSERT_TRUE(answer.has_value());
  ASSERT_NE(answer->error(), nullptr) << envelope_text(*answer);
  // The game is looked up once the lock is obtained, so hiding it during the wait is noticed. The
  // stored choice is kept, and the files stay untouched.
  EXPECT_EQ(answer->error()->code(), "game_not_found");
  EXPECT_EQ(general(), std::nullopt);
  EXPECT_TRUE(overrides().empty());
  EXPECT_EQ(code_of("Alpha"), "old alpha");
}

TEST_F(TakeOverTest, ARunningGameIsToldToReloadOrRestartAndARestartIsNeverLowered) {
  struct Case {
    const char* name;
    bool running;
    bool folder_renamed;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"not running", false, false, std::nullopt, std::nullopt},
      {"every folder still there", true, false, std::nullopt, "reload"},
      {"a folder went away", true, true, std::nullopt, "restart"},
      {"an earlier restart", true, false, "restart", "restart"},
  };
  for (const Case& c : cases) {
    // Each case needs a new core and new folders. The framework has already run SetUp once and
    // will run TearDown at the end, so calling them in this order keeps the pairs balanced.
    TearDown();
    SetUp();
    h_.processes->executables = std::vector<fs::path>{};
    if (c.running) h_.processes->executables->push_back(game() / "Wow.exe");
    // The newer file unpacks to AlphaNew instead of Alpha, so installing it removes a folder, and
    // that is what calls for a restart instead of a reload.
    if (c.folder_renamed) offer(101, 12, testing::addon_files("AlphaNew", "new alpha"));
    // The last case starts at "restart" with an install that by itself needs only a reload, so the
    // hint must not drop back.
    core().apply_hint.set(c.before);
    ASSERT_TRUE(take_over_addons(core(), "alpha").has_value()) << c.name;
    ASSERT_EQ(code_of(c.folder_renamed ? "AlphaNew" : "Alpha"), "new alpha") << c.name;
    EXPECT_EQ(core().apply_hint.copy(), c.after) << c.name;
    EXPECT_EQ(fs::exists(addons() / "Alpha"), !c.folder_renamed) << c.name;
  }
}

TEST_F(TakeOverTest, ThePacksCopyTicksTheAddonAndInstallsItButLeavesTheUpdaterChoice) {
  // SetUp left delta unticked and off the disk, so this one call has to tick it as well as install
  // it.
  const auto view = install_pack_copy(core(), "delta");
  ASSERT_TRUE(view.has_value()) << view.error().code();
  EXPECT_EQ(code_of("Delta"), "delta");
  EXPECT_TRUE(addon_choice(settings_addon_choices(*core().settings, "retail"), "delta").chosen);
  ASSERT_TRUE(install_pack_copy(core(), "gamma").has_value());
  EXPECT_EQ(code_of("Gamma"), "new gamma") << "replaced although WowUp updates it";
  // gamma's files are now the pack's, yet its override still names WowUp: unlike a take-over, this
  // changes the files and not who updates them.
  EXPECT_EQ(overrides(), (std::vector<AddonOverride>{{"gamma", Updater{ManagerKind::WowUp}}}));
  // The star is refused here although a take-over accepts it, since this function installs one
  // named addon.
  for (const char* key : {"plain", "omega", "*"}) {
    const auto refused = install_pack_copy(core(), key);
    ASSERT_FALSE(refused.has_value()) << key;
    EXPECT_EQ(refused.error().code(), "invalid_request") << key;
  }
}

}  // namespace
}  // namespace brenmar
