// Start-up benchmark: the program beside the floor (a minimal WebKitGTK program whose
// page posts one message), in one run, both started several times with fresh data
// folders:
//   - time from exec to the page's first command reply (both mark it with one byte on
//     the descriptor named by BRENMAR_FIRST_REPLY_FD);
//   - the summed proportional set size (Pss of /proc/<pid>/smaps_rollup) of the
//     process and every process below it (the web and network processes) after 10 s
//     idle;
//   - for the program, the time a second start takes to hand over to the first and
//     exit.
// The program is started as users start it, through the launcher `brenmar-ui`. Beside
// the total, the PSS is shown by process (program, web, network) and as its anonymous
// part: the file-backed part of a library's pages shrinks when other processes on the
// machine map the same library, so it moves with whatever else runs. The load average
// is printed at the start and the end. Both paint their page on the web process's own
// thread (the program's choice, see shell/page_view.h), so that one WebKit
// configuration is measured; an inherited WEBKIT_SKIA_GPU_PAINTING_THREADS overrides
// it for both, to compare with WebKit's own default.
// Run it under a display and a session bus:
//   xvfb-run -a -s "-noreset" dbus-run-session -- build/bench/startup_bench [runs]
// Goals: program time within 1.15 x the floor's; PSS at most 40 MiB above the floor's;
// hand-over under 300 ms.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process_tree.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Started {
  pid_t pid = -1;
  int mark = -1;  // read end of the mark pipe
  Clock::time_point at;
};

Started start(const std::string& program, const std::filesystem::path& home) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(2);
  std::vector<std::string> texts;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view entry(*at);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
    texts.emplace_back(entry);
  }
  texts.push_back("HOME=" + home.string());
  texts.push_back("XDG_DATA_HOME=" + (home / "data").string());
  texts.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  texts.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  texts.push_back("BRENMAR_FIRST_REPLY_FD=" + std::to_string(pipe_fds[1]));
  std::vector<char*> env;
  for (std::string& text : texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::vector<char> name(program.begin(), program.end());
  name.push_back('\0');
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Started s;
  s.at = Clock::now();
  if (posix_spawn(&s.pid, name.data(), &actions, nullptr, argv, env.data()) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  s.mark = pipe_fds[0];
  return s;
}

// Milliseconds until the mark arrives; none after 60 s or when the program ended.
std::optional<double> wait_for_mark(const Started& s) {
  pollfd wanted{s.mark, POLLIN, 0};
  if (poll(&wanted, 1, 60'000) != 1) return std::nullopt;
  char byte = 0;
  if (read(s.mark, &byte, 1) != 1) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - s.at).count();
}

// The PSS of one process, in MiB: all of it and its anonymous part.
struct Pss {
  double total = 0;
  double anonymous = 0;
};

Pss pss_of(pid_t pid) {
  return {brenmar::bench::pss_mib(pid), brenmar::bench::rollup_mib(pid, "Pss_Anon")};
}

// Which of the three kinds of process `pid` is: 0 the program, 1 web, 2 network.
int role_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.starts_with("WebKitWebProces")) return 1;
  if (name.starts_with("WebKitNetworkPr")) return 2;
  return 0;
}

