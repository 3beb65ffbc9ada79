// The game folder's lock where its file system refuses flock, and the wait for it.
#include "addons/game_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "doubles/faulty_file_ops.h"
#include "doubles/small_disk_ops.h"
#include "file_names/file_name_rules.h"
#include "files/forwarding_file_ops.h"
#include "io/unique_fd.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A sticky folder anyone may write in, as /run/lock is.
fs::path shared_folder(const fs::path& path) {
  fs::create_directories(path);
  EXPECT_EQ(::chmod(path.c_str(), 01777), 0);
  return path;
}

// The name the game folder's lock has in a shared lock folder.
std::string shared_lock_name(const fs::path& game) {
  struct stat st {};
  EXPECT_EQ(::stat(game.c_str(), &st), 0);
  return "brenmar-ui-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";
}

bool in_use(const std::expected<GameFolderHandle, FolderError>& taken) {
  return !taken && taken.error().kind == FolderError::Kind::WriteFailed &&
         taken.error().failure.kind == WriteFailureKind::InUse;
}

class GameFolderLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game_);
    // The game folder's file system keeps no locks (NFS without a lock manager).
    ops_.fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
  }

  TempDir dir_;
  fs::path game_ = dir_ / "game";
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
};

// Two programs on one game folder whose file system refuses flock: the second waits
// for the first, as on a folder that keeps locks, and gives up with "in use".
TEST_F(GameFolderLock, WhereFlockIsRefusedASecondRunWaitsForTheFirst) {
  const fs::path shared = shared_folder(dir_ / "run-lock");
  ops_.shared_lock_folders_at({shared});
  {
    const auto first = GameFolderHandle::take(game_, rules_, ops_);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->locked());
    EXPECT_TRUE(fs::is_regular_file(shared / shared_lock_name(game_)));
    EXPECT_EQ(fs::status(shared / shared_lock_name(game_)).permissions() & fs::perms::others_read,
              fs::perms::others_read)
        << "another account could not open it to lock it";

    const auto second = GameFolderHandle::take(game_, rules_, ops_);
    EXPECT_TRUE(in_use(second));
    EXPECT_EQ(ops_.sleeps(), std::vector<int>(kLockAttempts - 1, kLockPauseMs));
  }
  // The first run ended: the next one takes the lock at once.
  ops_.reset();
  ops_.fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
  const auto third = GameFolderHandle::take(game_, rules_, ops_);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->locked());
  EXPECT_TRUE(ops_.sleeps().empty());
}

