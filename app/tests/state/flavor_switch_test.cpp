/*
 * Checks that the live per-flavor state follows the selected game: a switch stores the live values
 * under the flavor being left and brings back those of the flavor being entered, or empty ones if
 * it has none. Each test fills the live slots with values derived from a number, switches, forgets
 * or clears, then reads the slots back into records and compares these whole. The install state
 * and the flavor caches are two separate records with their own saved maps, so nearly every check
 * comes in pairs. Game switches run under the install lock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "state/flavor_caches.h"
#include "state/game_switch.h"
#include "state/published_install_state.h"
#include "state/test_core.h"

namespace brenmar {
namespace {

// Distinct values of every per-flavor member, told apart by `tag`.
InstallStateRecord install_state_of(std::int64_t tag) {
  InstallStateRecord r;
  r.checked_at = tag * 10;
  PlanSnapshot plan;
  plan.release = tag;
  plan.expires_at = tag * 1000;
  plan.published_at = tag * 7;
  // The two booleans built from the tag run opposite ways: tag 2 gives beta true and a first
  // PlanReuse member of false, tag 1 the reverse. Parity alone can't tell tag 1 from tag 3; the
  // numbers and strings do that.
  plan.beta = tag % 2 == 0;
  plan.pack.id = "pack-" + std::to_string(tag);
  r.plan_snapshot = plan;
  r.plan_reuse = PlanReuse{tag % 2 == 1, tag * 100};
  // An entry that is present but holds no value, so a round trip must keep the key and not just
  // the packs that exist.
  r.release_packs[tag] = std::nullopt;
  r.signed_releases[tag] = SignedRelease{"manifest-" + std::to_string(tag), "key", "sig"};
  r.update_needed_channel = tag % 2 == 0;
  return r;
}

// Tag 2 gives the failure key {2, 3} and disk_addons[2] = 4. curseforge_unchecked is true for
// every tag, so it tells filled caches from empty ones but not one flavor from another.
FlavorCacheRecord caches_of(std::uint64_t tag) {
  FlavorCacheRecord r;
  r.install_failures[{tag, tag + 1}] = AddonWriteResult::of(AddonWriteResult::Kind::DownloadFailed);
  r.curseforge_latest[tag] = ManualOnly{ManualReason::Paused, "https://www.curseforge.com/x"};
  r.disk_addons[tag] = tag + 2;
  r.curseforge_unchecked = true;
  return r;
}

// Reads the slots one after another, each under its own lock, so the record is a consistent
// snapshot only while no other thread writes. A member left out here would stay at its default and
// its slot would go unchecked.
InstallStateRecord live_install_state(Core& core) {
  InstallStateRecord r;
  r.plan_snapshot = core.plan_snapshot.copy();
  r.update_needed_channel = core.update_needed_channel.copy();
  r.plan_reuse = core.plan_reuse.copy();
  r.checked_at = core.checked_at.copy();
  r.release_packs = core.release_packs.copy();
  r.signed_releases = core.signed_releases.copy();
  return r;
}

// The counterpart of live_install_state for the caches. It does not read folder_scan_cache, so a
// test that cares about the scan has to look at it separately.
FlavorCacheRecord live_caches(Core& core) {
  FlavorCacheRecord r;
  r.install_failures = core.install_failures.copy();
  r.curseforge_latest = core.curseforge_latest.copy();
  r.disk_addons = core.disk_addons.copy();
  r.curseforge_unchecked = core.curseforge_unchecked.copy();
  return r;
}

// Overwrites the live slots, whichever flavor is selected; the values reach a saved map only with
// the next switch. Callers therefore select first and fill second.
void fill(Core& core, std::int64_t tag) {
  publish_install_state(core, install_state_of(tag));
  restore_flavor_caches(core, caches_of(static_cast<std::uint64_t>(tag)));
}

// What selecting a game does to the state, under a tried install lock.
void select_tried(Core& core, const GameFlavor& next) {
  // The hold lasts to the end of the function, so the whole switch runs under it and the next call
  // can take the lock again. A failed ASSERT returns from this helper alone; the test itself goes
  // on.
  auto hold = core.install_lock.try_take();
  ASSERT_TRUE(hold.has_value());
  switch_selected_game(core, next);
}

class FlavorSwitch : public ::testing::Test {
 protected:
  // Declared before the reference below, which is bound from it; members are initialized in the
  // order they are declared. Each test gets a fresh Core.
  testing::CoreHarness h = testing::make_test_core();
  Core& core = *h.core;
};

// Three flavors get tags 1, 2 and 3 on the first pass, and the second pass visits them in the same
// order. Each visit on the way back stores the flavor just left again, so a record must survive
// being restored and saved once more.
TEST_F(FlavorSwitch, RoundTripGivesBackEachFlavorsState) {
  select_tried(core, forever_flavor());
  fill(core, 1);
  select_tried(core, retail_flavor());
  EXPECT_EQ(live_install_state(core), InstallStateRecord{}) << "a flavor never selected starts empty";
  EXPECT_EQ(live_caches(core), FlavorCacheRecord{});
  fill(core, 2);
  select_tried(core, forever_beta_flavor());
  fill(core, 3);

  select_tried(core, forever_flavor());
  EXPECT_EQ(live_install_state(core), install_state_of(1));
  EXPECT_EQ(live_caches(core), caches_of(1));
  select_tried(core, retail_flavor());
  EXPECT_EQ(live_install_state(core), install_state_of(2));
  EXPECT_EQ(live_caches(core), caches_of(2));
  select_tried(core, forever_beta_flavor());
  EXPECT_EQ(live_install_state(core), install_state_of(3));
  EXPECT_EQ(live_caches(core), caches_of(3));

  // The selected flavor's record left the saved maps; the others are there.
  EXPECT_FALSE(core.saved_install_states.lock()->contains("forever-beta"));
  // Three flavors were filled and the selected one was taken out, which leaves forever and retail.
  // Each lock() is released at the end of its statement, as the two saved maps must not be held
  // together.
  EXPECT_EQ(core.saved_install_states.lock()->size(), 2u);
  EXPECT_FALSE(core.saved_flavor_caches.lock()->contains("forever-beta"));
  EXPECT_EQ(core.saved_flavor_caches.lock()->size(), 2u);
}

// Progress, hint and pending flag belong to a run and not to a flavor, so they have to be gone
// after the switch.
TEST_F(FlavorSwitch, SwitchClearsTheRunsTransientMembers) {
  select_tried(core, forever_flavor());
  core.progress_slot.set(InstallProgressState{"details", 1, 3, 10, 20, true});
  core.apply_hint.set("reload");
  core.apply_pending.set(true);
  select_tried(core, retail_flavor());
  EXPECT_FALSE(core.progress_slot.copy().has_value());
  EXPECT_FALSE(core.apply_hint.copy().has_value());
  EXPECT_FALSE(core.apply_pending.copy());
}

TEST_F(FlavorSwitch, RemovingTheSelectedGameLeavesEverythingEmpty) {
  select_tried(core, forever_flavor());
  fill(core, 1);
  select_tried(core, retail_flavor());
  fill(core, 2);
  core.folder_scan_cache.lock()->folders["Details"] = CachedFingerprint{{}, 42u};
  core.folder_scan_cache.lock()->lookup_failed = true;

  // The removal goes step by step and not through switch_selected_game, which would store retail's
  // live values under retail again. Forgetting drops saved records; the live slots are emptied by
  // the two clearing calls after the selection is changed.
  forget_flavor_install_state(core, "retail");
  forget_flavor_cache_entry(core, "retail");
  core.selected_game.set(&forever_flavor());
  reset_install_state(core);
  clear_flavor_caches(core);

  // The live slots are empty even though forever is now selected: setting selected_game directly
  // restores nothing, and its record with tag 1 stays in the saved maps.
  EXPECT_EQ(live_install_state(core), InstallStateRecord{});
  EXPECT_EQ(live_caches(core), FlavorCacheRecord{});
  const FingerprintCache scan = core.folder_scan_cache.copy();
  EXPECT_TRUE(scan.folders.empty());
  EXPECT_FALSE(scan.lookup_failed);
  // forever's saved values are untouched by the removal of retail.
  EXPECT_EQ(core.saved_install_states.lock()->at("forever"), install_state_of(1));
  EXPECT_EQ(core.saved_flavor_caches.lock()->at("forever"), caches_of(1));
}

// Clearing the caches must leave the install state alone: the plan with tag 5 is still live
// afterwards.
TEST_F(FlavorSwitch, NewFolderForTheSelectedGameKeepsItsPlan) {
  select_tried(core, forever_flavor());
  fill(core, 5);
  clear_flavor_caches(core);
  EXPECT_EQ(live_caches(core), FlavorCacheRecord{});
  EXPECT_EQ(live_install_state(core), install_state_of(5));
}

TEST_F(FlavorSwitch, ForgettingDropsOnlyThatFlavor) {
  select_tried(core, forever_flavor());
  fill(core, 1);
  select_tried(core, retail_flavor());
  fill(core, 2);
  select_tried(core, forever_beta_flavor());
  // At this point forever and retail both lie in the saved maps, while forever-beta is live and
  // was never filled. Dropping forever makes its next selection start empty, and retail must still
  // come back with tag 2.
  forget_flavor_install_state(core, "forever");
  forget_flavor_cache_entry(core, "forever");
  forget_flavor_install_state(core, "unknown");  // nothing there: nothing happens
  select_tried(core, forever_flavor());
  EXPECT_EQ(live_install_state(core), InstallStateRecord{});
  EXPECT_EQ(live_caches(core), FlavorCacheRecord{});
  select_tried(core, retail_flavor());
  EXPECT_EQ(live_install_state(core), install_state_of(2));
  EXPECT_EQ(live_caches(core), caches_of(2));
}

// The first key is the one the live values are stored under, the second the one to restore from.
// Tag 4 goes under retail, the live slots come up empty for forever, and the way back brings tag 4
// out again.
TEST_F(FlavorSwitch, KeyedSwitchesMoveBetweenTheNamedKeys) {
  fill(core, 4);
  switch_install_state(core, "retail", "forever");
  switch_flavor_cache(core, "retail", "forever");
  EXPECT_EQ(live_install_state(core), InstallStateRecord{});
  EXPECT_EQ(live_caches(core), FlavorCacheRecord{});
  switch_install_state(core, "forever", "retail");
  switch_flavor_cache(core, "forever", "retail");
  EXPECT_EQ(live_install_state(core), install_state_of(4));
  EXPECT_EQ(live_caches(core), caches_of(4));
}

// A lock taken against the rank order throws LockOrderError, so one thread is enough to show a
// wrong order that would otherwise need two threads to deadlock.
TEST_F(FlavorSwitch, OperationsKeepTheLockOrderUnderTheInstallLock) {
  auto hold = core.install_lock.wait();
  EXPECT_NO_THROW({
    switch_selected_game(core, retail_flavor());
    switch_selected_game(core, forever_flavor());
    switch_install_state(core, "retail", "forever");
    switch_flavor_cache(core, "retail", "forever");
    reset_install_state(core);
    clear_flavor_caches(core);
    forget_flavor_install_state(core, "retail");
    forget_flavor_cache_entry(core, "retail");
  });
}

}  // namespace
}  // namespace brenmar
