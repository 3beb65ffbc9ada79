// Another account's hand for the race tests, on a thread of its own: it watches a folder
// with inotify and, the moment the program opens it, exchanges two names
// (renameat2 RENAME_EXCHANGE), so that a folder the program has just looked at is a
// link from then on. Ready when made.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

namespace brenmar::testing {

class SwapOnOpenThread {
 public:
  SwapOnOpenThread(const std::filesystem::path& watched, std::filesystem::path a, std::filesystem::path b)
      : a_(std::move(a)), b_(std::move(b)) {
    watcher_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(watcher_, 0);
    EXPECT_GE(::inotify_add_watch(watcher_, watched.c_str(), IN_OPEN), 0) << watched;
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread([this] { run(); });
  }
  ~SwapOnOpenThread() { (void)swapped(); }
  SwapOnOpenThread(const SwapOnOpenThread&) = delete;
  SwapOnOpenThread& operator=(const SwapOnOpenThread&) = delete;

  // Whether the names were exchanged; a thread still waiting is stopped.
  bool swapped() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
      ::close(watcher_);
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
    return done_.load();
  }

 private:
  void run() {
    std::array<pollfd, 2> fds{pollfd{watcher_, POLLIN, 0}, pollfd{stop_[0], POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno != EINTR) return;
    }
    if ((fds[0].revents & POLLIN) == 0) return;
    done_ = ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
  }

  std::filesystem::path a_;
  std::filesystem::path b_;
  int watcher_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace brenmar::testing