// What another account plants under the lock's name in a shared lock folder is never
// followed, locked or waited on: the lock is taken in the next folder, and where none
// is left the run goes on without one, as where no lock is to be had.
TEST_F(GameFolderLock, APlantedLockFileInTheSharedFolderNeverHoldsTheRun) {
  const fs::path planted_in = shared_folder(dir_ / "run-lock");
  const fs::path next = shared_folder(dir_ / "tmp");
  const fs::path elsewhere = dir_ / "elsewhere";
  write_file(elsewhere, "the other account's");
  const std::string name = shared_lock_name(game_);
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a link", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"a second name of another file", [&](const fs::path& at) { fs::create_hard_link(elsewhere, at); }},
      {"a file of another account",
       [](const fs::path& at) {
         write_file(at, "");
         ASSERT_EQ(::chown(at.c_str(), 54321, 54321), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(planted_in / name);
    fs::remove_all(next / name);
    c.plant(planted_in / name);
    // The planter holds whatever it planted.
    UniqueFd held(::open((planted_in / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (held.valid()) (void)::flock(held.get(), LOCK_EX | LOCK_NB);

    ops_.reset();
    ops_.fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
    ops_.shared_lock_folders_at({planted_in, next});
    {
      auto taken = GameFolderHandle::take(game_, rules_, ops_);
      ASSERT_TRUE(taken.has_value());
      EXPECT_TRUE(taken->locked());
      EXPECT_TRUE(ops_.sleeps().empty());
      EXPECT_TRUE(fs::is_regular_file(next / name));
      EXPECT_TRUE(in_use(GameFolderHandle::take(game_, rules_, ops_))) << "the lock in the next folder holds";
    }
    ops_.reset();
    ops_.fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
    ops_.shared_lock_folders_at({planted_in});
    auto alone = GameFolderHandle::take(game_, rules_, ops_);
    ASSERT_TRUE(alone.has_value());
    EXPECT_FALSE(alone->locked());
    EXPECT_TRUE(ops_.sleeps().empty());
    EXPECT_EQ(testing::read_file(elsewhere), "the other account's");
  }
}

// A folder that anyone may write in without the sticky bit (any account could swap the
// lock file under another's feet), or a link to the game folder's own, is no shared
// lock folder.
TEST_F(GameFolderLock, OnlyAStickyFolderForEveryoneIsASharedLockFolder) {
  const fs::path open_to_all = dir_ / "open";
  fs::create_directories(open_to_all);
  ASSERT_EQ(::chmod(open_to_all.c_str(), 0777), 0);
  const fs::path private_folder = dir_ / "private";
  fs::create_directories(private_folder);
  ops_.shared_lock_folders_at({open_to_all, private_folder});
  auto taken = GameFolderHandle::take(game_, rules_, ops_);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(taken->locked());
  EXPECT_TRUE(fs::is_empty(open_to_all));
  EXPECT_TRUE(fs::is_empty(private_folder));
}

// A run waiting for another program's lock ends as soon as its program quits, with
// "in use", taking no more pauses.
TEST_F(GameFolderLock, AQuitEndsTheWaitAtOnce) {
  const fs::path shared = shared_folder(dir_ / "run-lock");
  struct Case {
    const char* label;
    bool flock_refused;
  };
  for (const Case c : {Case{"the game folder's lock", false}, Case{"the shared folder's lock", true}}) {
    SCOPED_TRACE(c.label);
    ops_.reset();
    if (c.flock_refused) ops_.fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
    ops_.shared_lock_folders_at({shared});
    std::stop_source quit;
    ops_.quit_with(quit.get_token());
    auto holder = GameFolderHandle::take(game_, rules_, ops_);
    ASSERT_TRUE(holder.has_value());
    ASSERT_TRUE(holder->locked());
    ops_.on_pause([&](std::size_t pauses) {
      if (pauses == 3) quit.request_stop();
    });
    const auto waiting = GameFolderHandle::take(game_, rules_, ops_);
    ops_.on_pause(nullptr);
    EXPECT_TRUE(in_use(waiting));
    if (!waiting) {
      EXPECT_EQ(waiting.error().failure.code, ECANCELED);
    }
    EXPECT_EQ(ops_.sleeps().size(), 3u);
  }
}

// A FileOps in front of another that changes a few of its calls passes the lock calls
// on as well: where flock is refused, the lock goes to the shared folder the inner one
// names (never the system's) and through its lock call.
TEST_F(GameFolderLock, AFileOpsInFrontOfTheFaultyOneLocksWhereItSays) {
  ForwardingFileOps plain(ops_);
  SmallDiskOps small_disk(ops_, dir_ / "disk");
  const struct {
    const char* label;
    FileOps& front;
  } cases[] = {{"forwarding", plain}, {"small disk", small_disk}};
  for (const auto& c : cases) {
    const fs::path shared = shared_folder(dir_ / "run-lock" / c.label);
    ops_.shared_lock_folders_at({shared});
    const int locks_before = ops_.calls(FileOp::LockFile);
    const auto taken = GameFolderHandle::take(game_, rules_, c.front);
    ASSERT_TRUE(taken.has_value()) << c.label;
    EXPECT_TRUE(taken->locked()) << c.label;
    EXPECT_TRUE(fs::is_regular_file(shared / shared_lock_name(game_))) << c.label;
    // The game folder's own lock, refused, then the shared one.
    EXPECT_EQ(ops_.calls(FileOp::LockFile) - locks_before, 2) << c.label;
  }
}

}  // namespace
}  // namespace brenmar
