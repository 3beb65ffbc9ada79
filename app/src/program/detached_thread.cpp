/*
 * Moves the work into the closure of a new thread and detaches it, turning a refused thread into
 * false instead of an exception.
 */
#include "program/detached_thread.h"

#include <system_error>
#include <thread>
#include <utility>

namespace brenmar {

bool start_detached(DetachedWork work) {
  try {
    std::thread([work = std::move(work)]() mutable {
      try {
        work();
      } catch (...) {
        // Ends this thread only.
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace brenmar
