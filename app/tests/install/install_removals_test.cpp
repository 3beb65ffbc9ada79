/*
 * Checks how add-ons that are in the installed record but no longer in the pack are taken out of
 * the game folder. The tests build a record and matching folders by hand, set the pack, and call
 * remove_dropped_addons, whose answer tells whether any folder was moved. Folders on disk and
 * entries in the record are checked apart, because an entry can go while its folder stays. Groups
 * are matched by project, and shared folders by name without regard to case.
 */
#include "install/install_removals.h"

#include <gtest/gtest.h>

#include "addons/folder_moves.h"
#include "addons/installed_record.h"
#include "install/install_fixture.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

class DroppedAddons : public testing::InstallTest {
 protected:
  // Adds to what earlier calls installed: `record_` grows and is written whole each time. The
  // folders are written before the list is moved into the entry, since it is empty afterwards.
  void install(std::uint64_t project, std::vector<std::string> folders) {
    for (const std::string& folder : folders) testing::write_file(addons() / folder / (folder + ".toc"), "x");
    record_.push_back(InstalledAddon{project, project * 10, std::string(64, 'a'), 1, std::move(folders), {}, {}});
    std::filesystem::create_directories(game() / ".brenmar-ui");
    ASSERT_TRUE(testing::set_installed_record(game(), record_, core().session.file_name_rules()).has_value());
  }
  std::vector<std::uint64_t> recorded_projects() {
    std::vector<std::uint64_t> projects;
    for (const InstalledAddon& entry : read_installed_record(game())) projects.push_back(entry.project);
    return projects;
  }
  bool present(const std::string& folder) { return std::filesystem::exists(addons() / folder); }
  // No project means every dropped entry is considered; a number limits the call to that one.
  std::expected<bool, AddonWriteFailure> remove(std::optional<std::uint64_t> project = std::nullopt) {
    return remove_dropped_addons(core(), retail_flavor(), held_game(), pack_, project);
  }
  InstalledRecord record_;
  Pack pack_;
};

TEST_F(DroppedAddons, PackWithoutEntriesDropsEverything) {
  install(1, {"One"});
  install(2, {"Two"});
  const auto moved = remove();
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(*moved);
  EXPECT_FALSE(present("One"));
  EXPECT_FALSE(present("Two"));
  EXPECT_TRUE(recorded_projects().empty());
  EXPECT_FALSE(std::filesystem::is_empty(game() / ".brenmar-ui" / "backups"));
}

// Project 3 is dropped but lists no folders. Its entry goes, yet the answer is false because
// nothing moved.
TEST_F(DroppedAddons, EntryWithoutFoldersLeavesTheRecordAndMovesNothing) {
  install(1, {"One"});
  install(3, {});
  pack_.groups = {group("One", 1)};
  const auto moved = remove();
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(present("One"));
  EXPECT_EQ(recorded_projects(), (std::vector<std::uint64_t>{1}));
}

// Project 1 is gone from the pack, but another group claims its folder under a different case. The
// entry stays too.
TEST_F(DroppedAddons, FolderSharedInAnotherCaseKeepsTheEntry) {
  install(1, {"Shared"});
  pack_.groups = {group("other", 99, {"SHARED"})};
  const auto moved = remove();
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(present("Shared"));
  EXPECT_EQ(recorded_projects(), (std::vector<std::uint64_t>{1}));
}

// Here the shared folder is claimed by a kept record entry, not by the pack's group. Entry 1 is
// still removed and Gone moves out, but Lib stays because project 2 uses it as `lib`.
TEST_F(DroppedAddons, FolderOfAKeptEntryStays) {
  install(1, {"Lib", "Gone"});
  install(2, {"Kept", "lib"});
  pack_.groups = {group("kept", 2, {"Kept"})};
  const auto moved = remove();
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(*moved);
  EXPECT_TRUE(present("Lib"));
  EXPECT_FALSE(present("Gone"));
  EXPECT_EQ(recorded_projects(), (std::vector<std::uint64_t>{2}));
}

// Unticking hands the folder over to the user: the app forgets the entry and touches no files.
TEST_F(DroppedAddons, UntickedAddonIsForgottenButLeftInPlace) {
  install(1, {"Mine"});
  std::vector<AddonChoice> choices{{"Mine", false}};
  ASSERT_TRUE(settings_set_addon_choices(*core().settings, "retail", choices).has_value());
  const auto moved = remove();
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(present("Mine"));
  EXPECT_TRUE(recorded_projects().empty());
}

TEST_F(DroppedAddons, ProjectNotAmongTheDroppedDoesNothing) {
  install(1, {"One"});
  const auto moved = remove(7);
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(present("One"));
  EXPECT_EQ(recorded_projects(), (std::vector<std::uint64_t>{1}));
}

TEST_F(DroppedAddons, RefusedMoveIsUndoneAndTheRecordKept) {
  install(1, {"One", "Two"});
  // The first rename moves One away. Calls 2 to 1 + kRenameAttempts then fail, which uses up the
  // tries for Two, so the rename that puts One back comes later and succeeds.
  ops().fail_calls(FileOp::Rename, 2, 1 + kRenameAttempts, EBUSY);  // every attempt of the second move
  const auto moved = remove();
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().cause, WriteFailureKind::InUse);
  EXPECT_TRUE(moved.error().kept);
  EXPECT_TRUE(present("One"));
  EXPECT_TRUE(present("Two"));
  EXPECT_EQ(recorded_projects(), (std::vector<std::uint64_t>{1}));
}

}  // namespace
}  // namespace brenmar
