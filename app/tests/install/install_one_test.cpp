// Install one add-on, uninstall one, and tick or untick one, over a stored game folder
// and a kept plan.
#include "install/install_one.h"

#include <gtest/gtest.h>

#include "addons/folder_moves.h"
#include "install/install_fixture.h"
#include "install/install_tab.h"
#include "install/install_write_loop.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using testing::addon_files;
using Kind = AddonWriteResult::Kind;

// `project` is empty where the text must be refused as a project number.
struct RemovedCase {
  std::string rest;
  std::optional<std::uint64_t> project;
};

class RemovedKeys : public ::testing::TestWithParam<RemovedCase> {};

TEST_P(RemovedKeys, ProjectNumber) {
  EXPECT_EQ(removed_project(GetParam().rest), GetParam().project) << GetParam().rest;
}

// One leading plus and leading zeros are accepted; a sign alone, a minus, a space or trailing text
// is not. The last two rows sit on the edge of 64 bits: 18446744073709551615 is the largest value
// that fits, and one more must give no number, not wrap round to 0, which would name another
// project.
INSTANTIATE_TEST_SUITE_P(Table, RemovedKeys,
                         ::testing::Values(RemovedCase{"7", 7}, RemovedCase{"+7", 7}, RemovedCase{"007", 7},
                                           RemovedCase{"", std::nullopt}, RemovedCase{"+", std::nullopt},
                                           RemovedCase{"-", std::nullopt}, RemovedCase{"-7", std::nullopt},
                                           RemovedCase{"7a", std::nullopt}, RemovedCase{" 7", std::nullopt},
                                           RemovedCase{"++7", std::nullopt},
                                           RemovedCase{"18446744073709551615", 18446744073709551615u},
                                           RemovedCase{"18446744073709551616", std::nullopt}));

// Starts each test with two add-ons that can be downloaded, Alpha (project 11, file 101) and Beta
// (project 22, file 201), and with Manual, which has no project and so nothing to download.
// Nothing is installed yet. Tests that need an installed add-on run install_one_addon first, so
// the record and the folders come from the real write path.
class OneAddon : public testing::InstallTest {
 protected:
  // The base goes first: storing the folder, keeping the plan and offering files all work on the
  // Core it builds.
  void SetUp() override {
    InstallTest::SetUp();
    store_game_folder();
    Pack pack;
    pack.groups = {group("Alpha", 11), group("Beta", 22),
                   PackAddonGroup{std::nullopt, "Manual", {"Manual"}, {}, false}};
    keep_plan(pack);
    offer(11, 101, addon_files("Alpha", "a"));
    offer(22, 201, addon_files("Beta", "b"));
  }
  std::vector<AddonChoice> choices() { return settings_addon_choices(*core().settings, "retail"); }
  // The pointer goes into `view`, so it is good only while that view lives, and the view must hold
  // a pack. A key without a row gives nullptr.
  static const AddonRow* row(const InstallView& view, std::string_view key) {
    for (const AddonRow& r : view.pack->addons) {
      if (r.key == key) return &r;
    }
    return nullptr;
  }
};

TEST_F(OneAddon, WritesThatAddonAloneAfterDroppingItsWriteFailure) {
  // Failures are kept by project and file. This one matches the file on offer, so it stands for an
  // earlier attempt at the very file now asked for. Asking for the add-on by name must drop it and
  // try again.
  core().install_failures.lock()->insert(
      {{11, 101}, AddonWriteResult::could_not_write(AddonWriteFailure{WriteFailureKind::InUse, 16, true})});
  const auto view = install_one_addon(core(), "Alpha");
  ASSERT_TRUE(view.has_value()) << view.error().code();
  EXPECT_TRUE(std::filesystem::exists(addons() / "Alpha" / "Alpha.toc"));
  // Beta is missing too and could be downloaded, so its absence shows that the write was limited
  // to the one key.
  EXPECT_FALSE(std::filesystem::exists(addons() / "Beta"));
  EXPECT_TRUE(core().install_failures.copy().empty());
  EXPECT_EQ(row(*view, "Alpha")->status, AddonStatus::UpToDate);
  EXPECT_EQ(row(*view, "Beta")->status, AddonStatus::Missing);
  EXPECT_FALSE(view->setup);
}

