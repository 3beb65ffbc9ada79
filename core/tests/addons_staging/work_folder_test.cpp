/*
 * Tests the folders an add-on install works in: finding or making Interface/AddOns, preparing an
 * empty staging folder, stamping and pruning backups, copying trees and probing whether a folder
 * can be written. The fixture puts a game folder and an outside folder side by side in a temporary
 * folder; many tests plant links from the first to the second and then check that the second is
 * unchanged. File operations go through a FaultyFileOps built on the real SystemFileOps, so a test
 * can make the nth call of one kind fail with a chosen errno, and calls reset() before it counts
 * afresh. The tests at the end use SystemFileOps directly, without the fixture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"
#include "archive/test_tree.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "doubles/swap_thread.h"
#include "file_names/file_name_rules.h"
#include "testing/expected_error.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using K = FolderError::Kind;
using testing::picture_tree;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Kinds are compared and printed as names so that a failed expectation reads as text and not as a
// bare enum value.
std::string kind_of(const FolderError& e) {
  return std::string(folder_error_name(e.kind));
}

class WorkFolder : public ::testing::Test {
 protected:
  fs::path game() const { return dir_ / "game"; }
  fs::path outside() const { return dir_ / "outside"; }

  // write_file makes missing parent folders, which is why outside() exists by the time its child
  // "empty" is created; create_directory makes one level only and would fail without the parent.
  void SetUp() override {
    fs::create_directory(game());
    write_file(outside() / "keep.txt", "outside");
    fs::create_directory(outside() / "empty");
  }

  // Interface/AddOns made in the open game folder, as a run's handle makes it.
  std::expected<fs::path, FolderError> ensure_addons() {
    auto made = ensure_addons_in(testing::opened(game()), rules_, ops_);
    if (!made) return std::unexpected(made.error());
    return made->path();
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  // Initialised from system_, so it has to stay declared after it: members are set up in
  // declaration order.
  FaultyFileOps ops_{system_};
};

TEST_F(WorkFolder, FindsOrMakesTheAddOnsFolder) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> plant;
    std::optional<K> want;    // none: success
    std::string expect_path;  // relative to the game folder, on success
  };
  // The case-twin row matters on a case-sensitive disk: interface/ADDONS must be found under its
  // own spelling instead of a second Interface being made beside it. The two file rows differ in
  // kind on purpose: a file at Interface gives NotAFolder, a file at AddOns gives AddonsMissing.
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&) {}, std::nullopt, "Interface/AddOns"},
      {"both there", [](const fs::path& g) { fs::create_directories(g / "Interface" / "AddOns"); }, std::nullopt,
       "Interface/AddOns"},
      {"case twins on disk", [](const fs::path& g) { fs::create_directories(g / "interface" / "ADDONS"); },
       std::nullopt, "interface/ADDONS"},
      {"Interface is a file", [](const fs::path& g) { write_file(g / "Interface", "x"); }, K::NotAFolder, ""},
      {"AddOns is a file", [](const fs::path& g) { write_file(g / "Interface" / "AddOns", "x"); }, K::AddonsMissing,
       ""},
      {"Interface is a link",
       [this](const fs::path& g) { fs::create_directory_symlink(outside() / "empty", g / "Interface"); }, K::Link, ""},
      {"AddOns is a link",
       [this](const fs::path& g) {
         fs::create_directory(g / "Interface");
         fs::create_directory_symlink(outside() / "empty", g / "Interface" / "AddOns");
       },
       K::Link, ""},
  };
  for (const Case& c : cases) {
    // Each row plants into an empty game folder, since anything left from the row before would be
    // found and reused.
    fs::remove_all(game());
    fs::create_directory(game());
    c.plant(game());
    auto r = ensure_addons();
    if (!c.want) {
      ASSERT_TRUE(r) << c.label << ": " << kind_of(r.error());
      EXPECT_EQ(*r, game() / c.expect_path) << c.label;
      EXPECT_TRUE(is_real_folder(*r)) << c.label;
      EXPECT_EQ(fs::directory_iterator(game()) == fs::directory_iterator(), false);
      // Exactly one entry shows that no second spelling was made next to the folder that was
      // found.
      EXPECT_EQ(std::distance(fs::directory_iterator(game()), fs::directory_iterator()), 1) << c.label;
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(kind_of(r.error()), folder_error_name(*c.want)) << c.label;
    }
    // Both link rows point at this folder, so an AddOns made through the link would appear here as
    // an entry.
    EXPECT_TRUE(picture_tree(outside() / "empty").empty()) << c.label;
  }

  // find_addons_folder only looks. A missing game folder and a file in its place are errors, but a
  // game folder without Interface is a success that holds no path, where ensure_addons would have
  // made the folders.
  EXPECT_EQ(testing::error_of(find_addons_folder(dir_ / "no-game", rules_)).kind, K::IoText);
  write_file(dir_ / "file-game", "x");
  EXPECT_EQ(testing::error_of(find_addons_folder(dir_ / "file-game", rules_)).kind, K::RootNotFolder);
  fs::remove_all(game());
  fs::create_directory(game());
  EXPECT_EQ(find_addons_folder(game(), rules_).value(), std::nullopt);
}

// In an empty game folder Interface is the first MakeFolder call and AddOns the second. A refusal
// of the first comes back as the write failure with its errno, a refusal of the second as
// AddonsMissing.
TEST_F(WorkFolder, ReportsWhichFolderCouldNotBeMade) {
  ops_.fail_call(FileOp::MakeFolder, 1, EACCES);
  auto interface_denied = ensure_addons();
  ASSERT_FALSE(interface_denied);
  EXPECT_EQ(interface_denied.error(), FolderError::write_failed({WriteFailureKind::Denied, EACCES}));

  // The first run made nothing, so this one needs both folders again; with the count started over,
  // call 2 is AddOns.
  ops_.reset();
  ops_.fail_call(FileOp::MakeFolder, 2, EACCES);
  auto addons_denied = ensure_addons();
  ASSERT_FALSE(addons_denied);
  EXPECT_EQ(addons_denied.error().kind, K::AddonsMissing);
}

TEST_F(WorkFolder, PreparesAnEmptyStagingFolder) {
  // The leftover holds a link out of the game folder, so clearing has to remove the link itself
  // and not go down into the tree behind it.
  write_file(game() / ".brenmar-ui" / "staging" / "Old" / "x.lua", "left over");
  fs::create_directory_symlink(outside(), game() / ".brenmar-ui" / "staging" / "Old" / "out");
  auto staging = prepare_staging_folder(game(), rules_, ops_);
  ASSERT_TRUE(staging) << kind_of(staging.error());
  EXPECT_EQ(*staging, game() / ".brenmar-ui" / "staging");
  EXPECT_TRUE(is_real_folder(*staging));
  EXPECT_TRUE(picture_tree(*staging).empty());
  // Nothing here planted Interface/AddOns: preparing the staging folder makes it as well, which
  // also adds two MakeFolder calls ahead of the staging folder's own.
  EXPECT_TRUE(is_real_folder(game() / "Interface" / "AddOns"));
  EXPECT_EQ(read_file(outside() / "keep.txt"), "outside");  // the link inside was not followed
}

TEST_F(WorkFolder, RefusesAStagingFolderItCannotTrust) {
  struct Case {
    const char* label;
    std::function<void()> plant;
    std::function<void()> fault;
    FolderError want;
  };
  // The last row fails MakeFolder call 4 because an empty game folder needs four folders:
  // Interface, AddOns, .brenmar-ui and, last, staging. If preparing made one folder more or fewer,
  // the number would have to change with it. Links and files in the way are refused as they stand
  // and are not replaced by a fresh folder.
  const std::vector<Case> cases = {
      {"work folder is a link", [&] { fs::create_directory_symlink(outside(), game() / ".brenmar-ui"); }, [] {},
       FolderError::of(K::Link)},
      {"work folder is a file", [&] { write_file(game() / ".brenmar-ui", "x"); }, [] {},
       FolderError::of(K::NotAFolder)},
      {"staging is a link",
       [&] {
         fs::create_directory(game() / ".brenmar-ui");
         fs::create_directory_symlink(outside(), game() / ".brenmar-ui" / "staging");
       },
       [] {}, FolderError::of(K::Link)},
      {"leftovers cannot be removed", [&] { write_file(game() / ".brenmar-ui" / "staging" / "x", "x"); },
       [&] { ops_.fail_call(FileOp::RemoveTree, 1, EBUSY); },
       FolderError::write_failed({WriteFailureKind::InUse, EBUSY})},
      {"staging cannot be made", [] {}, [&] { ops_.fail_call(FileOp::MakeFolder, 4, ENOSPC); },
       FolderError::write_failed({WriteFailureKind::DiskFull, ENOSPC})},
  };
  const auto outside_before = picture_tree(outside());
  for (const Case& c : cases) {
    fs::remove_all(game());
    fs::create_directory(game());
    // Clears the fault of the row before and starts the call numbers again. Planting uses plain
    // file calls and not ops_, so it uses up none of the numbers that fault counts on.
    ops_.reset();
    c.plant();
    c.fault();
    auto r = prepare_staging_folder(game(), rules_, ops_);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.want) << c.label << ": " << kind_of(r.error());
    EXPECT_EQ(picture_tree(outside()), outside_before) << c.label;
  }
}

// Another account exchanges the work folder with a link to the player's own folder the
// moment the program opens the staging folder to clear it: nothing outside goes.
TEST_F(WorkFolder, AWorkFolderSwappedForALinkWhileStagingIsClearedLeadsNowhere) {
  const fs::path work = game() / ".brenmar-ui";
  const fs::path home = dir_ / "home";
  write_file(work / "installing-7.json", "{}");  // a pending install keeps staging/7
  write_file(work / "staging" / "7" / "kept.lua", "");
  write_file(work / "staging" / "victim" / "x.lua", "");
  // Names listed before it widen the window a clearing by paths leaves open.
  for (int i = 0; i < 2000; ++i) write_file(work / "staging" / ("f" + std::to_string(10000 + i)), "");
  // The same names exist behind the link as in the real work folder. After the swap the path
  // .brenmar-ui/staging/victim leads here, so a clearing that looked entries up by path would
  // remove this letter.
  write_file(home / "staging" / "victim" / "letter.txt", "the player's own");
  fs::create_directory_symlink(home, game() / "decoy");

  // Set up before the call under test so that it is already waiting when the staging folder is
  // opened. The decoy link exists beforehand for the same reason: only the exchange is left to do
  // at that moment.
  testing::SwapOnOpenThread swapper(work / "staging", work, game() / "decoy");
  // The clearing's next step after the open waits for the swap, however loaded the machine.
  ops_.before_each([&](FileOp, const fs::path&) { swapper.hold_until_swapped(); });
  (void)prepare_staging_folder(game(), rules_, ops_);
  // The hook holds a reference to swapper, a local of this test, while ops_ belongs to the fixture
  // and lives longer, so the hook is taken out before swapper goes.
  ops_.before_each({});
  // Without this check the test would pass just as well if the swap had never taken place. The
  // result of the call is ignored, because what counts is what happened outside.
  EXPECT_TRUE(swapper.swapped()) << "the staging folder was never opened";
  EXPECT_EQ(read_file(home / "staging" / "victim" / "letter.txt"), "the player's own");
}

// Two programs on one game folder with no lock to be had: the staging folder of the
// first, cleared and made again by the second for its own add-on, is not the first's to
// remove when it ends.
TEST_F(WorkFolder, AStagingCleanupNeverRemovesAnotherRunsStaging) {
  auto staging = prepare_staging_folder(game(), rules_, ops_);
  ASSERT_TRUE(staging) << kind_of(staging.error());
  write_file(*staging / "5" / "Mine" / "Mine.toc", "mine");
  {
    // The cleanup is made while the first staging folder is in place; the folder is then replaced
    // by another at the same path. Its destructor runs at the closing brace and has to tell the
    // two apart by more than the path.
    StagingCleanup cleanup(ops_, game(), *staging);
    fs::remove_all(*staging);
    write_file(*staging / "9" / "Theirs" / "Theirs.toc", "theirs");
  }
  EXPECT_EQ(read_file(*staging / "9" / "Theirs" / "Theirs.toc"), "theirs");

  // Its own is removed, the pending install's staged copy kept.
  write_file(game() / ".brenmar-ui" / "installing-9.json", "{}");
  {
    // This cleanup is made on the folder as it now stands, so it may clear it. installing-9.json
    // marks staging/9 as pending, so 9 stays and 5 goes.
    StagingCleanup cleanup(ops_, game(), *staging);
    write_file(*staging / "5" / "Mine" / "Mine.toc", "mine");
  }
  EXPECT_FALSE(fs::exists(*staging / "5"));
  EXPECT_EQ(read_file(*staging / "9" / "Theirs" / "Theirs.toc"), "theirs");
}

TEST_F(WorkFolder, StampsBackupFoldersByTheSecond) {
  const fs::path backups = dir_ / "backups";
  fs::create_directory(backups);
  const std::int64_t t = 1735787045'123;  // 2025-01-02T03:04:05.123Z
  // ASSERT_TRUE returns nothing and so cannot stand in a lambda that has a result. A failure is
  // recorded here and gives an empty path, which then fails the caller's comparison too.
  const auto made = [&](std::int64_t at) {
    auto backup = make_backup_folder(testing::opened(backups), at, ops_);
    EXPECT_TRUE(backup);
    return backup ? backup->path() : fs::path();
  };
  EXPECT_EQ(made(t), backups / "20250102T030405Z");
  // The time is in milliseconds and the stamp drops them: 45'123 and 45'623 fall in the same
  // second, so the name is taken and gets -1.
  EXPECT_EQ(made(t + 500), backups / "20250102T030405Z-1");
  fs::create_symlink(dir_ / "nowhere", backups / "20250102T030405Z-2");  // a dangling link takes the name too
  EXPECT_EQ(made(t), backups / "20250102T030405Z-3");
  // symlink_status does not follow links, so this holds only if -3 is a real folder.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(backups / "20250102T030405Z-3")));
  // Zero is a time like any other, the start of the Unix epoch, and not a sign for "no time
  // given".
  EXPECT_EQ(made(0), backups / "19700101T000000Z");
  EXPECT_EQ(backups_folder(game()), game() / ".brenmar-ui" / "backups");
}

// Pruning goes by the folders inside the backups and not by whole backups. A sits in all four and
// stays only in -11 and -10. The oldest backup still stays, because it holds the only copy of B
// along with a file and a link, which are left alone. Backup -9 disappears entirely, since neither
// its A nor its empty C is kept.
TEST_F(WorkFolder, PrunesToTheTwoNewestBackupsOfEachFolder) {
  const fs::path backups = dir_ / "backups";
  // The numbered order: -11 and -10 are the newest, though "-9" sorts first by bytes.
  for (const char* name : {"20250101T000000Z", "20250102T000000Z-9", "20250102T000000Z-10", "20250102T000000Z-11"}) {
    write_file(backups / name / "A" / "a.lua", name);
  }
  write_file(backups / "20250101T000000Z" / "B" / "b.lua", "only copy of B");
  write_file(backups / "20250101T000000Z" / "A.txt", "a file");
  fs::create_directory(backups / "20250102T000000Z-9" / "C");
  write_file(backups / "20250102T000000Z-10" / "C", "a file named like a folder");
  write_file(backups / "20250102T000000Z-11" / "C" / "c.lua", "c");
  fs::create_directory_symlink(outside(), backups / "20250101T000000Z" / "C");  // a link named C
  write_file(backups / "stray-file", "not a backup");

  prune_backups(testing::opened(backups), rules_, ops_);
  const testing::TreePicture want = {
      {"20250101T000000Z", "folder"},
      {"20250101T000000Z/A.txt", "file:a file"},
      {"20250101T000000Z/B", "folder"},
      {"20250101T000000Z/B/b.lua", "file:only copy of B"},
      {"20250101T000000Z/C", "link:" + outside().string()},
      {"20250102T000000Z-10", "folder"},
      {"20250102T000000Z-10/A", "folder"},
      {"20250102T000000Z-10/A/a.lua", "file:20250102T000000Z-10"},
      {"20250102T000000Z-10/C", "file:a file named like a folder"},
      {"20250102T000000Z-11", "folder"},
      {"20250102T000000Z-11/A", "folder"},
      {"20250102T000000Z-11/A/a.lua", "file:20250102T000000Z-11"},
      {"20250102T000000Z-11/C", "folder"},
      {"20250102T000000Z-11/C/c.lua", "file:c"},
      {"stray-file", "file:not a backup"},
  };
  EXPECT_EQ(picture_tree(backups), want);
  EXPECT_EQ(read_file(outside() / "keep.txt"), "outside");

  // Nothing to prune, a missing folder and failing removals are all quiet.
  prune_backups(testing::opened(backups), rules_, ops_);
  // A second pass over pruned backups must change nothing.
  EXPECT_EQ(picture_tree(backups), want);
  // A now has a copy in 20250103T000000Z, so its two newest are that one and -11, and the one in
  // -10 is due to go. The removal fails, the copy stays, and the call still returns normally.
  write_file(backups / "20250103T000000Z" / "A" / "x", "newer");
  ops_.fail_from(FileOp::RemoveTree, 1, EBUSY);
  prune_backups(testing::opened(backups), rules_, ops_);
  EXPECT_TRUE(fs::exists(backups / "20250102T000000Z-10" / "A"));
}

TEST_F(WorkFolder, CopiesFolderTreesWithoutFollowingLinks) {
  write_file(dir_ / "src" / "a.lua", "a");
  write_file(dir_ / "src" / "Libs" / "b.lua", std::string(100'000, 'b'));
  fs::create_directory(dir_ / "src" / "Empty");
  ::chmod((dir_ / "src" / "a.lua").c_str(), 0600);
  // utimensat takes the access time first and the modification time second. Only the second is
  // checked on the copy, with its half second, so a copy that kept whole seconds only would fail.
  const struct timespec times[2] = {{1'000'000'000, 0}, {1'200'000'000, 500'000'000}};
  ::utimensat(AT_FDCWD, (dir_ / "src" / "a.lua").c_str(), times, 0);

  const auto copy = [&](std::string_view name) {
    return copy_folder_tree(testing::opened(dir_ / "src"), testing::opened(dir_.path()), name, rules_, ops_);
  };
  ASSERT_TRUE(copy("copy"));
  EXPECT_EQ(picture_tree(dir_ / "copy"), picture_tree(dir_ / "src"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "copy" / "a.lua").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'200'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500'000'000);

  // The link sits one level down and leads to an ordinary file, yet the whole copy is refused: the
  // link is neither copied as a link nor replaced by what it leads to.
  fs::create_symlink(outside() / "keep.txt", dir_ / "src" / "Libs" / "link");
  auto linked = copy("copy2");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, K::Link);

  // "copy" exists from the first call. A copy does not merge into a folder that is there but fails
  // with EEXIST.
  auto exists = copy("copy");
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error(), FolderError::write_failed({WriteFailureKind::Unknown, EEXIST}));

  // The link has to go first, or the copy could end with Link before it reached the planted fault.
  // The source then holds two files, so call 2 fails with one file already copied.
  fs::remove(dir_ / "src" / "Libs" / "link");
  ops_.reset();
  ops_.fail_call(FileOp::CopyFile, 2, ENOSPC);
  auto full = copy("copy3");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), FolderError::write_failed({WriteFailureKind::DiskFull, ENOSPC}));
}

TEST_F(WorkFolder, ProbesWritabilityWithoutWritingThroughALink) {
  const fs::path folder = dir_ / "app";
  fs::create_directory(folder);
  const fs::path probe = folder / ".brenmar-ui-update-check";
  EXPECT_TRUE(folder_is_writable(folder, ops_));
  // symlink_status sees a link itself, even a dangling one, so a link left at the probe's name
  // would be noticed where a plain exists() would follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));

  write_file(probe, "left from an earlier run");
  EXPECT_TRUE(folder_is_writable(folder, ops_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));

  // The probe's own name is a link to a file outside. The folder still counts as writable, the
  // link is gone afterwards, and keep.txt keeps its text, so nothing was written through it.
  fs::create_symlink(outside() / "keep.txt", probe);
  EXPECT_TRUE(folder_is_writable(folder, ops_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
  EXPECT_EQ(read_file(outside() / "keep.txt"), "outside");

  ops_.fail_from(FileOp::CreateFile, 1, EROFS);
  EXPECT_FALSE(folder_is_writable(folder, ops_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
  EXPECT_FALSE(can_update_in_place(ops_));
  // Clears the read-only fault so that the next false comes from the missing folder and not from
  // the fault.
  ops_.reset();
  EXPECT_FALSE(folder_is_writable(dir_ / "missing", ops_));
  EXPECT_TRUE(can_update_in_place(ops_));
}

TEST(SystemFileOps, RenameNeverReplaces) {
  TempDir dir;
  SystemFileOps ops;
  fs::create_directory(dir / "from");
  fs::create_directory(dir / "to");  // an empty folder a plain rename would replace
  auto r = ops.rename_no_replace(dir / "from", dir / "to");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EEXIST);
  // A refused rename leaves the source where it was, so the same folder can be moved to a free
  // name next.
  EXPECT_TRUE(fs::exists(dir / "from"));
  ASSERT_TRUE(ops.rename_no_replace(dir / "from", dir / "moved"));
  EXPECT_TRUE(fs::exists(dir / "moved"));
}

TEST(SystemFileOps, CreatesFilesNeverThroughLinksOrFifos) {
  TempDir dir;
  SystemFileOps ops;
  write_file(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // ELOOP is what an open that refuses to follow links reports when the last part of the path is a
  // link.
  EXPECT_EQ(testing::error_of(ops.create_file(dir / "link", CreateMode::Replace)), ELOOP);
  // Opening a FIFO for writing with no reader blocks unless the open is non-blocking, so a plain
  // open would hang the test here instead of failing it.
  EXPECT_FALSE(ops.create_file(dir / "fifo", CreateMode::Replace));
  EXPECT_EQ(testing::error_of(ops.create_file(dir / "target", CreateMode::Exclusive)), EEXIST);
  // Checked before the Replace below: neither the call through the link nor the Exclusive one may
  // have emptied the file on its way to failing.
  EXPECT_EQ(read_file(dir / "target"), "keep");
  auto fd = ops.create_file(dir / "target", CreateMode::Replace);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(ops.close_file(std::move(*fd)));
  // Nothing was written through the descriptor, so the empty file shows that Replace cuts the old
  // content on opening.
  EXPECT_EQ(read_file(dir / "target"), "");
}

TEST(SystemFileOps, RemovesTreesWithoutLeavingThem) {
  TempDir dir;
  SystemFileOps ops;
  write_file(dir / "outside" / "keep.txt", "keep");
  write_file(dir / "tree" / "a" / "b" / "c.txt", "x");
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "out");
  ASSERT_TRUE(ops.remove_tree(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "outside" / "keep.txt"), "keep");
  // Here the link is the very path to be removed. The call succeeds, and the folder behind the
  // link keeps its file.
  fs::create_directory_symlink(dir / "outside", dir / "top-link");
  ASSERT_TRUE(ops.remove_tree(dir / "top-link"));
  EXPECT_EQ(read_file(dir / "outside" / "keep.txt"), "keep");
  // A missing tree is reported as ENOENT and not taken as already removed; a caller that does not
  // mind has to check for it.
  EXPECT_EQ(testing::error_of(ops.remove_tree(dir / "none")), ENOENT);
}

}  // namespace
}  // namespace brenmar
