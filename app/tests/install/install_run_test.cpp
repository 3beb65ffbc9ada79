/*
 * Checks the steps of an install run one by one, then whole runs over a stored game folder. A run
 * needs a valid plan, a game folder and the install lock; the newest files it looks for and the
 * failures it remembers are shared through the Core, so the tests set those slots directly and
 * read them back. The whole runs look at the view that comes back, the files on disk and the
 * record together, since a run can succeed as a command while one of its rows reports a failure.
 */
#include "install/install_run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "addons/installed_record.h"
#include "install/install_fixture.h"
#include "install/install_plan_view.h"

namespace brenmar {
namespace {

class RunSteps : public testing::InstallTest {
 protected:
  // The game folder stored, the maker's main add-on installed, and a plan of Alpha.
  void plan_alpha() {
    store_game_folder();
    testing::write_file(addons() / "BrenmarUI" / "BrenmarUI.toc",
                        "## Interface: 110000\n## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 1\n");
    Pack pack;
    pack.groups = {group("Alpha", 11)};
    // Named in full because the keep_plan below hides the base's version, and a call with a Pack
    // would not find it.
    InstallTest::keep_plan(pack);
  }
  // Lets a test choose the expiry and the channel, which the base's version doesn't offer. It
  // leaves `plan_reuse` alone.
  void keep_plan(std::int64_t expires_at, bool beta = false) {
    PlanSnapshot snapshot;
    snapshot.expires_at = expires_at;
    snapshot.beta = beta;
    snapshot.pack.groups = {group("Alpha", 11)};
    core().plan_snapshot.set(snapshot);
  }
};

TEST_F(RunSteps, ValidKeptPlanAsksNothing) {
  keep_plan(h_.clock->now_ms() + 1000);
  const auto plan = check_install_plan(core());
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->pack.groups.size(), 1u);
  EXPECT_TRUE(h_.transport->sent().empty());
}

// The slot holds the channel that needs the update, as the same flag a plan has in `beta`. The
// kept plan has false, so false in the slot refuses it even though it is valid for another second,
// and true leaves it usable.
TEST_F(RunSteps, UpdateNeededOnThisChannelRefusesEvenAKeptPlan) {
  keep_plan(h_.clock->now_ms() + 1000);
  core().update_needed_channel.set(false);
  const auto plan = check_install_plan(core());
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().code(), "update_needed");
  core().update_needed_channel.set(true);  // the other channel
  EXPECT_TRUE(check_install_plan(core()).has_value());
}

TEST_F(RunSteps, ExpiredPlanIsRefreshedAndNoPlanIsNothingToInstall) {
  // An expiry equal to the present moment already counts as expired; the valid plan above lies
  // 1000 ms ahead.
  keep_plan(h_.clock->now_ms());
  const auto plan = check_install_plan(core());
  ASSERT_FALSE(plan.has_value());
  // The service answered 404 to everything: the refresh's own failure is the answer.
  EXPECT_FALSE(h_.transport->sent().empty());
}

// Only Alpha makes the lookup necessary, as Manual has no project to look up. A ManualOnly entry
// for project 11 is enough to settle it: what counts is that an answer is known, not that it can
// be downloaded.
TEST_F(RunSteps, LatestLookupIsNeededForAChosenAddonWithoutANewestFile) {
  Pack pack;
  pack.groups = {group("Alpha", 11), PackAddonGroup{std::nullopt, "Manual", {"Manual"}, {}, false}};
  EXPECT_TRUE(latest_lookup_needed(core(), retail_flavor(), pack));
  core().curseforge_latest.lock()->insert({11, ManualOnly{}});
  EXPECT_FALSE(latest_lookup_needed(core(), retail_flavor(), pack));
}

struct HintCase {
  std::optional<std::string> held;
  std::string raised;
  std::string expected;
};

class ApplyHint : public RunSteps, public ::testing::WithParamInterface<HintCase> {};