// The folder on disk has no entry in the installed record, so it counts as someone else's. Unlike
// the write failure above, this failure survives the request: another attempt would meet the same
// folder, and writing would replace files the app didn't put there.
TEST_F(OneAddon, LocalChangeAndForeignFoldersStayRecordedAndUnwritten) {
  core().install_failures.lock()->insert({{11, 101}, AddonWriteResult::of(Kind::ForeignFolders)});
  testing::write_file(addons() / "Alpha" / "Alpha.toc", "## Title: someone else's\n");
  const auto view = install_one_addon(core(), "Alpha");
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(downloads(), 0);
  EXPECT_EQ(core().install_failures.copy().at({11, 101}).kind, Kind::ForeignFolders);
  EXPECT_EQ(row(*view, "Alpha")->status, AddonStatus::InstalledSeparately);
}

// A 500 for the archive still gives a successful command. The failure is told by the row's status,
// so the page gets a full view to show.
TEST_F(OneAddon, FailedWriteIsTheRowsNotTheCommands) {
  serve(11, 101, testing::ServedFile{500, "{}"});
  const auto view = install_one_addon(core(), "Alpha");
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(row(*view, "Alpha")->status, AddonStatus::CouldntDownload);
}

struct RefusedKey {
  std::string key;
  std::string code;
};

// Manual is in the plan but has no project to install from. Keys are compared exactly, so another
// case or a trailing space makes `brenmarui` unknown. After `removed:` a project number must
// follow, and neither an empty rest nor -7 is one.
TEST_F(OneAddon, KeysItDoesNotTake) {
  for (const RefusedKey& c : {RefusedKey{"Manual", "invalid_request"}, RefusedKey{"Nope", "invalid_request"},
                              RefusedKey{"BrenmarUI", "invalid_request"}, RefusedKey{"brenmarui ", "invalid_request"},
                              RefusedKey{"*", "invalid_request"}, RefusedKey{"removed:", "invalid_request"},
                              RefusedKey{"removed:-7", "invalid_request"}}) {
    const auto view = install_one_addon(core(), c.key);
    ASSERT_FALSE(view.has_value()) << c.key;
    EXPECT_EQ(view.error().code(), c.code) << c.key;
  }
  EXPECT_EQ(downloads(), 0);
}

// A `removed:` key acts only on projects the pack has dropped. Project 11 is still in the plan, so
// the call succeeds and Alpha stays in place.
TEST_F(OneAddon, RemovedKeyOfAnAddonThePackStillHasRemovesNothing) {
  ASSERT_TRUE(install_one_addon(core(), "Alpha").has_value());
  const auto view = install_one_addon(core(), "removed:11");
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(std::filesystem::exists(addons() / "Alpha" / "Alpha.toc"));
}

// The folder was stored for retail, and this Core has another flavor selected, so it finds none.
// The folder is checked before the key: `*` is an invalid request in the test above, yet here it
// answers game_not_found.
TEST_F(OneAddon, NoGameFolderComesFirst) {
  testing::CoreHarness bare = testing::make_test_core(app_data());
  bare.core->selected_game.set(&forever_flavor());
  for (const std::string key : {"*", "", "Alpha"}) {
    const auto one = install_one_addon(*bare.core, key);
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().code(), "game_not_found");
  }
  const auto gone = uninstall_addon(*bare.core, "Alpha");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().code(), "game_not_found");
}

