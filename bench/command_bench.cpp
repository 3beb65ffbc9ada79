// Round trip of a trivial asynchronous command: the caller invokes, the dispatcher hands
// the call to the worker pool, the handler reads its one argument and replies, the reply
// goes through the main loop's poster, and the caller sees it. One thread stands for
// the main loop (as GLib's main context does in the program) and runs every completion.
// Measured with 1 and with 64 callers, each calling again as soon as its answer is in:
// calls per second and the latency percentiles. Each figure is the median of 5 runs.
//
//   command_bench [calls per caller for 1 caller (default 100000)]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_dispatcher.h"

namespace {

using namespace brenmar;
using Clock = std::chrono::steady_clock;

CommandOutcome trivial(const CommandCall& call) {
  auto flag = bool_arg(call.args, call.name, "flag");
  if (!flag) return flag.error();
  return CommandOutcome::reply_null();
}

constexpr CommandEntry kTable[] = {{"bench_trivial", CommandRoute::Async, trivial}};

// The main loop: runs posted completions in order on its own thread.
class MainLoop final : public MainLoopPoster {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::vector<Task> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        batch.swap(tasks_);
      }
      for (Task& task : batch) task();
      batch.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

// One caller's wait for its answer.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
};

struct RunResult {
  double calls_per_second;
  double p50_us;
  double p99_us;
};

RunResult run_once(std::size_t callers, std::size_t calls_per_caller) {
  WorkerPool pool;
  MainLoop loop;
  CommandDispatcher dispatcher(nullptr, pool, loop, kTable);
  std::vector<std::vector<double>> latencies(callers);
  std::atomic<std::size_t> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      Waiter waiter;
      latencies[c].reserve(calls_per_caller);
      for (std::size_t i = 0; i < calls_per_caller; ++i) {
        auto sent = Clock::now();
        waiter.answered = false;
        bool taken = dispatcher.invoke("bench_trivial", R"({"flag":true})", [&](CommandOutcome outcome) {
          if (outcome.reply_json() != "null") ++failures;
          std::lock_guard lock(waiter.mutex);
          waiter.answered = true;
          waiter.cv.notify_one();
        });
        if (!taken) ++failures;
        std::unique_lock lock(waiter.mutex);
        waiter.cv.wait(lock, [&] { return waiter.answered; });
        latencies[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures.load() != 0) {
    std::fprintf(stderr, "%zu calls failed\n", failures.load());
    std::exit(1);
  }
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))]; };
  return {static_cast<double>(all.size()) / seconds, at(0.50), at(0.99)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  if (calls == 0) calls = 100'000;
  std::printf("round trip of a trivial asynchronous command (median of 5 runs)\n");
  std::printf("%-8s %14s %12s %12s\n", "callers", "calls/s", "p50 (us)", "p99 (us)");
  for (std::size_t callers : {std::size_t{1}, std::size_t{64}}) {
    std::size_t per_caller = std::max<std::size_t>(calls / callers, 1000);
    std::vector<double> rate, p50, p99;
    for (int run = 0; run < 5; ++run) {
      RunResult r = run_once(callers, per_caller);
      rate.push_back(r.calls_per_second);
      p50.push_back(r.p50_us);
      p99.push_back(r.p99_us);
    }
    std::printf("%-8zu %14.0f %12.1f %12.1f\n", callers, median(rate), median(p50), median(p99));
  }
  std::printf("goal: p99 under 1000 us on an idle machine\n");
  return 0;
}
