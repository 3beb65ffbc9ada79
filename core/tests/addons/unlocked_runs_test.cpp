// Two programs on one game folder where no lock is to be had anywhere: each stages in
// a folder of its own, and what one clears never reaches what the other staged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addons/game_folder.h"
#include "addons/install_fixture.h"
#include "addons/toc_stamp.h"
#include "archive/test_tree.h"

namespace brenmar::testing {
namespace {

constexpr std::uint64_t kProject = 10;

class UnlockedRuns : public AddonInstallTest {
 public:
  // A run that could take no lock: flock refused on the game folder's file system and
  // no shared lock folder to be trusted (a private one only).
  GameFolderHandle unlocked_run() {
    ops_.fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
    const fs::path private_folder = dir_ / "private";
    fs::create_directories(private_folder);
    EXPECT_EQ(::chmod(private_folder.c_str(), 0700), 0);
    ops_.shared_lock_folders_at({private_folder});
    auto taken = GameFolderHandle::take(game(), rules_, ops_);
    EXPECT_TRUE(taken.has_value());
    EXPECT_FALSE(taken->locked());
    return std::move(taken.value());
  }
};

// The first run has extracted its release into its staging and not yet moved it in
// when the second run prepares, clears or settles its own: the first's staged tree is
// whole afterwards and its install ends as it would alone.
TEST_F(UnlockedRuns, OneRunsStagingCleanUpNeverReachesTheOthersStagedTree) {
  struct Case {
    const char* label;
    std::function<void(GameFolderHandle&)> second;
  };
  const std::vector<Case> cases = {
      {"own add-ons' staging prepared and cleared",
       [&](GameFolderHandle& run) {
         auto own = prepare_own_staging(run, rules_, ops_);
         ASSERT_TRUE(own.has_value());
         const StagingCleanup cleanup(ops_, game(), own->staging);
       }},
      {"own add-ons' staging prepared and cleared after a failure",
       [&](GameFolderHandle& run) {
         auto staging = prepare_open_staging(run, rules_, ops_);
         ASSERT_TRUE(staging.has_value());
         EXPECT_TRUE(clear_staging(game(), staging->path(), ops_).has_value());
       }},
      {"an install run's staging taken and cleared at its end",
       [&](GameFolderHandle& run) {
         const ArchiveInstallContext context{run, downloads() / "second", rules_, ops_, kNow};
         const auto staging = shared_staging_folder(run, rules_, ops_);
         ASSERT_TRUE(staging.has_value());
         const StagingCleanup cleanup(ops_, game(), staging->path());
         InstallableFile other = release_of(addon_files("B", "b = 1"), 7);
         StagedRelease staged = download_release(context, 20, other, fetch_archive());
         extract_release(context, staging, 20, other, staged);
         EXPECT_FALSE(staged.failure.has_value());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_game();
    ops_.reset();
    const FileSet files = addon_files("A", "a = 1");
    const InstallableFile release = release_of(files, 1);
    const std::string archive = archive_;

    GameFolderHandle first = unlocked_run();
    const ArchiveInstallContext context{first, downloads(), rules_, ops_, kNow};
    const auto staging = shared_staging_folder(first, rules_, ops_);
    ASSERT_TRUE(staging.has_value());
    std::optional<StagingCleanup> cleanup;
    cleanup.emplace(ops_, game(), staging->path());
    HeldRecord record(first, rules_, ops_);
    StagedRelease staged = download_release(context, kProject, release, fetch_archive());
    extract_release(context, staging, kProject, release, staged);
    ASSERT_FALSE(staged.failure.has_value());
    const TreePicture staged_tree = picture_tree(staged.extraction);

    {
      GameFolderHandle second = unlocked_run();
      c.second(second);
    }
    archive_ = archive;

    EXPECT_EQ(picture_tree(staged.extraction), staged_tree) << "the first run's staged tree was touched";
    InstallGroup group(context, record);
    InstallGroup::Joining joined = group.join(kProject, release, staged, false);
    ASSERT_EQ(joined.join, InstallGroup::Join::Joined) << kind_name(joined.result);
    EXPECT_EQ(kind_name(group.commit().front()), "Installed");
    EXPECT_EQ(read_file(addons() / "A" / "A.toc"), files.at("A/A.toc"));
    cleanup.reset();
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(game() / ".brenmar-ui" / "staging") || fs::is_empty(game() / ".brenmar-ui" / "staging", ec))
        << "a run left its staging behind";
  }
}

}  // namespace
}  // namespace brenmar::testing
