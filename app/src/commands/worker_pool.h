// WorkerPool: the blocking pool on which asynchronous commands run.
//
// Threads are made on demand: a work goes to an idle thread when there is one, else to
// a new thread while fewer than max_threads exist, else it waits in a FIFO queue. A
// thread that stays idle for idle_timeout retires. A work that throws ends only itself:
// the exception is dropped (callers that must answer catch it first) and the thread
// goes on serving. Every thread holds the pool's shared state, so a thread that is
// still leaving after the pool is gone touches nothing freed.
//
// The destructor runs every work already submitted, then waits until every thread has
// ended; it must not run on one of the pool's own threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace brenmar {

class WorkerPool {
 public:
  using Work = std::move_only_function<void()>;

  struct Options {
    std::size_t max_threads = 512;
    std::chrono::milliseconds idle_timeout{10'000};
  };

  WorkerPool();
  explicit WorkerPool(Options options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Takes `work` and returns true; it will run exactly once. Returns false, leaving
  // `work` untouched, only when no thread exists and none can be started.
  bool submit(Work&& work);

  // Threads started and not yet ended.
  std::size_t threads_alive() const;
  // The most threads alive at one time since the pool was made.
  std::size_t peak_threads() const;
  // Blocks until at most `count` threads are alive.
  void wait_until_threads_at_most(std::size_t count) const;

 private:
  struct State;
  static void thread_main(std::shared_ptr<State> state, Work* first) noexcept;

  std::shared_ptr<State> state_;
};

}  // namespace brenmar
