/*
 * Checks the rule that a thread takes its locks in rising rank, and that a breach throws
 * LockOrderError before anything is locked. The table tries pairs and chains of ranks with bare
 * RankHold objects; the tests after it do the same through real Slot and InstallLock objects. The
 * ranks a thread holds are kept as a bit mask, which has to be unchanged after a refusal.
 */
#include "state/lock_rank.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/install_lock.h"
#include "state/slot.h"

namespace brenmar {
namespace {

struct OrderCase {
  std::string name;
  std::vector<LockRank> held;  // taken in this order first
  LockRank next;
  bool allowed;
};

class LockOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LockOrder, AllowsOnlyRisingRanks) {
  const OrderCase& c = GetParam();
  // Sized up front, so each RankHold is built in place by emplace and is not moved afterwards. All
  // of them stay held until the test ends.
  std::vector<std::optional<RankHold>> holds(c.held.size());
  for (std::size_t i = 0; i < c.held.size(); ++i) holds[i].emplace(c.held[i]);
  if (c.allowed) {
    EXPECT_NO_THROW(RankHold next(c.next));
  } else {
    EXPECT_THROW(RankHold next(c.next), LockOrderError);
  }
  // A refused take leaves exactly the earlier holds.
  std::uint32_t expected = 0;
  // One bit for each held rank, at the position of its enum value: ranks with values 1 and 3 would
  // give 2 + 8 = 10. The hold on next is not counted, because even an allowed one ends inside the
  // EXPECT_NO_THROW statement.
  for (LockRank r : c.held) expected |= std::uint32_t{1} << static_cast<unsigned>(r);
  EXPECT_EQ(held_lock_ranks(), expected);
}

using R = LockRank;
// Equal ranks are refused as well as falling ones. The saved maps are stricter: each may follow
// the install lock, but not a live slot or the other map, and no live slot may be taken inside
// one. SelectedGame must be allowed after a slot such as DiskAddons, because a writer checks the
// selection while it holds the slot it writes.
INSTANTIATE_TEST_SUITE_P(
    Table, LockOrder,
    ::testing::Values(
        OrderCase{"install_lock_before_a_slot", {R::InstallLock}, R::PlanSnapshot, true},
        OrderCase{"slot_before_install_lock", {R::ProgressSlot}, R::InstallLock, false},
        OrderCase{
            "published_slots_in_order", {R::PlanSnapshot, R::UpdateNeededChannel, R::PlanReuse}, R::CheckedAt, true},
        OrderCase{"published_slots_backwards", {R::CheckedAt}, R::PlanReuse, false},
        OrderCase{"failures_before_latest", {R::InstallFailures}, R::CurseForgeLatest, true},
        OrderCase{"latest_before_failures", {R::CurseForgeLatest}, R::InstallFailures, false},
        OrderCase{"published_slot_before_a_cache", {R::PlanReuse}, R::CurseForgeUnchecked, true},
        OrderCase{"cache_before_a_published_slot", {R::CurseForgeUnchecked}, R::PlanReuse, false},
        OrderCase{
            "install_view_flags_in_order", {R::CheckedAt, R::ApplyHint, R::ApplyPending}, R::CurseForgeUnchecked, true},
        OrderCase{"selected_game_inside_a_written_slot", {R::DiskAddons}, R::SelectedGame, true},
        OrderCase{"same_rank_twice", {R::ProgressSlot}, R::ProgressSlot, false},
        OrderCase{"saved_map_under_install_lock", {R::InstallLock}, R::SavedInstallStates, true},
        OrderCase{"saved_map_with_a_live_slot", {R::SelectedGame}, R::SavedFlavorCaches, false},
        OrderCase{"both_saved_maps_together", {R::SavedInstallStates}, R::SavedFlavorCaches, false},
        OrderCase{"slot_inside_a_saved_map", {R::SavedInstallStates}, R::PlanSnapshot, false}),
    [](const auto& tp) { return tp.param.name; });

TEST(LockOrder, SlotChecksBeforeItBlocks) {
  Slot<int> later(LockRank::CheckedAt, 1);
  Slot<int> earlier(LockRank::PlanSnapshot, 2);
  auto held = later.lock();
  // CheckedAt ranks above PlanSnapshot, so this thread is refused even though nobody holds the
  // earlier slot.
  EXPECT_THROW(earlier.lock(), LockOrderError);
  // The refused slot's mutex was never taken.
  std::thread other([&] { EXPECT_EQ(earlier.copy(), 2); });
  // Had the refused call left the mutex locked, copy() on the other thread would block and this
  // join would not return.
  other.join();
}

TEST(LockOrder, InstallLockTakenInsideASlotIsRefusedAndLeftFree) {
  InstallLock lock;
  Slot<int> slot(LockRank::ApplyHint);
  {
    auto held = slot.lock();
    EXPECT_THROW(lock.wait(), LockOrderError);
    // try_take throws here as well and does not just return an empty optional: a wrong order is an
    // error even for a call that would not block.
    EXPECT_THROW(lock.try_take(), LockOrderError);
  }
  // Comes after the block because the slot's rank has to be given up first. Success shows that
  // neither refused call left the install lock taken or marked.
  EXPECT_TRUE(lock.try_take().has_value());
  EXPECT_EQ(held_lock_ranks(), 0u);
}

}  // namespace
}  // namespace brenmar
