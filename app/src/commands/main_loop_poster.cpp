#include "commands/main_loop_poster.h"

#include <utility>

namespace brenmar {

void QueuedPoster::post(Task task) {
  // Notified under the lock: once a task has run, the poster may be destroyed, so the
  // posting thread must be done with it before the task can be taken.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  posted_.notify_one();
}

std::size_t QueuedPoster::run_pending() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) task();
  return tasks.size();
}

void QueuedPoster::run_exactly(std::size_t count) {
  while (count > 0) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    --count;
  }
}

}  // namespace brenmar
