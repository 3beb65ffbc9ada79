// Another account's hand for the race tests, on a thread of its own: it watches with
// inotify for a moment of the program's and then exchanges two names (renameat2
// RENAME_EXCHANGE), so that a folder the program has just opened or made is a link
// from then on. Ready when made.
//
// The moments: the folder `watched` opened (SwapOnOpenThread), or the folders `made`
// made one inside the other, the first in `watched` and each next one in the one
// before (SwapWhenMadeThread), the swap following the last one.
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
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brenmar::testing {

class SwapThread {
 public:
  // An empty `made` waits for `watched` to be opened.
  SwapThread(const std::filesystem::path& watched, std::vector<std::string> made, std::filesystem::path a,
             std::filesystem::path b)
      : watched_(watched), made_(std::move(made)), a_(std::move(a)), b_(std::move(b)) {
    watcher_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(watcher_, 0);
    EXPECT_GE(::inotify_add_watch(watcher_, watched_.c_str(), made_.empty() ? IN_OPEN : IN_CREATE), 0) << watched_;
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread([this] {
      run();
      finished_ = true;
      finished_.notify_all();
    });
  }
  ~SwapThread() { (void)swapped(); }
  SwapThread(const SwapThread&) = delete;
  SwapThread& operator=(const SwapThread&) = delete;

  // For the program's own thread, between two of its steps (a FaultyFileOps hook):
  // once `watched` was opened (its event waits, unread), returns only when the thread
  // is through, so that the program's next step comes after the exchange however the
  // two threads are scheduled. Returns at once before the moment. For the wait on an
  // open only: the wait on folders made reads its events.
  void hold_until_swapped() const {
    pollfd opened{watcher_, POLLIN, 0};
    if (!finished_.load() && ::poll(&opened, 1, 0) <= 0) return;
    finished_.wait(false);
  }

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
  // Whether an event came before the stop.
  bool wait() {
    std::array<pollfd, 2> fds{pollfd{watcher_, POLLIN, 0}, pollfd{stop_[0], POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno != EINTR) return false;
    }
    return (fds[1].revents & POLLIN) == 0 && (fds[0].revents & POLLIN) != 0;
  }

  void run() {
    if (made_.empty() && !wait()) return;
    std::filesystem::path folder = watched_;
    alignas(inotify_event) std::array<char, 4096> events{};
    for (std::size_t next = 0; next < made_.size();) {
      // A folder made before its parent was watched is there already.
      std::error_code ec;
      if (std::filesystem::is_directory(std::filesystem::symlink_status(folder / made_[next], ec))) {
        folder /= made_[next++];
        if (next < made_.size() && ::inotify_add_watch(watcher_, folder.c_str(), IN_CREATE) < 0) return;
        continue;
      }
      if (!wait()) return;
      while (::read(watcher_, events.data(), events.size()) > 0) {
      }
    }
    done_ = ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
  }

  std::filesystem::path watched_;
  std::vector<std::string> made_;
  std::filesystem::path a_;
  std::filesystem::path b_;
  int watcher_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> done_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Exchanges `a` and `b` the moment `watched` is opened.
class SwapOnOpenThread : public SwapThread {
 public:
  SwapOnOpenThread(const std::filesystem::path& watched, std::filesystem::path a, std::filesystem::path b)
      : SwapThread(watched, {}, std::move(a), std::move(b)) {}
};

// Exchanges `a` and `b` the moment the last of `made` is made.
class SwapWhenMadeThread : public SwapThread {
 public:
  SwapWhenMadeThread(const std::filesystem::path& watched, std::vector<std::string> made, std::filesystem::path a,
                     std::filesystem::path b)
      : SwapThread(watched, std::move(made), std::move(a), std::move(b)) {}
};

}  // namespace brenmar::testing
