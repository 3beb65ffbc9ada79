// Slot<T>: one mutable member of Core with its own mutex and lock rank.
//
// The value is reached only through lock(), which checks the rank order (state/
// lock_rank.h) before it blocks and gives a handle that holds the mutex for its
// lifetime. copy(), set() and take() are the short forms of one locked access. A
// holder that throws leaves the value as it was at the throw; the next user goes on
// with it (only the install lock remembers a failed holder). try_copy() never waits:
// it gives nothing while another thread holds the value.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "state/lock_rank.h"

namespace brenmar {

template <typename T>
class Slot {
 public:
  explicit Slot(LockRank rank, T initial = T{}) : rank_(rank), value_(std::move(initial)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  class Locked {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    friend class Slot;
    explicit Locked(Slot& slot) : hold_(slot.rank_), lock_(slot.mutex_), value_(&slot.value_) {}
    RankHold hold_;  // checked before the mutex is taken, released after it
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(*this); }

  T copy() {
    Locked held = lock();
    return *held;
  }
  void set(T value) {
    Locked held = lock();
    *held = std::move(value);
  }
  std::optional<T> try_copy() {
    const RankHold hold(rank_);
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return value_;
  }
  // The value, leaving a fresh empty one in its place.
  T take() {
    Locked held = lock();
    return std::exchange(*held, T{});
  }

  LockRank rank() const { return rank_; }

 private:
  const LockRank rank_;
  std::mutex mutex_;
  T value_;
};

}  // namespace brenmar
