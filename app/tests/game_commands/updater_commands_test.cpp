// The add-on updater commands through the dispatcher, over a retail game whose kept
// plan has four add-ons: alpha (a CurseForge project, on disk), beta (a project, not on
// disk), gamma (no project, on disk, with a Wago id) and delta (a project, on disk, but
// unticked).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "updater_fixture.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// Each test sends a command through the inherited dispatcher, compares the envelope text with
// state(), then reads the stored choice back with general() and overrides(). The four add-ons
// differ in one respect each, so a handed count shows which of them a manager took.
class UpdaterCommandsTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    // Must run first: the base makes the folders and starts the dispatcher on the core that the
    // lines below fill.
    UpdaterTest::SetUp();
    store_game_folder();
    Pack pack;
    pack.flavor = &retail_flavor();
    pack.groups = {group("alpha", 101, {"Alpha"}), group("beta", 102, {"Beta"}),
                   PackAddonGroup{std::nullopt, "gamma", {"Gamma"}, std::nullopt, false},
                   group("delta", 104, {"Delta"})};
    keep_plan(pack);
    put_addon("Alpha");
    put_addon("Gamma", /*wago=*/true);
    put_addon("Delta");
    // Delta has both a project and a folder, so this stored choice is all that keeps it from being
    // handed over.
    const std::vector<AddonChoice> unticked = {{"delta", false}};
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with delta still
    // ticked.
    ASSERT_TRUE(settings_set_addon_choices(*core().settings, "retail", unticked).has_value());
  }
  // The raw text of the file, so that comparing it before and after a refused command shows a
  // change to any setting, not just to the updater ones.
  std::string settings() { return testing::read_file(app_data() / "settings.json"); }
};

// Replies are compared as text, so member order and spacing count. `options` is pasted in
// unescaped and must already be JSON objects joined by commas; an empty one gives `[]`.
std::string state(std::string_view options, std::string_view chosen, bool mixed, bool ask, int handed) {
  return std::string(R"({"options":[)") + std::string(options) + R"(],"chosen":")" + std::string(chosen) +
         R"(","mixed":)" + (mixed ? "true" : "false") + R"(,"ask":)" + (ask ? "true" : "false") + R"(,"handed":)" +
         std::to_string(handed) + "}";
}

constexpr const char* kCurseForge = R"({"id":"curseforge","name":"CurseForge","icon":null})";
constexpr const char* kWowUp = R"({"id":"wowup","name":"WowUp","icon":null})";
constexpr const char* kWowUpCf = R"({"id":"wowup_cf","name":"WowUp-CF","icon":null})";

TEST_F(UpdaterCommandsTest, WithoutAManagerTheProgramUpdatesAllAndNothingIsAsked) {
  EXPECT_EQ(reply("addon_updates_state"), state("", "brenmar", false, false, 0));
}

TEST_F(UpdaterCommandsTest, TheQuestionIsAskedUntilDismissedAndDismissingChangesNoChoice) {
  install_manager(ManagerKind::CurseForge);
  EXPECT_EQ(reply("addon_updates_state"), state(kCurseForge, "brenmar", false, true, 0));
  // The second round shows that dismissing again is no error and gives the same state.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(reply("addon_updates_dismiss"), state(kCurseForge, "brenmar", false, false, 0));
  }
  EXPECT_EQ(general(), std::nullopt);
  EXPECT_TRUE(overrides().empty());
}

TEST_F(UpdaterCommandsTest, ChoosingAManagerThatIsNotFoundOrIsMisspeltIsRefused) {
  install_manager(ManagerKind::WowUp);
  const std::string before = settings();
  // Ids must match exactly: neither letter case nor surrounding spaces are forgiven. "wago" is
  // spelt right but not installed, since WowUp is the only manager here.
  for (const char* who : {"curseforge", "CurseForge", " wowup", "wowup ", "wago", ""}) {
    EXPECT_EQ(error_code("addon_updates_choose", std::string(R"({"who":")") + who + "\"}"), "invalid_request") << who;
  }
  EXPECT_EQ(settings(), before);
}

