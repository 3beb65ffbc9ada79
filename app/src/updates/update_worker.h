// The update worker: one background thread that runs an update pass at start, then
// again after each interval (900 s) or at once when a pass is requested. A requested
// pass, and the first pass after the first start of a new version, ends by installing
// what it downloaded, which ends the program and starts the new one.
//
// No request is lost: request_update_pass sets the flag under its mutex before the
// wake-up, and the worker tests the flag under that mutex before every wait; requests
// made before the worker takes the flag merge into one cycle, and a request made while
// a pass runs is served by that pass. Between cycles the worker sleeps on the
// condition variable, never polling; a wake-up without a request goes back to sleep
// for the rest of the interval.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "updates/update_state.h"

namespace brenmar {

inline constexpr std::chrono::seconds kUpdateInterval{900};

// The worker's monotonic time and its timed wait.
class WorkerClock {
 public:
  virtual ~WorkerClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Waits on `wakeup` with `lock` held for at most `timeout`; may return early.
  virtual void wait_for(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock,
                        std::chrono::nanoseconds timeout) const = 0;
};

class SteadyWorkerClock final : public WorkerClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_for(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds timeout) const override {
    wakeup.wait_for(lock, timeout);
  }
};

struct UpdateWorkerServices {
  std::function<void()> run_pass;         // one whole update pass
  std::function<bool()> install_pending;  // takes the install lock, installs the waiting release
  // Records the running version as the last started one; null without an app-data folder.
  std::function<void()> record_started_version;
  std::shared_ptr<const WorkerClock> clock = std::make_shared<SteadyWorkerClock>();
  std::chrono::nanoseconds interval = kUpdateInterval;
  // Tests end the worker; null runs it for ever.
  std::function<bool()> keep_running;
};

// Whether this start is the first of the running version: no recorded started
// version, or another one (byte for byte).
bool first_start_of_version(const std::optional<std::string>& started_version, std::string_view running_version);

// Sets the request and the updating flag to `first_start`, then starts the worker
// thread, detached. When the thread cannot be started both flags are cleared again, so
// the page does not wait for a pass that never comes.
void start_update_worker(std::shared_ptr<UpdateState> state, UpdateWorkerServices services, bool first_start);

// The thread's body: cycles until keep_running says no (for ever in the program).
void update_check_worker(UpdateState& state, const UpdateWorkerServices& services, bool first_start);

// One cycle's pass, request and install; true when a request was taken.
bool run_update_cycle(UpdateState& state, const UpdateWorkerServices& services);

// Sleeps until a pass is requested or the interval has passed since the wait began.
void wait_for_next_cycle(UpdateState& state, const WorkerClock& clock, std::chrono::nanoseconds interval);

// Asks the worker for a pass that ends by installing; nothing without an updater.
void request_update_pass(UpdateState& state, bool updater_configured);

}  // namespace brenmar
