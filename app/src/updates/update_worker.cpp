/*
 * Drives the update passes from one detached thread, alternating a cycle with a timed sleep. The
 * request flag links the threads: start_update_worker and request_update_pass set it,
 * run_update_cycle takes it, and wait_for_next_cycle returns as soon as it is set.
 */
#include "updates/update_worker.h"

#include <system_error>
#include <thread>
#include <utility>

namespace brenmar {

namespace {

void set_flag(Guarded<bool>& flag, bool value) {
  std::scoped_lock lock(flag.mutex);
  flag.value = value;
}

}  // namespace

bool first_start_of_version(const std::optional<std::string>& started_version, std::string_view running_version) {
  return !started_version || *started_version != running_version;
}

bool run_update_cycle(UpdateState& state, const UpdateWorkerServices& services) {
  services.run_pass();
  bool requested = false;
  {
    std::scoped_lock lock(state.update_pass_requested.mutex);
    // Cleared only after run_pass. Cleared before it, a request made during the pass would remain
    // set and cause another cycle.
    requested = std::exchange(state.update_pass_requested.value, false);
  }
  if (!requested) return false;
  {
    // Both locks are held so that the flag agrees with the slot when it is written; it turns false
    // when nothing waits.
    std::scoped_lock pending(state.pending_update.mutex);
    std::scoped_lock underway(state.update_underway.mutex);
    state.update_underway.value = state.pending_update.value.has_value();
  }
  (void)services.install_pending();
  set_flag(state.update_underway, false);
  return true;
}

void wait_for_next_cycle(UpdateState& state, const WorkerClock& clock, std::chrono::nanoseconds interval) {
  std::unique_lock lock(state.update_pass_requested.mutex);
  const auto began = clock.now();
  while (!state.update_pass_requested.value) {
    // Measured from the start of the wait: woken early at 300 s of 900 s, the worker waits 600 s
    // more.
    const auto passed = clock.now() - began;
    if (passed >= interval) return;
    clock.wait_for(state.update_wakeup, lock, interval - passed);
  }
}

void update_check_worker(UpdateState& state, const UpdateWorkerServices& services, bool first_start) {
  while (!services.keep_running || services.keep_running()) {
    run_update_cycle(state, services);
    if (first_start) {
      first_start = false;
      // Recorded after the cycle, so a program that ends during its first cycle has not yet
      // recorded its version.
      if (services.record_started_version) services.record_started_version();
    }
    // Tested again so that a stopped worker does not first sleep through an interval.
    if (services.keep_running && !services.keep_running()) return;
    wait_for_next_cycle(state, *services.clock, services.interval);
  }
}

void start_update_worker(std::shared_ptr<UpdateState> state, UpdateWorkerServices services, bool first_start) {
  // Set before the thread exists, or the first cycle could look for the request before it was
  // there.
  set_flag(state->update_pass_requested, first_start);
  set_flag(state->update_underway, first_start);
  try {
    std::thread([state, services = std::move(services), first_start] {
      try {
        update_check_worker(*state, services, first_start);
      } catch (...) {
        // An escaped failure ends only this thread; the page must not keep showing
        // its updating screen for an install that will not come.
        set_flag(state->update_underway, false);
      }
    }).detach();
  } catch (const std::system_error&) {
    set_flag(state->update_pass_requested, false);
    set_flag(state->update_underway, false);
  }
}

void request_update_pass(UpdateState& state, bool updater_configured) {
  if (!updater_configured) return;
  bool was_requested = false;
  {
    std::scoped_lock lock(state.update_pass_requested.mutex);
    was_requested = std::exchange(state.update_pass_requested.value, true);
  }
  if (!was_requested) state.update_wakeup.notify_all();
}

}  // namespace brenmar
