// Install-lock holders for tests: an install that holds the lock on a thread of its
// own until it finishes, and one that failed and left the lock marked.
#pragma once

#include <future>
#include <stdexcept>
#include <thread>

#include "state/install_lock.h"

namespace brenmar::testing {

// Holds the install lock until finish(), as a running install does.
class InstallRunning {
 public:
  explicit InstallRunning(InstallLock& lock) {
    std::promise<void> taken;
    auto ready = taken.get_future();
    thread_ = std::thread([&lock, &taken, release = release_.get_future()]() mutable {
      auto hold = lock.wait();
      taken.set_value();
      release.wait();
    });
    ready.wait();
  }
  ~InstallRunning() { finish(); }
  void finish() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

// Leaves the lock marked, as an install that failed does.
inline void mark_failed_install(InstallLock& lock) {
  std::thread([&lock] {
    try {
      auto hold = lock.wait();
      throw std::runtime_error("install failed");
    } catch (const std::runtime_error&) {
    }
  }).join();
}

}  // namespace brenmar::testing
