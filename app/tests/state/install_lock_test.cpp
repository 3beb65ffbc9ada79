/*
 * Checks who gets the install lock and when it counts as marked. A holder that ends by an
 * exception leaves a mark; a marked lock refuses try_take but still admits wait, and a waiter that
 * then ends normally clears the mark. The table runs sequences of such uses on one thread, while
 * the tests after it use a second thread to see whether the lock is really held, kept, moved or
 * released.
 */
#include "state/install_lock.h"

#include "state/lock_rank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brenmar {
namespace {

// One use of the lock: how it is taken and how its holder ends.
enum class Take { Wait, Try };
enum class End { Normally, ByException };

struct Step {
  Take take;
  End end;
  bool taken;  // expected: the lock was given
};

// The steps run in order on one lock, and marked_after is the state once the last of them has
// ended.
struct MarkCase {
  std::string name;
  std::vector<Step> steps;
  bool marked_after;
};

// Runs one step; a holder that ends by an exception unwinds through its Hold.
bool run_step(InstallLock& lock, const Step& step) {
  // Declared outside the try block so that the result survives the exception. The Hold lives
  // inside it and is destroyed during unwinding, before the catch, which is how the lock learns
  // that its holder failed.
  bool taken = false;
  try {
    if (step.take == Take::Wait) {
      InstallLock::Hold hold = lock.wait();
      taken = true;
      if (step.end == End::ByException) throw std::runtime_error("work failed");
    } else {
      std::optional<InstallLock::Hold> hold = lock.try_take();
      taken = hold.has_value();
      // A refused try has no holder that could fail, so nothing is thrown and the mark is left as
      // it was.
      if (taken && step.end == End::ByException) throw std::runtime_error("work failed");
    }
  } catch (const std::runtime_error&) {
  }
  return taken;
}

class InstallLockMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(InstallLockMarks, FollowTheFailedHolderRules) {
  InstallLock lock;
  const MarkCase& c = GetParam();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(run_step(lock, c.steps[i]), c.steps[i].taken) << "step " << i;
  }
  // Has to come before the final waiter, whose normal release would clear the mark.
  EXPECT_EQ(lock.marked(), c.marked_after);
  // Whatever happened, the lock is free again: a waiter always gets it.
  EXPECT_TRUE(run_step(lock, {Take::Wait, End::Normally, true}));
}

// In the case where a waiter goes on, the first step marks the lock, the second gets it by waiting
// and clears the mark, and so the third step's try succeeds. The case names become test names, so
// they may hold only letters, digits and underscores and must differ from one another.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallLockMarks,
    ::testing::Values(
        MarkCase{"free_lock_is_tried", {{Take::Try, End::Normally, true}}, false},
        MarkCase{"waiter_that_throws_marks", {{Take::Wait, End::ByException, true}}, true},
        MarkCase{"try_holder_that_throws_marks", {{Take::Try, End::ByException, true}}, true},
        MarkCase{"marked_lock_refuses_try_ers_and_keeps_the_mark",
                 {{Take::Wait, End::ByException, true},
                  {Take::Try, End::Normally, false},
                  {Take::Try, End::Normally, false}},
                 true},
        MarkCase{
            "waiter_goes_on_and_clears_the_mark_on_normal_release",
            {{Take::Wait, End::ByException, true}, {Take::Wait, End::Normally, true}, {Take::Try, End::Normally, true}},
            false},
        MarkCase{"waiter_that_fails_again_keeps_it_marked",
                 {{Take::Wait, End::ByException, true},
                  {Take::Wait, End::ByException, true},
                  {Take::Try, End::Normally, false}},
                 true},
        MarkCase{
            "normal_holders_never_mark",
            {{Take::Wait, End::Normally, true}, {Take::Try, End::Normally, true}, {Take::Wait, End::Normally, true}},
            false}),
    [](const auto& tp) { return tp.param.name; });

TEST(InstallLock, HeldLockRefusesATryFromAnotherThread) {
  InstallLock lock;
  InstallLock::Hold hold = lock.wait();
  // Starts as true so that the check below can pass only if the thread ran and was refused.
  bool taken = true;
  std::thread other([&] { taken = lock.try_take().has_value(); });
  other.join();
  EXPECT_FALSE(taken);
  EXPECT_FALSE(lock.marked());
}

TEST(InstallLock, KeptHoldStaysHeldAfterItsScope) {
  InstallLock lock;
  {
    InstallLock::Hold hold = lock.wait();
    hold.keep();
  }
  bool taken = true;
  std::thread other([&] { taken = lock.try_take().has_value(); });
  other.join();
  EXPECT_FALSE(taken);
  EXPECT_FALSE(lock.try_take().has_value()) << "nor from the keeping thread";
  // keep() gives up this thread's rank entry while the lock itself stays taken, so the thread can
  // go on to take other locks in order.
  EXPECT_EQ(held_lock_ranks(), 0u) << "a kept lock no longer orders this thread's locks";
}

TEST(InstallLock, MovedHoldReleasesOnce) {
  InstallLock lock;
  {
    std::optional<InstallLock::Hold> first = lock.try_take();
    ASSERT_TRUE(first.has_value());
    InstallLock::Hold second = std::move(*first);
    // Releasing here would free the lock while second still owns it, and the other thread's try
    // would succeed. The real release comes when second leaves the block.
    first.reset();  // the moved-from hold releases nothing
    bool taken = true;
    std::thread other([&] { taken = lock.try_take().has_value(); });
    other.join();
    EXPECT_FALSE(taken);
  }
  EXPECT_TRUE(lock.try_take().has_value());
}

TEST(InstallLock, WaiterBlocksUntilTheHolderReleases) {
  InstallLock lock;
  // Kept in an optional so that reset() can release it in the middle of the test.
  std::optional<InstallLock::Hold> hold = lock.wait();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    InstallLock::Hold h = lock.wait();
    got = true;
  });
  // Holds however far the waiter has come, since it sets got only after it has the lock.
  EXPECT_FALSE(got.load());
  hold.reset();
  waiter.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace brenmar