// Uninstalling has to clear three things together: the folders, the record entry and the choice.
// If the choice stayed ticked, the next pass over the whole pack would install Alpha again, which
// the last step rules out.
TEST_F(OneAddon, UninstallMovesTheFoldersToABackupAndUnticks) {
  ASSERT_TRUE(install_one_addon(core(), "Alpha").has_value());
  const auto view = uninstall_addon(core(), "Alpha");
  ASSERT_TRUE(view.has_value()) << view.error().code();
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha"));
  EXPECT_TRUE(read_installed_record(game()).empty());
  EXPECT_FALSE(addon_choice(choices(), "Alpha").chosen);
  EXPECT_TRUE(addon_choice(choices(), "Beta").chosen);
  EXPECT_FALSE(row(*view, "Alpha")->selected);
  EXPECT_EQ(row(*view, "Alpha")->status, AddonStatus::NotManaged);
  // The next whole-pack pass leaves it alone.
  EXPECT_TRUE(install_addons(core(), retail_flavor(), held_game(), core().plan_snapshot.copy()->pack, "Alpha", false)
                  .has_value());
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha"));
}

TEST_F(OneAddon, UninstallRefusedMoveKeepsRecordAndChoice) {
  ASSERT_TRUE(install_one_addon(core(), "Alpha").has_value());
  ops().reset();
  // Renames fail from the first one on, so no folder can be moved to the backup. The record and
  // the choice must then stay as they were, or the app would lose track of an add-on that is still
  // on disk.
  ops().fail_from(FileOp::Rename, 1, EACCES);
  const auto view = uninstall_addon(core(), "Alpha");
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error().code(), "write_denied");
  EXPECT_TRUE(std::filesystem::exists(addons() / "Alpha" / "Alpha.toc"));
  EXPECT_EQ(read_installed_record(game()).size(), 1u);
  EXPECT_TRUE(addon_choice(choices(), "Alpha").chosen);
}

// Without a kept plan the key can't be matched to an add-on. The call is refused at once, and no
// request goes out to fetch a plan.
TEST_F(OneAddon, UninstallWorksFromTheKeptPlanOnly) {
  core().plan_snapshot.set(std::nullopt);
  const auto view = uninstall_addon(core(), "Alpha");
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error().code(), "invalid_request");
  EXPECT_TRUE(h_.transport->sent().empty());
}

// The choice is stored under the group's key and under its folder names, so unticking Suite writes
// three keys. A lookup by folder name then finds the same answer as one by key. Beta shows that
// the change doesn't spread to other groups.
TEST_F(OneAddon, SelectStoresTheKeyAndItsFolders) {
  Pack pack;
  pack.groups = {PackAddonGroup{11, "Suite", {"SuiteCore", "SuiteOptions"}, {}, false}, group("Beta", 22)};
  keep_plan(pack);
  const auto view = select_addon(core(), "Suite", false);
  ASSERT_TRUE(view.has_value());
  for (const char* key : {"Suite", "SuiteCore", "SuiteOptions"}) {
    EXPECT_FALSE(addon_choice(choices(), key).chosen) << key;
  }
  EXPECT_TRUE(addon_choice(choices(), "Beta").chosen);
  EXPECT_FALSE(view->pack->addons[0].selected);
  ASSERT_TRUE(select_addon(core(), "Suite", true).has_value());
  EXPECT_TRUE(addon_choice(choices(), "Suite").chosen);
}

TEST_F(OneAddon, SelectRefusals) {
  const auto unknown = select_addon(core(), "Nope", false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code(), "invalid_request");
  EXPECT_TRUE(choices().empty()) << "the settings are unchanged";
  // Alpha was a known key until the plan went, so the different code comes from the missing plan
  // and not from the key.
  core().plan_snapshot.set(std::nullopt);
  const auto no_plan = select_addon(core(), "Alpha", false);
  ASSERT_FALSE(no_plan.has_value());
  EXPECT_EQ(no_plan.error().code(), "nothing_to_install");
}

}  // namespace
}  // namespace brenmar
