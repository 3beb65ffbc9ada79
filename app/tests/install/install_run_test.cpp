#include "install/install_run.h"

#include <gtest/gtest.h>

#include "install/install_fixture.h"

namespace brenmar {
namespace {

class RunSteps : public testing::InstallTest {
 protected:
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
  keep_plan(h_.clock->now_ms());
  const auto plan = check_install_plan(core());
  ASSERT_FALSE(plan.has_value());
  // The service answered 404 to everything: the refresh's own failure is the answer.
  EXPECT_FALSE(h_.transport->sent().empty());
}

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
  EXPECT_TRUE(core().install_lock.try_take().has_value());
  EXPECT_TRUE(h_.transport->sent().empty());
}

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

}  // namespace
}  // namespace brenmar
