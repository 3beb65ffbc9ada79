// Clock: the system time as the session sees it, in milliseconds since 1970 UTC.
//
// The session reads the time for sign-in deadlines and for the validity windows of
// signed documents; tests pass a clock they set themselves.
#pragma once

#include <cstdint>

namespace brenmar {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC; 0 when the system time lies before 1970.
  virtual std::int64_t now_ms() const = 0;
};

// The system's wall clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
};

}  // namespace brenmar
