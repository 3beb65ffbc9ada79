// Round trip of a trivial asynchronous command in the program's own shape: one thread
// stands for the main thread, which both calls invoke (the page's calls arrive there)
// and runs every completion posted to its main loop, as GLib's main context does in
// the program. It calls again as soon as its answer is in. The dispatcher hands each
// call to the worker pool, the handler reads its one argument and replies, and the
// reply comes back through the poster.
//
// Measured with the pool otherwise idle, and while 64 long asynchronous commands run
// on it (each waits 2 ms at a time, as a download waits for its next bytes, and reads
// 16 KiB between waits), beside a plain pool: a fixed set of threads (64 plus one per
// core) over one locked queue, each call handed to it as the dispatcher would hand it
// (run_command on a pool thread, then the outcome posted), under the same load.
// Calls per second and the latency percentiles; each figure is the median of 5 runs.
//
//   command_bench [calls per run (default 20000)]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_dispatcher.h"

namespace {

using namespace brenmar;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLongCommands = 64;

CommandOutcome trivial(const CommandCall& call) {
  auto flag = bool_arg(call.args, call.name, "flag");
  if (!flag) return flag.error();
  return CommandOutcome::reply_null();
}

// The long commands of one measurement: they run until told to stop.
struct LongCommands {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> running{0};
  std::atomic<unsigned> read{0};  // what they read, so that the reads are made
};
LongCommands long_commands;

CommandOutcome long_running(const CommandCall&) {
  ++long_commands.running;
  std::vector<unsigned char> bytes(16 * 1024, 1);
  unsigned sum = 0;
  while (!long_commands.stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sum = std::accumulate(bytes.begin(), bytes.end(), sum);
  }
  long_commands.read += sum;
  --long_commands.running;
  return CommandOutcome::reply_null();
}

constexpr CommandEntry kTable[] = {{"bench_trivial", CommandRoute::Async, trivial},
                                   {"bench_long_run", CommandRoute::Async, long_running}};

// The yardstick: threads over one locked queue, nothing more.
class PlainPool {
 public:
  using Work = std::move_only_function<void()>;
  explicit PlainPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~PlainPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void submit(Work work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    queued_.notify_one();
  }

 private:
  void serve() {
    for (;;) {
      Work work;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return stopping_ || !work_.empty(); });
        if (work_.empty()) return;
        work = std::move(work_.front());
        work_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Work> work_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One way of running a command off the main thread.
class Road {
 public:
  virtual ~Road() = default;
  virtual void invoke(std::string_view name, std::string args, CommandCompletion done) = 0;
  QueuedPoster& main_loop() { return main_loop_; }

 protected:
  QueuedPoster main_loop_;
};

// The program's dispatcher and worker pool.
class ProgramRoad final : public Road {
 public:
  void invoke(std::string_view name, std::string args, CommandCompletion done) override {
    if (!dispatcher_.invoke(name, std::move(args), std::move(done))) std::exit(1);
  }

 private:
  WorkerPool pool_;
  CommandDispatcher dispatcher_{nullptr, pool_, main_loop_, kTable};
};

// The same call handed to the plain pool.
class PlainRoad final : public Road {
 public:
  void invoke(std::string_view name, std::string args, CommandCompletion done) override {
    const CommandEntry* entry = find_command(kTable, name);
    if (entry == nullptr) std::exit(1);
    pool_.submit([this, entry, args = std::move(args), done = std::move(done)]() mutable {
      CommandOutcome outcome = run_command(*entry, nullptr, std::move(args));
      main_loop_.post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
    });
  }

 private:
  PlainPool pool_{kLongCommands + std::max(1u, std::thread::hardware_concurrency())};
};

struct RunResult {
  double calls_per_second;
  double p50_us;
  double p99_us;
};

RunResult run_once(Road& road, bool busy, std::size_t calls) {
  std::size_t failures = 0;
  if (busy) {
    long_commands.stop = false;
    for (std::size_t i = 0; i < kLongCommands; ++i) {
      road.invoke("bench_long_run", "{}", [&](CommandOutcome outcome) { failures += outcome.reply_json() != "null"; });
    }
    while (long_commands.running.load() < kLongCommands) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<double> latencies;
  latencies.reserve(calls);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < calls; ++i) {
    const auto sent = Clock::now();
    bool answered = false;
    road.invoke("bench_trivial", R"({"flag":true})", [&](CommandOutcome outcome) {
      failures += outcome.reply_json() != "null";
      answered = true;
    });
    // The main loop runs what is posted to it until this call's answer is in.
    while (!answered) road.main_loop().run_exactly(1);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (busy) {
    long_commands.stop = true;
    road.main_loop().run_exactly(kLongCommands);
  }
  if (failures != 0) {
    std::fprintf(stderr, "%zu calls failed\n", failures);
    std::exit(1);
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
  };
  return {static_cast<double>(latencies.size()) / seconds, at(0.50), at(0.99)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000;
  if (calls == 0) calls = 20'000;
  std::printf("round trip of a trivial asynchronous command from the main thread (median of 5 runs of %zu calls)\n",
              calls);
  std::printf("%-12s %-22s %12s %10s %10s\n", "pool", "the pool meanwhile", "calls/s", "p50 (us)", "p99 (us)");
  ProgramRoad program;
  PlainRoad plain;
  double busy_p99[2] = {0, 0};
  for (bool busy : {false, true}) {
    for (Road* road : {static_cast<Road*>(&program), static_cast<Road*>(&plain)}) {
      std::vector<double> rate, p50, p99;
      for (int run = 0; run < 5; ++run) {
        RunResult r = run_once(*road, busy, calls);
        rate.push_back(r.calls_per_second);
        p50.push_back(r.p50_us);
        p99.push_back(r.p99_us);
      }
      std::printf("%-12s %-22s %12.0f %10.1f %10.1f\n", road == &program ? "program" : "plain pool",
                  busy ? "64 commands running" : "idle", median(rate), median(p50), median(p99));
      if (busy) busy_p99[road == &program ? 0 : 1] = median(p99);
    }
  }
  std::printf("with 64 commands running, the program's p99 is %.2f times the plain pool's\n",
              busy_p99[0] / busy_p99[1]);
  std::printf("goal: p99 under 1000 us on an idle machine, with 64 commands running\n");
  return 0;
}
