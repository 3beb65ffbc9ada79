/*
 * Implements a lock that can outlast a function call: the mutex is held only to change two flags,
 * and a waiter sleeps on the condition variable until the held flag clears. A Hold carries the
 * duty to release, and its destructor tells the release whether the work ended by an exception.
 */
#include "state/install_lock.h"

#include <exception>
#include <utility>

#include "state/lock_rank.h"

namespace brenmar {

InstallLock::Hold::Hold(InstallLock& lock) : lock_(&lock), uncaught_(std::uncaught_exceptions()) {}

InstallLock::Hold::Hold(Hold&& other) noexcept
    : lock_(std::exchange(other.lock_, nullptr)), uncaught_(other.uncaught_), kept_(other.kept_) {}

InstallLock::Hold::~Hold() {
  // A moved-from Hold has a null lock and releases nothing. The count is compared with the one at
  // taking: a Hold taken during unwinding starts at 1, so only a count of 2 sets the mark.
  if (lock_ != nullptr && !kept_) {
    lock_->release(std::uncaught_exceptions() > uncaught_);
  }
}

void InstallLock::Hold::keep() {
  if (lock_ != nullptr && !kept_) {
    kept_ = true;
    drop_rank(LockRank::InstallLock);
  }
}

InstallLock::Hold InstallLock::wait() {
  take_rank(LockRank::InstallLock);
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !held_; });
  held_ = true;
  return Hold(*this);
}

std::optional<InstallLock::Hold> InstallLock::try_take() {
  take_rank(LockRank::InstallLock);
  std::lock_guard lock(mutex_);
  if (held_ || marked_) {
    // No Hold exists to drop the rank on this path, so it is dropped here.
    drop_rank(LockRank::InstallLock);
    return std::nullopt;
  }
  held_ = true;
  return Hold(*this);
}

bool InstallLock::marked() const {
  std::lock_guard lock(mutex_);
  return marked_;
}

void InstallLock::release(bool mark) {
  {
    std::lock_guard lock(mutex_);
    marked_ = mark;
    held_ = false;
  }
  freed_.notify_one();
  drop_rank(LockRank::InstallLock);
}

}  // namespace brenmar