TEST_F(UpdaterCommandsTest, ChoosingCurseForgeHandsItWhatItCanUpdateAndClearsTheOverrides) {
  install_manager(ManagerKind::CurseForge);
  install_manager(ManagerKind::WowUp);
  // Written straight to the settings, so the test starts with an override while no general updater
  // is chosen.
  const std::vector<AddonOverride> old = {{"gamma", Updater{ManagerKind::WowUp}}};
  ASSERT_TRUE(settings_set_overrides(*core().settings, "retail", std::nullopt, old).has_value());
  const std::string options = std::string(kCurseForge) + "," + kWowUp;
  // Gamma's override alone makes the state mixed and counts as the one handed add-on. The question
  // is not asked although nobody dismissed it.
  EXPECT_EQ(reply("addon_updates_state"), state(options, "brenmar", true, false, 1));

  // alpha only: beta is not on disk, gamma has no project, delta is unticked.
  EXPECT_EQ(reply("addon_updates_choose", R"({"who":"curseforge"})"), state(options, "curseforge", false, false, 1));
  EXPECT_EQ(general(), ManagerKind::CurseForge);
  EXPECT_TRUE(overrides().empty());
  // Refused while alpha is handed to CurseForge; the same request is accepted below, once that
  // manager is gone.
  EXPECT_EQ(error_code("addon_updates_choose", R"({"who":"brenmar"})"), "invalid_request")
      << "handed add-ons come back through the take-over";

  // Empties only the list of installed programs; the helper leaves the settings alone. With no
  // manager found, the state names the program again and counts nothing as handed.
  uninstall_managers();
  EXPECT_EQ(reply("addon_updates_state"), state("", "brenmar", false, false, 0));
  install_manager(ManagerKind::WowUp);
  EXPECT_EQ(reply("addon_updates_choose", R"({"who":"brenmar"})"), state(kWowUp, "brenmar", false, false, 0));
  EXPECT_EQ(general(), std::nullopt);
}

TEST_F(UpdaterCommandsTest, HandingTheOnlyChoiceRowToAManagerMakesItTheGeneralUpdater) {
  install_manager(ManagerKind::WowUp);
  // With only WowUp installed, gamma is the one row with a choice, so the choice is kept as the
  // general updater and not as an override. The handed count of 1 is gamma.
  EXPECT_EQ(reply("addon_set", R"({"addon":"gamma","who":"wowup"})"), state(kWowUp, "wowup", false, false, 1));
  EXPECT_EQ(general(), ManagerKind::WowUp);
  EXPECT_TRUE(overrides().empty());
}

TEST_F(UpdaterCommandsTest, AnOverrideMakesTheChoicesMixedUntilItEqualsTheGeneralUpdaterAgain) {
  install_manager(ManagerKind::CurseForge);
  install_manager(ManagerKind::WowUp);  // gamma is a second choice row, the program's
  install_manager(ManagerKind::WowUpCf);
  const std::string options = std::string(kCurseForge) + "," + kWowUp + "," + kWowUpCf;
  ASSERT_EQ(reply("addon_updates_choose", R"({"who":"curseforge"})"), state(options, "curseforge", false, false, 1));
  // Alpha moves from one manager to another, so the handed count stays 1; only `mixed` changes,
  // because the general updater is still CurseForge.
  EXPECT_EQ(reply("addon_set", R"({"addon":"alpha","who":"wowup_cf"})"), state(options, "curseforge", true, false, 1));
  EXPECT_EQ(overrides(), (std::vector<AddonOverride>{{"alpha", Updater{ManagerKind::WowUpCf}}}));
  // A choice equal to the general updater removes the override instead of storing a redundant one.
  EXPECT_EQ(reply("addon_set", R"({"addon":"alpha","who":"curseforge"})"),
            state(options, "curseforge", false, false, 1));
  EXPECT_TRUE(overrides().empty());
}

