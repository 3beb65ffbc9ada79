#include "commands/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace brenmar {

struct WorkerPool::State {
  explicit State(Options o) : options(o) {}

  const Options options;
  mutable std::mutex mutex;
  std::condition_variable work_ready;
  mutable std::condition_variable thread_ended;
  std::deque<Work> queue;
  std::size_t alive = 0;
  std::size_t idle = 0;     // threads waiting and not yet handed a wake-up
  std::size_t wakeups = 0;  // wake-ups handed out and not yet taken
  std::size_t peak = 0;
  bool stopping = false;
};

namespace {

void run_guarded(WorkerPool::Work& work) noexcept {
  try {
    work();
  } catch (...) {
    // A work answers for its own failures; an escaped one ends only that work.
  }
}

}  // namespace

void WorkerPool::thread_main(std::shared_ptr<State> state, Work* first) noexcept {
  run_guarded(*first);
  delete first;
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      Work work = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      run_guarded(work);
      work = nullptr;  // release what the work captured before going idle
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    auto deadline = std::chrono::steady_clock::now() + state->options.idle_timeout;
    bool woken = state->work_ready.wait_until(lock, deadline, [&] { return state->wakeups > 0 || state->stopping; });
    if (state->wakeups > 0) {
      --state->wakeups;  // the submitter already took this thread off the idle count
      continue;
    }
    --state->idle;
    if (!woken && state->queue.empty()) break;  // idle too long: retire
  }
  --state->alive;
  state->thread_ended.notify_all();
}

WorkerPool::WorkerPool() : WorkerPool(Options{}) {}

WorkerPool::WorkerPool(Options options) : state_(std::make_shared<State>(options)) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work_ready.notify_all();
  state_->thread_ended.wait(lock, [&] { return state_->alive == 0; });
}

bool WorkerPool::submit(Work&& work) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.idle > 0) {
      s.queue.push_back(std::move(work));
      --s.idle;
      ++s.wakeups;
      s.work_ready.notify_one();
      return true;
    }
    if (s.alive >= s.options.max_threads) {
      s.queue.push_back(std::move(work));
      return true;
    }
    ++s.alive;
    if (s.alive > s.peak) s.peak = s.alive;
  }
  auto* first = new Work(std::move(work));
  try {
    std::thread(thread_main, state_, first).detach();
    return true;
  } catch (...) {
    work = std::move(*first);
    delete first;
  }
  std::lock_guard lock(s.mutex);
  --s.alive;
  s.thread_ended.notify_all();
  if (s.alive == 0) return false;
  s.queue.push_back(std::move(work));  // a live thread takes it when it is free
  if (s.idle > 0) {
    --s.idle;
    ++s.wakeups;
    s.work_ready.notify_one();
  }
  return true;
}

std::size_t WorkerPool::threads_alive() const {
  std::lock_guard lock(state_->mutex);
  return state_->alive;
}

std::size_t WorkerPool::peak_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

void WorkerPool::wait_until_threads_at_most(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  state_->thread_ended.wait(lock, [&] { return state_->alive <= count; });
}

}  // namespace brenmar
