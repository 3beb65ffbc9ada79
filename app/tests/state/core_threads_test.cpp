// The per-flavor state under concurrent game switches, plan writers, install writers
// and readers. Run it under ThreadSanitizer to see the locking; in every build it
// checks that no flavor's values end up under another flavor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "state/game_switch.h"
#include "state/test_core.h"

namespace brenmar {
namespace {

std::int64_t tag_of(const GameFlavor& flavor) {
  return static_cast<std::int64_t>(flavor_index(flavor)) + 1;
}

void select(Core& core, const GameFlavor& next) {
  InstallLock::Hold hold = core.install_lock.wait();
  switch_selected_game(core, next);
}

// A write for the flavor taken at the start, made only while it is still selected:
// the check runs under the written slot's own lock.
template <typename T, typename Write>
void write_if_still(Core& core, Slot<T>& slot, const GameFlavor* taken, Write write) {
  auto held = slot.lock();
  if (core.selected_game.copy() == taken) write(*held);
}

TEST(CoreThreads, SwitchesNeverMixTheFlavorsValues) {
  testing::CoreHarness h = testing::make_test_core();
  Core& core = *h.core;
  core.selected_game.set(&retail_flavor());
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> writes{0};

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    std::mt19937 random(7);
    const auto flavors = game_flavors();
    for (std::uint64_t i = 0; i < 1500; ++i) {
      select(core, flavors[random() % flavors.size()]);
      while (writes.load() < i) std::this_thread::yield();  // let the writers meet each switch
    }
    stop = true;
  });
  for (int w = 0; w < 3; ++w) {
    threads.emplace_back([&, w] {
      std::uint64_t n = 0;
      while (!stop.load()) {
        const GameFlavor* taken = core.selected_game.copy();
        const std::int64_t tag = tag_of(*taken);
        write_if_still(core, core.plan_snapshot, taken, [&](std::optional<PlanSnapshot>& plan) {
          plan = PlanSnapshot{};
          plan->release = tag;
        });
        write_if_still(core, core.checked_at, taken, [&](std::optional<std::int64_t>& at) { at = tag; });
        write_if_still(core, core.install_failures, taken, [&](InstallFailureMap& failures) {
          failures[{static_cast<std::uint64_t>(tag), n % 16 + static_cast<std::uint64_t>(w) * 16}] =
              AddonWriteResult::of(AddonWriteResult::Kind::NotVerified);
        });
        write_if_still(core, core.disk_addons, taken,
                       [&](DiskAddonMap& disk) { disk[static_cast<std::uint64_t>(tag)] = n; });
        ++n;
        ++writes;
      }
    });
  }
  threads.emplace_back([&] {  // the install's progress, as a download reports it
    while (!stop.load()) {
      core.progress_slot.set(InstallProgressState{"details", 0, 1, 0, 100, false});
      if (auto held = core.progress_slot.lock(); held->has_value()) (*held)->bytes_done += 10;
    }
  });
  threads.emplace_back([&] {  // the page's polling
    while (!stop.load()) {
      if (auto progress = core.progress_slot.copy()) {
        EXPECT_EQ(progress->key, "details");
      }
      if (auto plan = core.plan_snapshot.copy()) {
        EXPECT_GE(plan->release, 1);
      }
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_GT(writes.load(), 0u);

  // Every flavor's record, live or saved, holds only values made for it.
  auto check = [](const GameFlavor& flavor, const InstallStateRecord& state, const FlavorCacheRecord& caches) {
    const std::int64_t tag = tag_of(flavor);
    if (state.plan_snapshot) {
      EXPECT_EQ(state.plan_snapshot->release, tag) << flavor.key;
    }
    if (state.checked_at) {
      EXPECT_EQ(*state.checked_at, tag) << flavor.key;
    }
    for (const auto& [key, failure] : caches.install_failures) {
      EXPECT_EQ(key.first, static_cast<std::uint64_t>(tag)) << flavor.key;
    }
    for (const auto& [project, file] : caches.disk_addons) {
      EXPECT_EQ(project, static_cast<std::uint64_t>(tag)) << flavor.key;
    }
  };
  const GameFlavor* selected = core.selected_game.copy();
  InstallStateRecord live;
  live.plan_snapshot = core.plan_snapshot.copy();
  live.checked_at = core.checked_at.copy();
  FlavorCacheRecord live_caches;
  live_caches.install_failures = core.install_failures.copy();
  live_caches.disk_addons = core.disk_addons.copy();
  check(*selected, live, live_caches);
  const SavedInstallStateMap saved_states = core.saved_install_states.copy();
  const SavedFlavorCacheMap saved_caches = core.saved_flavor_caches.copy();
  for (const GameFlavor& flavor : game_flavors()) {
    if (&flavor == selected) continue;
    const auto state = saved_states.find(flavor.key);
    const auto caches = saved_caches.find(flavor.key);
    check(flavor, state != saved_states.end() ? state->second : InstallStateRecord{},
          caches != saved_caches.end() ? caches->second : FlavorCacheRecord{});
  }
}

}  // namespace
}  // namespace brenmar