TEST_F(UpdaterCommandsTest, AnAddonOrManagerThatCannotTakeTheChoiceIsRefusedAndNothingStored) {
  install_manager(ManagerKind::CurseForge);
  install_manager(ManagerKind::Wago);
  install_manager(ManagerKind::WowUp);
  // Taken after the managers are installed and compared once after the loop, so a write by any of
  // the cases shows.
  const std::string before = settings();
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"alpha", "wago"},        // the Wago app is never able
      {"gamma", "wago"},        //
      {"alpha", "brenmar"},     // back to the program is the take-over
      {"*", "curseforge"},      // no wildcard here
      {"beta", "curseforge"},   // not on disk
      {"delta", "curseforge"},  // unticked
      {"gamma", "curseforge"},  // no project
      {"alpha", "wowup_cf"},    // not installed
      {"omega", "curseforge"},  // not in the plan
  };
  for (const auto& [addon, who] : cases) {
    EXPECT_EQ(error_code("addon_set", std::string(R"({"addon":")") + addon + R"(","who":")" + who + "\"}"),
              "invalid_request")
        << addon << " " << who;
  }
  EXPECT_EQ(settings(), before);
  // Without the "addon" member the call is refused as well; here the kind of outcome is checked,
  // not an error code.
  EXPECT_EQ(call("addon_set", R"({"who":"curseforge"})").kind(), CommandOutcome::Kind::Refusal);
}

TEST_F(UpdaterCommandsTest, WithoutAKeptPlanOrGameFolderNoAddonCanBeHanded) {
  install_manager(ManagerKind::CurseForge);
  // Alpha is still on disk and CurseForge installed, so the missing plan is what causes the
  // refusal below.
  core().plan_snapshot.set(std::nullopt);
  EXPECT_EQ(error_code("addon_set", R"({"addon":"alpha","who":"curseforge"})"), "invalid_request");
  // The question depends on the manager being found, not on the plan: it is still asked, with
  // nothing handed.
  EXPECT_EQ(reply("addon_updates_state"), state(kCurseForge, "brenmar", false, true, 0));
}

TEST_F(UpdaterCommandsTest, OpeningAManagerStartsItsProgramInItsPrefix) {
  install_manager(ManagerKind::WowUp);
  EXPECT_EQ(reply("addon_updates_open", R"({"who":"wowup"})"), "null");
  // The fixture maps the Windows path of the program to this local file. Comparing the whole list
  // also proves that it was started just once.
  EXPECT_EQ(h_.programs->started(), std::vector<fs::path>{app_data() / "programs" / "WowUp.exe"});
  // Two different refusals with one code: CurseForge is not installed, and the program itself is
  // not a manager to open.
  EXPECT_EQ(error_code("addon_updates_open", R"({"who":"curseforge"})"), "invalid_request");
  EXPECT_EQ(error_code("addon_updates_open", R"({"who":"brenmar"})"), "invalid_request");
  // Still in the kept list, but its program is gone.
  fs::remove(app_data() / "programs" / "WowUp.exe");
  // A manager that is listed but has lost its file gets its own code, distinct from one that was
  // never found.
  EXPECT_EQ(error_code("addon_updates_open", R"({"who":"wowup"})"), "link_unavailable");
}

TEST_F(UpdaterCommandsTest, WithoutAnAppDataFolderTheStoresFailAndTheStateStillAnswers) {
  testing::CoreHarness bare = testing::make_test_core();
  bare.programs->installed = h_.programs->installed;
  testing::CommandCaller commands;
  // A second caller is needed because the fixture's own is bound to the core that has an app-data
  // folder.
  commands.start(bare.core);
  EXPECT_EQ(commands.reply("addon_updates_state"), state("", "brenmar", false, false, 0));
  // Reading falls back to the defaults, but a command that has to store something reports the
  // failed write, even when it chooses what is already in force.
  EXPECT_EQ(commands.error_code("addon_updates_dismiss"), "write_failed");
  EXPECT_EQ(commands.error_code("addon_updates_choose", R"({"who":"brenmar"})"), "write_failed");
}

}  // namespace
}  // namespace brenmar
