/*
 * Reads the system clock and cuts it to whole milliseconds, raising a negative reading to zero.
 */
#include "session/clock.h"

#include <chrono>

namespace brenmar {

std::int64_t SystemClock::now_ms() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace brenmar
