// InstallLock: held for the whole of an install, update, uninstall, take-over or
// app-update install; guards no value of its own.
//
// It remembers a failed holder: the mark means that the last holder that did work
// ended by an exception (its Hold was destroyed while unwinding). The rules:
//   - wait() blocks until the lock is free and takes it, marked or not (the installs
//     go on after a failure); a Hold released normally clears the mark;
//   - try_take() takes it only when it is free and unmarked; a marked lock is
//     released again at once, mark kept, and counts as held (game changes answer
//     "installing", the quit paths "busy");
//   - a Hold destroyed while unwinding sets the mark;
//   - keep() leaves the lock held until the process ends (a quit that exits); a later
//     try from any thread, the keeping one included, is refused.
// A Hold belongs to the thread that took it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace brenmar {

class InstallLock {
 public:
  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  class Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold();

    // Never releases: the lock stays held until the process ends.
    void keep();

   private:
    friend class InstallLock;
    explicit Hold(InstallLock& lock);
    InstallLock* lock_;
    int uncaught_;  // exceptions in flight when taken
    bool kept_ = false;
  };

  // Blocks until the lock is free; never refused.
  Hold wait();
  // The lock when it is free and unmarked; none otherwise.
  std::optional<Hold> try_take();

  bool marked() const;

 private:
  void release(bool mark);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
  bool marked_ = false;
};

}  // namespace brenmar
