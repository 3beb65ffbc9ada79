/*
 * Runs install_staged_folder and undo_folder_moves on a real folder tree in a temporary folder,
 * through a FaultyFileOps that can fail chosen calls and counts calls and sleeps. SetUp lays out
 * the old addons, and stage() puts new versions in staging; a test then arms its faults, calls
 * install() and compares pictures of the trees from before and after. The order matters, because
 * stage() resets ops_ and so has to come before the faults. Rename counts matter as much as the
 * end state, since they show how far an install got before it stopped.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/folder_moves.h"
#include "addons/work_folder.h"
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

constexpr std::int64_t kMovesNow = 1735787045'000;  // 2025-01-02T03:04:05Z

class FolderMoves : public ::testing::Test {
 protected:
  fs::path game() const { return dir_ / "game"; }
  fs::path addons() const { return game() / "Interface" / "AddOns"; }
  fs::path staging() const { return game() / ".brenmar-ui" / "staging"; }
  fs::path backups() const { return game() / ".brenmar-ui" / "backups"; }

  // Some tests call this again by hand to start a new round. It writes over what is there and
  // removes nothing in AddOns, so they remove game() first. The old A has Libs/x.lua and the new
  // one does not, so a merge of the two folders instead of a swap would show up in a picture of
  // AddOns.
  void SetUp() override {
    write_file(addons() / "A" / "A.toc", "old A");
    write_file(addons() / "A" / "Libs" / "x.lua", "old x");
    write_file(addons() / "B" / "B.toc", "old B");
    write_file(addons() / "Keep" / "Keep.toc", "keep");
    stage({"A", "B", "C"});
  }

  // A fresh staging folder holding a new version of each named folder.
  void stage(const std::vector<std::string>& names) {
    ASSERT_TRUE(prepare_staging_folder(game(), rules_, ops_));
    staged_.clear();
    for (const std::string& name : names) {
      write_file(staging() / name / (name + ".toc"), "new " + name);
      staged_.push_back({name, staging() / name});
    }
    // Forgets the calls made while preparing staging, so that a count of 0 or a fault on call 1
    // refers to the install that follows.
    ops_.reset();
  }

  // Takes the game folder's handle without passing ops_, so faults armed there are meant for the
  // install's own calls and not for the taking of the handle. What goes in is read from staged_,
  // which a test may empty or extend after stage(). The handle is held until this helper returns.
  std::expected<void, FolderError> install(const std::vector<std::string>& replace, std::int64_t now = kMovesNow) {
    GameFolderHandle held = testing::held_game(game(), rules_);
    return install_staged_folder(held, staged_, replace, rules_, ops_, now);
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
  std::vector<StagedFolder> staged_;
};

TEST_F(FolderMoves, MovesOldFoldersAsideAndNewOnesIn) {
  // Missing is not in AddOns, and a name to replace that is not there is skipped without an error.
  // C is not in the replace list, yet goes in because nothing holds its name.
  ASSERT_TRUE(install({"A", "B", "Missing"}));
  const TreePicture want_addons = {
      {"A", "folder"}, {"A/A.toc", "file:new A"}, {"B", "folder"},    {"B/B.toc", "file:new B"},
      {"C", "folder"}, {"C/C.toc", "file:new C"}, {"Keep", "folder"}, {"Keep/Keep.toc", "file:keep"},
  };
  EXPECT_EQ(picture_tree(addons()), want_addons);
  const TreePicture want_backups = {
      {"20250102T030405Z", "folder"},
      {"20250102T030405Z/A", "folder"},
      {"20250102T030405Z/A/A.toc", "file:old A"},
      {"20250102T030405Z/A/Libs", "folder"},
      {"20250102T030405Z/A/Libs/x.lua", "file:old x"},
      {"20250102T030405Z/B", "folder"},
      {"20250102T030405Z/B/B.toc", "file:old B"},
  };
  EXPECT_EQ(picture_tree(backups()), want_backups);
  EXPECT_TRUE(picture_tree(staging()).empty());
  EXPECT_TRUE(ops_.sleeps().empty());
}

TEST_F(FolderMoves, MakesNoBackupWhenNothingIsReplaced) {
  stage({"C"});
  ASSERT_TRUE(install({"Missing", "Other"}));
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_EQ(ops_.calls(FileOp::MakeFolder), 0);
  EXPECT_EQ(ops_.calls(FileOp::RemoveTree) + ops_.calls(FileOp::RemoveFolder), 0);  // no prune
  EXPECT_EQ(read_file(addons() / "C" / "C.toc"), "new C");
}

TEST_F(FolderMoves, WithNothingStagedOnlyMovesFoldersAside) {
  staged_.clear();
  // The list decides what goes in, not the contents of staging: the new A still lies there, yet
  // AddOns keeps the old one. The one rename is B going aside.
  ASSERT_TRUE(install({"B", "Missing"}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(addons() / "B")));
  EXPECT_EQ(read_file(addons() / "A" / "A.toc"), "old A");
  EXPECT_EQ(read_file(backups() / "20250102T030405Z" / "B" / "B.toc"), "old B");
  EXPECT_EQ(ops_.calls(FileOp::Rename), 1);
}

TEST_F(FolderMoves, ComparesNamesAsTheGameDoes) {
  // The folder to replace is on disk under another spelling.
  fs::rename(addons() / "A", addons() / "a");
  stage({"A"});
  // The names match without regard to case, but each folder keeps its own spelling: the old one is
  // backed up as "a", and the new one goes in as "A". The check that "a" is gone can hold only on
  // a file system that tells case apart.
  ASSERT_TRUE(install({"A"}));
  EXPECT_EQ(read_file(addons() / "A" / "A.toc"), "new A");
  EXPECT_FALSE(fs::exists(addons() / "a"));
  EXPECT_EQ(read_file(backups() / "20250102T030405Z" / "a" / "A.toc"), "old A");

  // A staged folder whose name is taken under another spelling.
  stage({"keep"});
  const TreePicture before = picture_tree(addons());
  auto r = install({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::AlreadyThere);
  EXPECT_EQ(picture_tree(addons()), before);
}

TEST_F(FolderMoves, RefusesATargetThatIsStillThere) {
  stage({"A", "Keep"});
  const TreePicture addons_before = picture_tree(addons());
  const TreePicture staging_before = picture_tree(staging());
  auto r = install({"A"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FolderError::of(K::AlreadyThere));
  EXPECT_EQ(picture_tree(addons()), addons_before);
  EXPECT_EQ(picture_tree(staging()), staging_before);
}

TEST_F(FolderMoves, RefusesLinksInAddOns) {
  write_file(dir_ / "outside" / "A.toc", "outside");
  fs::remove_all(addons() / "A");
  fs::create_directory_symlink(dir_ / "outside", addons() / "A");
  const TreePicture addons_before = picture_tree(addons());
  auto linked_folder = install({"A"});
  ASSERT_FALSE(linked_folder);
  EXPECT_EQ(linked_folder.error().kind, K::Link);
  EXPECT_EQ(picture_tree(addons()), addons_before);
  // The count is not reset within this test, and the setup moves go through std::filesystem, so 0
  // here and further down means that none of the three installs reached a rename.
  EXPECT_EQ(ops_.calls(FileOp::Rename), 0);

  // A backups folder that leads elsewhere: nothing is moved into it.
  fs::remove_all(addons() / "A");
  write_file(addons() / "A" / "A.toc", "old A");
  fs::create_directory_symlink(dir_ / "outside", backups());
  const TreePicture before_backups_link = picture_tree(addons());
  auto linked_backups = install({"A"});
  ASSERT_FALSE(linked_backups);
  EXPECT_EQ(linked_backups.error().kind, K::Link);
  EXPECT_EQ(picture_tree(addons()), before_backups_link);
  EXPECT_EQ(picture_tree(dir_ / "outside"), (TreePicture{{"A.toc", "file:outside"}}));
  EXPECT_EQ(ops_.calls(FileOp::Rename), 0);

  fs::rename(addons(), game() / "Interface" / "RealAddOns");
  fs::create_directory_symlink(game() / "Interface" / "RealAddOns", addons());
  auto linked_addons = install({"B"});
  ASSERT_FALSE(linked_addons);
  EXPECT_EQ(linked_addons.error().kind, K::Link);
  EXPECT_EQ(read_file(dir_ / "outside" / "A.toc"), "outside");
  EXPECT_EQ(ops_.calls(FileOp::Rename), 0);
}

TEST_F(FolderMoves, RetriesARenameNineTimesAQuarterSecondApart) {
  // Busy for the first six attempts (1.5 s), then free.
  ops_.fail_calls(FileOp::Rename, 1, 6, EBUSY);
  ASSERT_TRUE(install({"A", "B"}));
  // Calls 1 to 6 are all attempts at the same move, A going aside, and the seventh succeeds. One
  // pause of 250 ms follows each failed attempt, so 6 x 250 gives the 1.5 s, and the later moves
  // add none.
  EXPECT_EQ(ops_.sleeps(), std::vector<int>(6, 250));
  EXPECT_EQ(read_file(addons() / "A" / "A.toc"), "new A");
}

TEST_F(FolderMoves, UndoesEveryMoveWhenAnyRenameFails) {
  // A successful run makes 5 renames: A and B aside, then A, B and C in.
  const TreePicture addons_before = picture_tree(addons());
  const TreePicture staging_before = picture_tree(staging());
  ASSERT_TRUE(install({"A", "B"}));
  const int renames = ops_.calls(FileOp::Rename);
  ASSERT_EQ(renames, 5);

  for (int k = 1; k <= renames; ++k) {
    fs::remove_all(game());
    SetUp();
    std::vector<fs::path> renamed_from;
    ops_.before_each([&](FileOp op, const fs::path& from) {
      if (op == FileOp::Rename) renamed_from.push_back(from);
    });
    // Rename k fails on each of its 9 attempts.
    ops_.fail_calls(FileOp::Rename, k, k + 8, EBUSY);
    // For k = 3, calls 3 to 11 fail, which uses up the nine attempts at moving A in; the undo's
    // calls start at 12 and succeed.
    auto r = install({"A", "B"});
    // The hook refers to renamed_from, which ends with this round, so it is taken off before the
    // vector goes.
    ops_.before_each(nullptr);
    ASSERT_FALSE(r) << "rename " << k;
    EXPECT_EQ(r.error(), FolderError::write_failed({WriteFailureKind::InUse, EBUSY})) << "rename " << k;
    EXPECT_EQ(picture_tree(addons()), addons_before) << "rename " << k;
    EXPECT_EQ(picture_tree(staging()), staging_before) << "rename " << k;
    EXPECT_EQ(ops_.sleeps(), std::vector<int>(8, 250)) << "rename " << k;
    // The undo renames the moves back newest first, one attempt each.
    ASSERT_EQ(renamed_from.size(), static_cast<std::size_t>(k - 1 + 9 + k - 1)) << "rename " << k;
    // For k = 3 the vector has 13 entries: 0 and 1 are the moves made, 2 to 10 the failed
    // attempts, 11 and 12 the undo. Entry 11 is matched with 1, and 12 with 0. File names are
    // compared instead of whole paths, because an undo starts from the folder the move ended in.
    for (int u = 0; u < k - 1; ++u) {
      EXPECT_EQ(renamed_from[static_cast<std::size_t>(k - 1 + 9 + u)].filename(),
                renamed_from[static_cast<std::size_t>(k - 2 - u)].filename())
          << "rename " << k;
    }
  }
}

TEST_F(FolderMoves, LeavesAddOnsAsItWasWhenAFolderCannotBeMade) {
  // The work folder is there (staging lives in it): backups and the stamp folder are made.
  const TreePicture addons_before = picture_tree(addons());
  for (int k = 1; k <= 2; ++k) {
    fs::remove_all(game());
    SetUp();
    ops_.fail_call(FileOp::MakeFolder, k, EDQUOT);
    auto r = install({"A", "B"});
    ASSERT_FALSE(r) << "folder " << k;
    EXPECT_EQ(r.error(), FolderError::write_failed({WriteFailureKind::DiskFull, EDQUOT})) << "folder " << k;
    EXPECT_EQ(picture_tree(addons()), addons_before) << "folder " << k;
    EXPECT_EQ(ops_.calls(FileOp::Rename), 0) << "folder " << k;
  }

  // Without a work folder, taking the game folder makes it first; with no AddOns,
  // Interface and AddOns are made too.
  fs::remove_all(game());
  write_file(game() / "elsewhere" / "C" / "C.toc", "new C");
  write_file(addons() / "C" / "C.toc", "old C");
  staged_ = {{"C", game() / "elsewhere" / "C"}};
  ops_.reset();
  ops_.fail_call(FileOp::MakeFolder, 1, EACCES);
  auto taken = GameFolderHandle::take(game(), rules_, ops_);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), FolderError::write_failed({WriteFailureKind::Denied, EACCES}));
  for (int k = 1; k <= 2; ++k) {
    // Removing the work folder takes backups with it, so in both rounds call 1 is for backups and
    // call 2 for the stamp folder.
    fs::remove_all(game() / ".brenmar-ui");
    ops_.reset();
    ops_.fail_call(FileOp::MakeFolder, k, EACCES);
    auto r = install({"C"});
    ASSERT_FALSE(r) << "folder " << k;
    EXPECT_EQ(r.error(), FolderError::write_failed({WriteFailureKind::Denied, EACCES})) << "folder " << k;
    EXPECT_EQ(read_file(addons() / "C" / "C.toc"), "old C") << "folder " << k;
    EXPECT_EQ(read_file(game() / "elsewhere" / "C" / "C.toc"), "new C") << "folder " << k;
  }
  fs::remove_all(game() / "Interface");
  for (int k = 1; k <= 2; ++k) {
    ops_.reset();
    ops_.fail_call(FileOp::MakeFolder, k, EACCES);
    auto r = install({"C"});
    ASSERT_FALSE(r) << "AddOns folder " << k;
    EXPECT_EQ(r.error().kind, k == 1 ? K::WriteFailed : K::AddonsMissing) << "AddOns folder " << k;
    EXPECT_EQ(ops_.calls(FileOp::Rename), 0);
    EXPECT_EQ(read_file(game() / "elsewhere" / "C" / "C.toc"), "new C");
  }
}

TEST_F(FolderMoves, ReportsAFailedUndoWithTheFirstFailure) {
  // Moving B in fails, and so does every rename after it: the undo cannot finish.
  ops_.fail_from(FileOp::Rename, 4, ENOSPC);
  auto r = install({"A", "B"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FolderError::undo_failed({WriteFailureKind::DiskFull, ENOSPC}));

  struct Case {
    FolderError first;
    FolderError want;
  };
  // A failed undo carries a write failure, so other kinds are turned into one. A write failure or
  // an earlier failed undo passes its own on, AddonsMissing and Link become Missing and Link, and
  // AlreadyThere and the io text become Unknown; the converted ones have code 0.
  const std::vector<Case> cases = {
      {FolderError::write_failed({WriteFailureKind::InUse, EBUSY}),
       FolderError::undo_failed({WriteFailureKind::InUse, EBUSY})},
      {FolderError::undo_failed({WriteFailureKind::Denied, EACCES}),
       FolderError::undo_failed({WriteFailureKind::Denied, EACCES})},
      {FolderError::of(K::AddonsMissing), FolderError::undo_failed({WriteFailureKind::Missing, 0})},
      {FolderError::of(K::Link), FolderError::undo_failed({WriteFailureKind::Link, 0})},
      {FolderError::of(K::AlreadyThere), FolderError::undo_failed({WriteFailureKind::Unknown, 0})},
      {FolderError::io_text("x"), FolderError::undo_failed({WriteFailureKind::Unknown, 0})},
  };
  ops_.reset();
  const OpenFolder folder = testing::opened(dir_.path());
  const std::vector<FolderMove> moves = {{&folder, "no-such-from", &folder, "no-such-to"}};
  for (const Case& c : cases) EXPECT_EQ(undo_folder_moves(moves, c.first, ops_), c.want);
  // Every move back succeeding gives the first failure unchanged.
  write_file(dir_ / "moved" / "x", "x");
  // The move reads as "back" to "moved", already done, so the undo renames "moved" to "back". That
  // is why only "moved" is written beforehand.
  EXPECT_EQ(undo_folder_moves({{&folder, "back", &folder, "moved"}}, FolderError::of(K::AlreadyThere), ops_),
            FolderError::of(K::AlreadyThere));
  EXPECT_EQ(read_file(dir_ / "back" / "x"), "x");
}

TEST_F(FolderMoves, UndoGoesOnPastARenameThatFails) {
  // Renames 1 and 2 move A and B aside, 3 moves A in, 4 to 12 fail to move B in. The
  // undo then tries A out of AddOns (13, failing), B back (14) and A back (15).
  ops_.fail_calls(FileOp::Rename, 4, 12, EBUSY);
  ops_.fail_call(FileOp::Rename, 13, EACCES);
  auto r = install({"A", "B"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FolderError::undo_failed({WriteFailureKind::InUse, EBUSY}));
  // Twelve calls lead up to the undo and three belong to it, so a failed undo rename is not tried
  // again. Its EACCES is not reported; the EBUSY that started the undo is.
  EXPECT_EQ(ops_.calls(FileOp::Rename), 15);
  EXPECT_EQ(read_file(addons() / "B" / "B.toc"), "old B");
  // A's new folder could not leave, so its old one waits in the backup.
  EXPECT_EQ(read_file(addons() / "A" / "A.toc"), "new A");
  EXPECT_EQ(read_file(backups() / "20250102T030405Z" / "A" / "A.toc"), "old A");
  EXPECT_EQ(read_file(staging() / "B" / "B.toc"), "new B");
}

TEST_F(FolderMoves, EachFolderIsMovedAsideOnceAndABadNameUndoesTheMoves) {
  // The same folder named twice, once in another spelling.
  stage({"A"});
  ASSERT_TRUE(install({"A", "a", "A"}));
  EXPECT_EQ(read_file(addons() / "A" / "A.toc"), "new A");
  EXPECT_EQ(
      picture_tree(backups() / "20250102T030405Z"),
      (TreePicture{{"A", "folder"}, {"A/A.toc", "file:old A"}, {"A/Libs", "folder"}, {"A/Libs/x.lua", "file:old x"}}));

  // A staged folder whose name the rules refuse, met after A, B and C were moved.
  fs::remove_all(game());
  SetUp();
  staged_.push_back({"CON", staging() / "A"});
  const TreePicture addons_before = picture_tree(addons());
  auto r = install({"A", "B"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FolderError::name_refused("Windows", "a name is a reserved device name"));
  EXPECT_EQ(picture_tree(addons()), addons_before);

  // A name to replace that the rules refuse stops everything before the first move.
  ops_.reset();
  // A is a good name and comes first, yet it is not moved: the replace names are checked before
  // the moves begin, unlike the staged ones.
  auto refused = install({"A", "a:b"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::NameRefused);
  EXPECT_EQ(ops_.calls(FileOp::Rename), 0);
}

TEST_F(FolderMoves, StampsBackupsAndKeepsTheTwoNewest) {
  for (int update = 1; update <= 3; ++update) {
    stage({"A"});
    // The stamp has whole seconds, so +100, +200 and +300 ms give the same one. The first backup
    // takes it plain, the second adds -1 and the third -2.
    ASSERT_TRUE(install({"A"}, kMovesNow + update * 100)) << update;  // all within one second
    write_file(addons() / "A" / "A.toc", "version " + std::to_string(update));
    if (update == 2) {
      EXPECT_TRUE(fs::exists(backups() / "20250102T030405Z-1" / "A"));
    }
  }
  // The third update made a third backup, so the oldest, the one without a suffix, was removed. A
  // name without a suffix counts as older than -1.
  const TreePicture want = {
      {"20250102T030405Z-1", "folder"},
      {"20250102T030405Z-1/A", "folder"},
      {"20250102T030405Z-1/A/A.toc", "file:version 1"},
      {"20250102T030405Z-2", "folder"},
      {"20250102T030405Z-2/A", "folder"},
      {"20250102T030405Z-2/A/A.toc", "file:version 2"},
  };
  EXPECT_EQ(picture_tree(backups()), want);
}

}  // namespace
}  // namespace brenmar
