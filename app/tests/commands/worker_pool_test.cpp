#include "commands/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_dispatcher.h"
#include "test_core.h"

namespace brenmar {
namespace {

// Threads of this process, as the kernel counts them.
std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Holds every work that reaches it until release(); counts how many are inside.
class Barrier {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void wait_inside(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inside_ >= count; });
  }
  std::size_t inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t inside_ = 0;
  bool released_ = false;
};

Barrier* g_barrier = nullptr;

CommandOutcome held_echo(const CommandCall& call) {
  auto id = u64_arg(call.args, call.name, "id");
  if (!id) return id.error();
  g_barrier->enter();
  if (*id % 1000 == 7) throw std::runtime_error("one work in a thousand fails");
  return CommandOutcome::reply_text(std::to_string(*id));
}

constexpr CommandEntry kHeldTable[] = {{"held_echo", CommandRoute::Async, held_echo}};

TEST(WorkerPool, TenThousandCallsCompleteOnceEachWithAtMost512Threads) {
  constexpr std::size_t kCalls = 10'000;
  constexpr std::size_t kMaxThreads = 512;
  Barrier barrier;
  g_barrier = &barrier;
  const std::size_t threads_before = process_threads();
  {
    WorkerPool pool;
    QueuedPoster poster;
    CommandDispatcher dispatcher(testing::counted_core_handle(), pool, poster, kHeldTable);
    std::vector<int> answers(kCalls, 0);
    std::vector<std::string> replies(kCalls);
    for (std::size_t i = 0; i < kCalls; ++i) {
      bool taken = dispatcher.invoke("held_echo", "{\"id\":" + std::to_string(i) + "}", [&, i](CommandOutcome o) {
        ++answers[i];
        replies[i] = o.kind() == CommandOutcome::Kind::Reply ? std::string(o.reply_json()) : "error";
      });
      ASSERT_TRUE(taken);
    }
    // Every thread the pool may make is now held inside a work; the rest wait in line.
    barrier.wait_inside(kMaxThreads);
    EXPECT_EQ(barrier.inside(), kMaxThreads);
    EXPECT_EQ(pool.threads_alive(), kMaxThreads);
    EXPECT_LE(process_threads(), threads_before + kMaxThreads);
    barrier.release();
    poster.run_exactly(kCalls);
    EXPECT_EQ(pool.peak_threads(), kMaxThreads);
    for (std::size_t i = 0; i < kCalls; ++i) {
      ASSERT_EQ(answers[i], 1) << i;
      EXPECT_EQ(replies[i], i % 1000 == 7 ? "error" : std::to_string(i)) << i;
    }
    EXPECT_EQ(poster.run_pending(), 0u);
  }
  g_barrier = nullptr;
}

TEST(WorkerPool, AThrowingWorkLeavesTheThreadServing) {
  WorkerPool pool(WorkerPool::Options{.max_threads = 1, .idle_timeout = std::chrono::hours(1)});
  std::mutex mutex;
  std::condition_variable done_cv;
  int done = 0;
  ASSERT_TRUE(pool.submit([] { throw std::logic_error("broken"); }));
  ASSERT_TRUE(pool.submit([] { throw 42; }));
  ASSERT_TRUE(pool.submit([&] {
    std::lock_guard lock(mutex);
    ++done;
    done_cv.notify_all();
  }));
  std::unique_lock lock(mutex);
  done_cv.wait(lock, [&] { return done == 1; });
  EXPECT_EQ(pool.threads_alive(), 1u);
}

TEST(WorkerPool, WorkBeyondTheThreadLimitRunsInSubmissionOrder) {
  std::vector<int> order;
  // Declared before the pool: its destructor still runs works that use them.
  Barrier barrier;
  std::mutex mutex;
  {
    // One thread, so the order of running is the order of taking from the queue;
    // with more threads a taken work may still be overtaken before it runs.
    WorkerPool pool(WorkerPool::Options{.max_threads = 1, .idle_timeout = std::chrono::hours(1)});
    // The holder takes the only thread; the rest queue behind it.
    ASSERT_TRUE(pool.submit([&] { barrier.enter(); }));
    barrier.wait_inside(1);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(pool.submit([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }));
    }
    EXPECT_EQ(pool.threads_alive(), 1u);
    barrier.release();
  }  // the destructor runs what is queued
  ASSERT_EQ(order.size(), 50u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], static_cast<int>(i)) << i;
  }
}

TEST(WorkerPool, IdleThreadsRetireAndNewWorkStartsAThreadAgain) {
  WorkerPool pool(WorkerPool::Options{.max_threads = 8, .idle_timeout = std::chrono::milliseconds(0)});
  std::atomic<int> runs{0};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.submit([&] { ++runs; }));
  pool.wait_until_threads_at_most(0);
  EXPECT_EQ(runs.load(), 4);
  ASSERT_TRUE(pool.submit([&] { ++runs; }));
  pool.wait_until_threads_at_most(0);
  EXPECT_EQ(runs.load(), 5);
  EXPECT_GE(pool.peak_threads(), 1u);
}

TEST(WorkerPool, DestructorRunsEverySubmittedWork) {
  std::atomic<int> runs{0};
  {
    WorkerPool pool(WorkerPool::Options{.max_threads = 3, .idle_timeout = std::chrono::hours(1)});
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pool.submit([&] { ++runs; }));
  }
  EXPECT_EQ(runs.load(), 1000);
}

}  // namespace
}  // namespace brenmar
