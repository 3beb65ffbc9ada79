// MainLoopPoster: hands a task to the thread that owns the caller's main loop.
//
// Asynchronous commands finish on the worker pool and give their outcome to post(),
// which must be callable from any thread and must run each task exactly once, in the
// order posted. The program posts to GLib's main context (the shell's own poster);
// tests use QueuedPoster and run the tasks where they choose; the test host, which has
// no main loop, uses DirectPoster.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace brenmar {

class MainLoopPoster {
 public:
  using Task = std::move_only_function<void()>;
  virtual ~MainLoopPoster() = default;
  virtual void post(Task task) = 0;
};

// Runs each task at once on the posting thread.
class DirectPoster final : public MainLoopPoster {
 public:
  void post(Task task) override { task(); }
};

// Keeps posted tasks until the owner runs them.
class QueuedPoster final : public MainLoopPoster {
 public:
  void post(Task task) override;

  // Runs the tasks posted so far; returns how many ran.
  std::size_t run_pending();
  // Runs tasks, waiting for more as needed, until `count` have run in this call.
  void run_exactly(std::size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};

}  // namespace brenmar
