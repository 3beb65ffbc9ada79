#include "updates/update_worker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace brenmar {
namespace {

using namespace std::chrono_literals;

// Time that moves only when the worker waits. Each wait is answered from a script:
// the time that passes before it returns, and whether a request arrives meanwhile.
class ScriptedClock final : public WorkerClock {
 public:
  struct Wake {
    std::chrono::nanoseconds after;
    bool request = false;
  };
  ScriptedClock(UpdateState& state, std::vector<Wake> script) : state_(state), script_(std::move(script)) {}

  std::chrono::steady_clock::time_point now() const override { return now_; }
  void wait_for(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds timeout) const override {
    EXPECT_TRUE(lock.owns_lock());
    timeouts.push_back(timeout);
    if (next_ >= script_.size()) {
      now_ += timeout;  // the whole time-out passes
      return;
    }
    const Wake wake = script_[next_++];
    now_ += std::min(wake.after, timeout);
    if (wake.request) state_.update_pass_requested.value = true;  // the lock is held
  }

  mutable std::vector<std::chrono::nanoseconds> timeouts;

 private:
  UpdateState& state_;
  std::vector<Wake> script_;
  mutable std::size_t next_ = 0;
  mutable std::chrono::steady_clock::time_point now_{};
};

TEST(UpdateWorkerWait, WakeUpsWithoutARequestSleepOnForTheRestOfTheInterval) {
  UpdateState state;
  ScriptedClock clock(state, {{100s}, {0s}, {300s}});
  wait_for_next_cycle(state, clock, 900s);
  // Three early wake-ups, then the rest of the interval: one interval, no tight loop.
  const std::vector<std::chrono::nanoseconds> expected{900s, 800s, 800s, 500s};
  EXPECT_EQ(clock.timeouts, expected);
  EXPECT_EQ(clock.now() - std::chrono::steady_clock::time_point{}, 900s);
}

TEST(UpdateWorkerWait, ARequestEndsTheWaitAndStaysForTheNextCycle) {
  UpdateState state;
  ScriptedClock clock(state, {{10s}, {20s, true}});
  wait_for_next_cycle(state, clock, 900s);
  EXPECT_EQ(clock.timeouts.size(), 2u);
  EXPECT_TRUE(state.update_pass_requested.value);
}

TEST(UpdateWorkerWait, ARequestBeforeTheWaitIsNotLost) {
  UpdateState state;
  request_update_pass(state, true);
  ScriptedClock clock(state, {});
  wait_for_next_cycle(state, clock, 900s);
  EXPECT_TRUE(clock.timeouts.empty());
}

TEST(UpdateWorkerRequest, NothingWithoutAnUpdater) {
  UpdateState state;
  request_update_pass(state, false);
  EXPECT_FALSE(state.update_pass_requested.value);
}

struct CycleLog {
  int passes = 0;
  int installs = 0;
  std::vector<bool> underway_at_install;
};

UpdateWorkerServices logging_services(UpdateState& state, CycleLog& log, std::function<void()> during_pass = {}) {
  UpdateWorkerServices services;
  services.run_pass = [&log, during_pass] {
    ++log.passes;
    if (during_pass) during_pass();
  };
  services.install_pending = [&state, &log] {
    ++log.installs;
    std::scoped_lock lock(state.update_underway.mutex);
    log.underway_at_install.push_back(state.update_underway.value);
    return false;
  };
  return services;
}

TEST(UpdateWorkerCycle, InstallsOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool requested;
    bool pending;
    int installs;
    std::vector<bool> underway_at_install;
  };
  const Case cases[] = {
      {"no request", false, true, 0, {}},
      {"request with a waiting release", true, true, 1, {true}},
      {"request with nothing waiting", true, false, 1, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateState state;
    CycleLog log;
    if (c.requested) request_update_pass(state, true);
    if (c.pending) state.pending_update.value = PendingUpdate{{"2.0.0", "u", "s", "{}"}, {}};
    EXPECT_EQ(run_update_cycle(state, logging_services(state, log)), c.requested);
    EXPECT_EQ(log.passes, 1);
    EXPECT_EQ(log.installs, c.installs);
    EXPECT_EQ(log.underway_at_install, c.underway_at_install);
    EXPECT_FALSE(state.update_underway.value);
    EXPECT_FALSE(state.update_pass_requested.value);
  }
}

TEST(UpdateWorkerCycle, ARequestDuringThePassIsServedByIt) {
  UpdateState state;
  CycleLog log;
  auto services = logging_services(state, log, [&state] {
    request_update_pass(state, true);
    request_update_pass(state, true);  // merges with the first
  });
  EXPECT_TRUE(run_update_cycle(state, services));
  EXPECT_EQ(log.passes, 1);
  EXPECT_EQ(log.installs, 1);
  EXPECT_FALSE(state.update_pass_requested.value);
}

TEST(UpdateWorkerStart, FirstStartOfAVersion) {
  struct Case {
    std::optional<std::string> started;
    bool first;
  };
  const Case cases[] = {{std::nullopt, true}, {"1.0.0", false}, {"1.0.1", true}, {"1.0.0 ", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started.value_or("(none)"));
    EXPECT_EQ(first_start_of_version(c.started, "1.0.0"), c.first);
  }
}

// The worker on its own thread with the real clock and an interval far longer than
// the test: every pass after the first comes from a wake-up.
TEST(UpdateWorkerThread, RunsAtStartThenOnEachRequestAndRecordsTheStartedVersion) {
  auto state = std::make_shared<UpdateState>();
  std::mutex mutex;
  std::condition_variable changed;
  int passes = 0;
  int installs = 0;
  int recorded = 0;
  bool underway_seen_at_start = false;
  bool stop = false;
  std::promise<void> ended;

  UpdateWorkerServices services;
  services.interval = 24h;
  services.run_pass = [&] {
    std::scoped_lock lock(mutex);
    if (passes == 0) {
      std::scoped_lock underway(state->update_underway.mutex);
      underway_seen_at_start = state->update_underway.value;
    }
    ++passes;
    changed.notify_all();
  };
  services.install_pending = [&] {
    std::scoped_lock lock(mutex);
    ++installs;
    changed.notify_all();
    return false;
  };
  services.record_started_version = [&] {
    std::scoped_lock lock(mutex);
    ++recorded;
    changed.notify_all();
  };
  services.keep_running = [&] {
    std::scoped_lock lock(mutex);
    if (stop) ended.set_value();
    return !stop;
  };
  start_update_worker(state, services, /*first_start=*/true);

  // Each request is made once the cycle before it has taken its own request, so that
  // the two cannot merge.
  const auto wait_until = [&](auto done) {
    std::unique_lock lock(mutex);
    changed.wait(lock, done);
  };
  wait_until([&] { return installs == 1 && recorded == 1; });
  request_update_pass(*state, true);
  wait_until([&] { return installs == 2; });
  request_update_pass(*state, true);
  wait_until([&] { return installs == 3; });
  {
    std::scoped_lock lock(mutex);
    stop = true;
  }
  request_update_pass(*state, true);  // wakes the worker so it sees the stop
  ended.get_future().wait();

  std::scoped_lock lock(mutex);
  EXPECT_TRUE(underway_seen_at_start);
  EXPECT_EQ(recorded, 1);  // after the first cycle only
  EXPECT_EQ(passes, 3);    // at start, then one for each request
  EXPECT_EQ(installs, 3);  // the first start and each request end by installing
  std::scoped_lock underway(state->update_underway.mutex);
  EXPECT_FALSE(state->update_underway.value);
}

}  // namespace
}  // namespace brenmar