// A restart outranks a reload. Once a restart is asked for, a later change that needs only a
// reload must not replace it, or the earlier change would not be applied.
TEST_P(ApplyHint, RestartIsNeverLowered) {
  core().apply_hint.set(GetParam().held);
  raise_apply_hint(core(), GetParam().raised);
  EXPECT_EQ(core().apply_hint.copy(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyHint,
                         ::testing::Values(HintCase{std::nullopt, "reload", "reload"},
                                           HintCase{std::nullopt, "restart", "restart"},
                                           HintCase{"reload", "restart", "restart"},
                                           HintCase{"restart", "reload", "restart"}));

// The last argument is the text from before the run, and the game folder holds no such file now.
// Nothing against nothing is no change, while "old" against nothing is one. The hint is set only
// after the second call, so that the same change is seen with and without it.
TEST_F(RunSteps, PackLuaChangeMarksApplyPendingOnlyUnderAHint) {
  EXPECT_FALSE(pack_lua_changed(core(), game(), std::nullopt)) << "absent before and after";
  EXPECT_TRUE(pack_lua_changed(core(), game(), std::string("old")));
  EXPECT_FALSE(core().apply_pending.copy());
  core().apply_hint.set("reload");
  EXPECT_TRUE(pack_lua_changed(core(), game(), std::string("old")));
  EXPECT_TRUE(core().apply_pending.copy());
}

TEST_F(RunSteps, NoGameFolderIsGameNotFoundAndFreesTheLock) {
  const auto run = install_all_addons(core());
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().code(), "game_not_found");
  // A run that leaves early must give the lock back, or no later install could start.
  EXPECT_TRUE(core().install_lock.try_take().has_value());
  EXPECT_TRUE(h_.transport->sent().empty());
}

// Failed downloads, failed checks and failed writes may pass on another try, so they are dropped
// and the files are attempted again. Someone else's folders, local changes and files offered only
// by hand would end the same way, so 4, 5 and 6 stay.
TEST_F(RunSteps, TryAgainKeepsTheFailuresANewAttemptCannotMend) {
  using K = AddonWriteResult::Kind;
  {
    auto failures = core().install_failures.lock();
    failures->insert({{1, 1}, AddonWriteResult::of(K::DownloadFailed)});
    failures->insert({{2, 2}, AddonWriteResult::of(K::NotVerified)});
    failures->insert({{3, 3}, AddonWriteResult::could_not_write({})});
    failures->insert({{4, 4}, AddonWriteResult::of(K::ForeignFolders)});
    failures->insert({{5, 5}, AddonWriteResult::of(K::ChangedLocally)});
    failures->insert({{6, 6}, AddonWriteResult::manual_only({ManualReason::Paused, std::nullopt})});
  }  // released before the run takes the lock
  (void)install_try_again(core());
  std::vector<std::uint64_t> left;
  for (const auto& [key, failure] : core().install_failures.copy()) left.push_back(key.first);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{4, 5, 6}));
}

// A record that cannot be written after a first install moved its folder in: the
// folder is in place without a record, and once the failure is cleared the next run
// records it rather than taking it for the user's own.
TEST_F(RunSteps, FirstInstallWhoseRecordWriteFailedIsRecordedByTryAgain) {
  plan_alpha();
  offer(11, 101, testing::addon_files("Alpha", "a = 1"));
  // Fails only the rename that puts the finished record in place, so the add-on's own folder still
  // moves in.
  ops().fail_named(FileOp::RenameOver, "installed.json.part", EIO);
  // Gives a blank row when the view has no add-ons, so that the checks fail and the test doesn't
  // read past the end.
  const auto alpha_row = [](const InstallView& view) {
    return view.pack.has_value() && !view.pack->addons.empty() ? view.pack->addons[0] : AddonRow{};
  };

  const auto failed = install_all_addons(core());
  ASSERT_TRUE(failed.has_value()) << failed.error().code();
  EXPECT_EQ(alpha_row(*failed).status, AddonStatus::CouldntWrite);
  ASSERT_TRUE(alpha_row(*failed).failure.has_value());
  // `kept` tells whether the folders are as they were before the attempt. Here they are not,
  // unlike after a move that was undone.
  EXPECT_FALSE(alpha_row(*failed).failure->kept) << "the new folder is in place";
  EXPECT_EQ(testing::read_file(addons() / "Alpha" / "code.lua"), "a = 1");

  ops().reset();
  const auto again = install_try_again(core());
  ASSERT_TRUE(again.has_value()) << again.error().code();
  EXPECT_EQ(alpha_row(*again).status, AddonStatus::UpToDate);
  const InstalledRecord record_now = read_installed_record(game());
  const InstalledAddon* entry = find_installed_entry(record_now, 11);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->file, 101u);
  EXPECT_EQ(downloads(), 1) << "the folder in place is recorded, not downloaded again";
}

// A newer file that the service offers only by hand leaves its row as it was: the run
// answers what a fresh view of that moment answers, not a failure that no row shows.
TEST_F(RunSteps, AFileOfferedOnlyByHandIsNoFailedRun) {
  plan_alpha();
  offer(11, 101, testing::addon_files("Alpha", "a = 1"));
  ASSERT_TRUE(install_all_addons(core()).has_value());
  offer(11, 102, testing::addon_files("Alpha", "a = 2"));
  // Must follow the offer, which makes 102 the newest file and serves its archive with 200. This
  // replaces only the answer, so the run goes for 102 and is told that it must be fetched by hand.
  serve(11, 102, testing::ServedFile{409, R"({"error":"manual_only","reason":"not_available"})"});

  const auto run = install_all_addons(core());
  ASSERT_TRUE(run.has_value()) << run.error().code();
  ASSERT_TRUE(run->pack.has_value());
  ASSERT_FALSE(run->pack->addons.empty());
  // The row is Installed and not UpToDate, because file 101 is in place while 102 is known to be
  // newer.
  EXPECT_EQ(run->pack->addons[0].status, AddonStatus::Installed);
  EXPECT_EQ(testing::read_file(addons() / "Alpha" / "code.lua"), "a = 1");
  EXPECT_NE(run->state, InstallState::InstallFailed);
  EXPECT_EQ(run->state, current_install_view(core()).state);
}

}  // namespace
}  // namespace brenmar