std::string load_average() {
  double loads[3] = {0, 0, 0};
  if (getloadavg(loads, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", loads[0], loads[1], loads[2]);
  return text;
}

void stop(const Started& s) {
  const std::set<pid_t> tree = brenmar::bench::process_tree(s.pid);
  kill(s.pid, SIGTERM);
  waitpid(s.pid, nullptr, 0);
  close(s.mark);
  // The web and network processes outlive the program by a second or two.
  for (int i = 0; i < 100; ++i) {
    bool alive = false;
    for (pid_t pid : tree) alive = alive || (pid != s.pid && kill(pid, 0) == 0);
    if (!alive) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t pid : tree) kill(pid, SIGKILL);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::vector<double> first_reply_ms;
  std::vector<double> pss;
  std::vector<double> anonymous;
  std::vector<double> by_role[3];
  std::vector<double> hand_over_ms;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string program = BRENMAR_PROGRAM;
  const std::string floor = BRENMAR_FLOOR;
  std::printf("load average at the start: %s\n", load_average().c_str());
  const auto scratch = std::filesystem::temp_directory_path() / ("brenmar-startup-bench-" + std::to_string(getpid()));
  Figures product;
  Figures minimal;
  for (int run = 0; run < runs; ++run) {
    // Both are measured at the same moment, so the other processes of the machine
    // share their libraries' pages with both alike. The floor starts first and has
    // idled for 10 s when the program starts: its idle costs the program's start
    // almost nothing, while the program's idle (the page polls) would slow the floor's.
    struct Side {
      bool is_product;
      Started started;
    };
    std::vector<Side> sides;
    for (const bool is_product : {false, true}) {
      if (is_product) std::this_thread::sleep_for(std::chrono::seconds(10));
      const auto home = scratch / (std::to_string(run) + (is_product ? "-program" : "-floor"));
      std::filesystem::create_directories(home);
      sides.push_back({is_product, start(is_product ? program : floor, home)});
      const auto first = wait_for_mark(sides.back().started);
      if (!first) {
        std::fprintf(stderr, "%s never answered its page\n", is_product ? "the program" : "the floor");
        for (const Side& side : sides) stop(side.started);
        return 1;
      }
      (is_product ? product : minimal).first_reply_ms.push_back(*first);
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));  // the idle the figure is defined after
    for (const Side& side : sides) {
      Figures& figures = side.is_product ? product : minimal;
      Pss total;
      double by_role[3] = {0, 0, 0};
      for (pid_t pid : brenmar::bench::process_tree(side.started.pid)) {
        const Pss one = pss_of(pid);
        total.total += one.total;
        total.anonymous += one.anonymous;
        by_role[role_of(pid)] += one.total;
      }
      figures.pss.push_back(total.total);
      figures.anonymous.push_back(total.anonymous);
      for (int role = 0; role < 3; ++role) figures.by_role[role].push_back(by_role[role]);
    }
    const Started second = start(program, scratch / (std::to_string(run) + "-program"));
    int status = 0;
    waitpid(second.pid, &status, 0);
    product.hand_over_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - second.at).count());
    close(second.mark);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "the second start did not exit 0\n");
    for (const Side& side : sides) stop(side.started);
    std::printf("run %d: first reply program %.0f ms, floor %.0f ms; PSS program %.1f MiB, floor %.1f MiB\n", run + 1,
                product.first_reply_ms.back(), minimal.first_reply_ms.back(), product.pss.back(), minimal.pss.back());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(scratch);
  const double time_ratio = median(product.first_reply_ms) / median(minimal.first_reply_ms);
  const double pss_above = median(product.pss) - median(minimal.pss);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("exec to first reply: program %.0f ms, floor %.0f ms, ratio %.2f (goal <= 1.15)\n",
              median(product.first_reply_ms), median(minimal.first_reply_ms), time_ratio);
  std::printf("PSS after 10 s idle: program %.1f MiB, floor %.1f MiB, above the floor %.1f MiB (goal <= 40)\n",
              median(product.pss), median(minimal.pss), pss_above);
  for (const auto* figures : {&product, &minimal}) {
    std::printf("  %s: program %.1f, web %.1f, network %.1f MiB; anonymous %.1f MiB\n",
                figures == &product ? "program" : "floor", median(figures->by_role[0]), median(figures->by_role[1]),
                median(figures->by_role[2]), median(figures->anonymous));
  }
  std::printf("second start hands over and exits: %.0f ms (goal < 300)\n", median(product.hand_over_ms));
  std::printf("load average at the end: %s\n", load_average().c_str());
  return 0;
}
