// Soak benchmark: the real program (brenmar-ui-soak) left polling with a 150-add-on
// pack installed, beside its floor (soak_floor), for two phases of 10 minutes each
// (--minutes N for shorter phases): the window open and idle, then hidden with the
// close rule "keep" (the floor's window hidden too).
//
// It starts the local test service offering the pack and an nginx serving the add-on
// archives, installs the pack into a game folder inside a Wine prefix of a temporary
// HOME (through the install run, as the whole-pack benchmark does), stores the close
// rule "keep", and starts the program as a user does, its sign-in kept from an earlier
// start (the test service's token in the memory store): no WebDriver session and no
// second view run beside it. It waits until the page, signed in, has asked the service
// for the pack's plan. From then on nothing touches the program but the close and the
// show at the end: the page polls as it does for a user who leaves the window open.
// Two floors run beside it, each a bare WebKitGTK view making the same four calls a
// second through a reply-capable message handler and reading a reply of the install
// view's size when its last read started more than 4 s ago, answered by a program that
// does no work: the floor carries them as the program's bridge does (the four polls in
// one batch, the mark "=" back for an answer the page holds), the old floor as four
// messages with every reply whole. The first measures the program, the second also
// the bridge's design; both ratios are printed.
//
// Every process of each side (the program or a floor, its WebKitWebProcess and
// WebKitNetworkProcess, found below it through /proc) is sampled each minute: resident
// (VmRSS) and anonymous (Anonymous of smaps_rollup) memory, and CPU time (utime +
// stime). Growth is judged on the anonymous memory, which is the process's own: its
// resident and private figures also move with the file pages that it and other
// processes read or drop. Each phase's table compares the samples at its minute 1 and
// at its end, with the load average at its start and end. Goals: open, the program's
// summed CPU at most 1.3 times the floor's; hidden, at most 0.3 % of one core;
// anonymous growth at most 5 MiB per process and summed in both; shown again (the
// tray's "Open", on SIGUSR2), the page asks the service within one refresh.
//
// The machine carries at least 400 processes throughout (--processes N), idle ones
// started to make them up, as the program looks through them for the running game.
// --program PATH runs another build of the program (an earlier one, say) beside the
// same floors.
//
// Run it under a display and a session bus, in the background (it takes twice the
// minutes asked for plus about a minute):
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/bench/soak_bench
//       [--minutes N] [--screenshot FILE.png] [--program PATH] [--processes N]
//       > soak.txt 2>&1 &
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addons/installed_record.h"
#include "bench_nginx.h"
#include "files/file_ops.h"
#include "install/e2e/e2e_core.h"
#include "install/install_run.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "pack_fixture.h"
#include "process_tree.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"
#include "views/install_records.h"

extern char** environ;

namespace {

using namespace brenmar;
namespace fs = std::filesystem;
namespace bt = brenmar::testing;
using Steady = std::chrono::steady_clock;

// 150 add-ons of 3 code files of 16 KiB: the rows are what the polling reads, not the bytes.
constexpr bench::PackShape kShape{150, 3, 16 * 1024, 0, 0};
constexpr double kGrowthGoalMiB = 5.0;
// Open: the summed CPU at most this many times the floor's; hidden: at most this much.
constexpr double kOpenRatioGoal = 1.3;
constexpr double kHiddenGoalPercent = 0.3;
// The processes of the machine the goals hold on: a desktop with a browser and a game
// launcher (idle ones are started to make them up).
constexpr std::size_t kBusyMachineProcesses = 400;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "soak_bench: %s\n", why.c_str());
  std::exit(1);
}

// --- processes -------------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Standard output of a program (at most 1 MiB); none when it did not exit 0.
std::optional<std::string> output_of(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while (rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0 && out.size() < (1u << 20)) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The fields of /proc/<pid>/stat after the command name; empty when it is gone.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

std::string exe_name(pid_t pid) {
  std::error_code failed;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
  return failed ? std::string() : exe.filename().string();
}

// VmRSS of /proc/<pid>/status in MiB; 0 when it cannot be read.
double rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

struct Sample {
  double rss = 0;   // MiB
  double anon = 0;  // MiB
  double pss = 0;   // MiB
  double cpu = 0;   // seconds of utime + stime
};

std::optional<Sample> sample(pid_t pid) {
  const auto fields = stat_fields(pid);
  if (fields.size() < 13) return std::nullopt;
  static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  Sample s;
  s.cpu = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
  s.rss = rss_mib(pid);
  // The process's own memory: neither the page cache that others fill and drop nor the
  // libraries that others map move it.
  s.anon = bench::rollup_mib(pid, "Anonymous");
  s.pss = bench::pss_mib(pid);
  return s;
}

// Polls `done` every 200 ms for at most `limit`.
template <typename F>
bool wait_for(std::chrono::seconds limit, F done) {
  const auto until = Steady::now() + limit;
  while (Steady::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// --- the run ------------------------------------------------------------------------

struct Options {
  int minutes = 10;
  std::optional<fs::path> screenshot;
  std::string program = BRENMAR_SOAK_PROGRAM;
  std::size_t processes = kBusyMachineProcesses;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--minutes" && i + 1 < argc) {
      options.minutes = std::atoi(argv[++i]);
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options.screenshot = fs::path(argv[++i]);
    } else if (arg == "--program" && i + 1 < argc) {
      options.program = argv[++i];
    } else if (arg == "--processes" && i + 1 < argc) {
      options.processes = static_cast<std::size_t>(std::atol(argv[++i]));
    } else {
      die("usage: soak_bench [--minutes N (2 or more; 10)] [--screenshot FILE.png] [--program PATH]"
          " [--processes N (400)]");
    }
  }
  if (options.minutes < 2) die("--minutes must be 2 or more: the first sample is taken at 1 minute");
  return options;
}

// The environment of the program (or the floor): its own HOME and XDG folders, the test
// service's hosts, and the sign-in token it starts with, when one is given.
std::vector<std::string> program_environment(const fs::path& home, const bt::TestServiceInfo& info,
                                             const std::string& api_base, const fs::path& opened_log,
                                             const std::string& token = "") {
  std::vector<std::string> env;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view entry(*at);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("WINEPREFIX=") ||
        entry.starts_with("BRENMAR_")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("GDK_BACKEND=x11");
  env.push_back("BRENMAR_HOST_IDENTITY_BASE=" + info.identity_base);
  env.push_back("BRENMAR_HOST_API_BASE=" + api_base);
  env.push_back("BRENMAR_HOST_CLIENT_ID=" + info.client_id);
  env.push_back("BRENMAR_HOST_CA_FILE=" + info.ca_file.string());
  env.push_back("BRENMAR_HOST_TRUST_KEYS=" + info.trust_keys);
  env.push_back("BRENMAR_HOST_OPENED_LOG=" + opened_log.string());
  if (!token.empty()) env.push_back("BRENMAR_HOST_TOKEN=" + token);
  return env;
}

// Installs the whole pack into `game` with the app data the program then reads, and
// stores the close rule "keep" there as the close dialog does; the length of the
// install view's reply text.
std::size_t install_pack(const bt::TestServiceInfo& info, const std::string& api_base, const fs::path& app_data,
                         const fs::path& game, std::size_t count) {
  bt::write_file(game / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
  fs::create_directories(game / "Interface" / "AddOns");
  fs::create_directories(app_data);
  bt::E2eSetup setup{info.identity_base, api_base,        info.client_id, info.ca_file,
                     info.trust_keys,    info.user_token, app_data,       game};
  CoreHandle core = bt::build_e2e_core(setup, std::make_unique<SystemFileOps>());
  if (core == nullptr) die("the installing core could not be built");
  const auto view = install_all_addons(*core);
  if (!view.has_value()) die("the pack install failed: " + std::string(view.error().code()));
  if (read_installed_record(game).size() != count) die("the pack install left add-ons out");
  if (!settings_set_on_close(*core->settings, OnClose::Keep)) die("the close rule could not be stored");
  return install_view_to_json(*view).size();
}

// Whether the service was asked for the plan since its log was last cleared: the page,
// signed in, asks on its first forced read and on every forced refresh.
bool plan_asked(const bt::TestService& service) {
  for (const JsonValue& request : service.requests()) {
    if (bt::logged_text(request, "path").starts_with("/v1/plan/")) return true;
  }
  return false;
}

struct Process {
  pid_t pid;
  std::string name;
};

// Every process of one side: its own and those below it, as they come.
class Side {
 public:
  Side(std::string label, pid_t root, std::string root_name)
      : label_(std::move(label)), root_(root), root_name_(std::move(root_name)) {}

  const std::string& label() const { return label_; }
  bool running() const { return kill(root_, 0) == 0; }

  // The sums of every process seen so far, keeping each process's sample in `into`.
  Sample take(std::map<pid_t, Sample>& into) {
    for (pid_t pid : bench::process_tree(root_)) {
      if (std::none_of(processes_.begin(), processes_.end(), [&](const Process& q) { return q.pid == pid; })) {
        processes_.push_back({pid, pid == root_ ? root_name_ : exe_name(pid)});
      }
    }
    Sample sum;
    for (const Process& p : processes_) {
      const auto s = sample(p.pid);
      if (!s) continue;
      into[p.pid] = *s;
      sum.rss += s->rss, sum.anon += s->anon, sum.pss += s->pss, sum.cpu += s->cpu;
    }
    return sum;
  }

  const std::vector<Process>& processes() const { return processes_; }

 private:
  std::string label_;
  pid_t root_;
  std::string root_name_;
  std::vector<Process> processes_;
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// What one phase measured of one side, from its minute 1 to its end.
struct Measured {
  double cpu_percent = 0;
  double rss_growth = 0;  // summed, MiB
  double anon_growth = 0;
  bool growth_met = true;  // anonymous, per process and summed
};

struct PhaseResult {
  std::vector<Measured> sides;
  std::string load_start, load_end;
};

// One phase of `minutes`: minute 0 is now; both sides are sampled each minute and the
// table compares minute 1 with the end.
PhaseResult run_phase(const std::string& name, int minutes, std::vector<Side*> sides) {
  PhaseResult result;
  result.load_start = load_average();
  const Steady::time_point zero = Steady::now();
  std::vector<std::map<pid_t, Sample>> first(sides.size()), last(sides.size());
  std::printf("\n== %s: %d minutes, load average at the start %s\n", name.c_str(), minutes, result.load_start.c_str());
  std::printf("minute");
  for (Side* side : sides) std::printf("  %14s RSS %14s CPU s", side->label().c_str(), side->label().c_str());
  std::printf("\n");
  for (int minute = 1; minute <= minutes; ++minute) {
    std::this_thread::sleep_until(zero + std::chrono::minutes(minute));
    std::printf("%6d", minute);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      if (!sides[i]->running()) die(sides[i]->label() + " ended during the soak");
      const Sample sum = sides[i]->take(minute == 1 ? first[i] : last[i]);
      if (minute == 1) last[i] = first[i];
      std::printf("  %18.1f %20.2f", sum.rss, sum.cpu);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  result.load_end = load_average();
  const double window = 60.0 * (minutes - 1);
  std::printf("%s, minute 1 to %d (%.0f s); load average at the end %s\n", name.c_str(), minutes, window,
              result.load_end.c_str());
  std::printf("%-32s %7s %8s %8s %7s %8s %8s %7s %7s %7s\n", "process", "pid", "RSS@1", "RSS@end", "growth", "anon@1",
              "anon@end", "growth", "CPU s", "% core");
  for (std::size_t i = 0; i < sides.size(); ++i) {
    Measured m;
    Sample a_sum, b_sum;
    const auto row = [&](const std::string& label, const std::string& pid, const Sample& a, const Sample& b) {
      std::printf("%-32s %7s %8.1f %8.1f %7.1f %8.1f %8.1f %7.1f %7.2f %7.2f\n", label.c_str(), pid.c_str(), a.rss,
                  b.rss, b.rss - a.rss, a.anon, b.anon, b.anon - a.anon, b.cpu - a.cpu,
                  100.0 * (b.cpu - a.cpu) / window);
      m.growth_met = m.growth_met && b.anon - a.anon <= kGrowthGoalMiB;
    };
    for (const Process& p : sides[i]->processes()) {
      if (!last[i].contains(p.pid)) continue;
      const Sample a = first[i].contains(p.pid) ? first[i][p.pid] : Sample{};
      const Sample b = last[i][p.pid];
      a_sum.rss += a.rss, a_sum.anon += a.anon, a_sum.cpu += a.cpu;
      b_sum.rss += b.rss, b_sum.anon += b.anon, b_sum.cpu += b.cpu;
      row(sides[i]->label() + ": " + p.name, std::to_string(p.pid), a, b);
    }
    row(sides[i]->label() + ": summed", "", a_sum, b_sum);
    m.cpu_percent = 100.0 * (b_sum.cpu - a_sum.cpu) / window;
    m.rss_growth = b_sum.rss - a_sum.rss;
    m.anon_growth = b_sum.anon - a_sum.anon;
    result.sides.push_back(m);
  }
  std::fflush(stdout);
  return result;
}

// The program's page asks the service for the plan again once its window shows (the
// forced refresh): the time from the show to the first such request, none after 5 s.
std::optional<double> seconds_to_refresh(const bt::TestService& service, pid_t program) {
  service.clear_requests();
  const Steady::time_point shown = Steady::now();
  kill(program, SIGUSR2);
  std::optional<double> seen;
  wait_for(std::chrono::seconds(5), [&] {
    if (service.requests().empty()) return false;
    seen = std::chrono::duration<double>(Steady::now() - shown).count();
    return true;
  });
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  if (std::getenv("DISPLAY") == nullptr) die("no DISPLAY: run it under xvfb-run and dbus-run-session");

  std::string why;
  bt::TestService::Options service_options;
  service_options.idle_timeout = std::chrono::seconds(options.minutes * 120 + 600);
  auto service = bt::TestService::start(service_options, &why);
  if (!service) die("the test service did not start: " + why);
  const bt::TestServiceInfo& info = service->info();
  bt::TempDir dir;
  const std::vector<bench::BenchAddon> addons = bench::make_bench_addons(dir.path() / "nginx", kShape);
  service->set_control(bench::pack_control(addons));
  bench::NginxOptions nginx_options;
  nginx_options.prefix = dir.path() / "nginx";
  nginx_options.tls_folder = info.ca_file.parent_path();
  nginx_options.server_lines = bench::pack_server_lines(nginx_options.prefix, info.api_port);
  auto started = bench::BenchNginx::start(nginx_options);
  if (!started) die(started.error());
  const bench::BenchNginx& nginx = **started;

  const fs::path home = dir.path() / "home";
  const fs::path game = home / ".wine/drive_c/Program Files (x86)/World of Warcraft/_retail_";
  const std::size_t view_bytes =
      install_pack(info, nginx.base(), home / ".local/share/com.brenmar.ui", game, addons.size());

  const bench::IdleProcesses idle(options.processes);
  std::printf("soak: %zu processes on the machine (%zu idle ones started)\n", bench::process_count(), idle.started());
  const fs::path opened_log = dir.path() / "opened.log";
  service->clear_requests();
  const pid_t program =
      spawn({options.program}, program_environment(home, info, nginx.base(), opened_log, info.user_token),
            dir.path() / "program.log");
  if (program < 0) die("the program did not start");
  if (!wait_for(std::chrono::seconds(60), [&] { return plan_asked(*service); })) {
    die("the program's page never asked for the plan: not signed in, or the page did not start");
  }
  // The rows are drawn from the answer of that read: a few refreshes later the page is idle.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  if (options.screenshot && !output_of({"import", "-window", "root", options.screenshot->string()})) {
    die("the screenshot failed (ImageMagick's import)");
  }

  // The floors run beside it from now on, under the same display and load.
  const auto start_floor = [&](const std::string& name, std::vector<std::string> args) {
    const fs::path floor_home = dir.path() / (name + "-home");
    fs::create_directories(floor_home);
    args.insert(args.begin(), {BRENMAR_SOAK_FLOOR, "--view-bytes", std::to_string(view_bytes)});
    const pid_t pid =
        spawn(args, program_environment(floor_home, info, nginx.base(), opened_log), dir.path() / (name + ".log"));
    if (pid < 0) die("the " + name + " did not start");
    return pid;
  };
  const pid_t floor_pid = start_floor("floor", {"--batch"});
  const pid_t old_floor_pid = start_floor("old-floor", {});
  Side ours("ours", program, "brenmar-ui-soak");
  Side floor("floor", floor_pid, "soak_floor");
  Side old_floor("old floor", old_floor_pid, "soak_floor");

  std::printf("soak: %d add-ons installed, the program signed in on the Install tab; two floors beside it\n",
              kShape.addons);
  std::printf(
      "(each floor's page makes the four polls a second and reads a %zu-byte reply when its last read started\n"
      " more than 4 s ago, the program's rhythm; the floor sends the polls as one batch and gets the mark back\n"
      " for answers it holds, as the program's bridge does; the old floor sends four messages, every reply whole)\n",
      view_bytes);
  const PhaseResult open = run_phase("window open and idle", options.minutes, {&ours, &floor, &old_floor});

  // The window's close button (SIGWINCH) under the stored rule "keep"; the floors' windows
  // hide too.
  kill(program, SIGWINCH);
  kill(floor_pid, SIGUSR2);
  kill(old_floor_pid, SIGUSR2);
  const PhaseResult hidden = run_phase("window hidden, kept in the tray", options.minutes, {&ours, &floor, &old_floor});

  const std::optional<double> refreshed = seconds_to_refresh(*service, program);
  kill(floor_pid, SIGUSR2);
  kill(old_floor_pid, SIGUSR2);
  // Still signed in, and the page still answers: its forced refresh asked for the plan.
  const bool signed_in =
      refreshed.has_value() && wait_for(std::chrono::seconds(10), [&] { return plan_asked(*service); });

  const Measured& ours_open = open.sides[0];
  const Measured& floor_open = open.sides[1];
  const Measured& old_floor_open = open.sides[2];
  const Measured& ours_hidden = hidden.sides[0];
  const Measured& floor_hidden = hidden.sides[1];
  const Measured& old_floor_hidden = hidden.sides[2];
  std::printf("\n%-26s %8s %8s %11s %13s %14s %16s\n", "summary (minute 1 to end)", "ours %", "floor %", "old floor %",
              "ours RSS MiB", "ours anon MiB", "load start/end");
  const auto summary = [](const char* label, const PhaseResult& phase) {
    std::printf("%-26s %8.2f %8.2f %11.2f %13.1f %14.1f %8s / %s\n", label, phase.sides[0].cpu_percent,
                phase.sides[1].cpu_percent, phase.sides[2].cpu_percent, phase.sides[0].rss_growth,
                phase.sides[0].anon_growth, phase.load_start.c_str(), phase.load_end.c_str());
  };
  summary("window open", open);
  summary("window hidden", hidden);
  const auto ratio_to = [&](const Measured& side) {
    return side.cpu_percent > 0 ? ours_open.cpu_percent / side.cpu_percent : 0;
  };
  const double ratio = ratio_to(floor_open);
  const bool open_met = floor_open.cpu_percent > 0 && ratio <= kOpenRatioGoal;
  const bool hidden_met = ours_hidden.cpu_percent <= kHiddenGoalPercent;
  const bool growth_met = ours_open.growth_met && ours_hidden.growth_met;
  const bool refresh_met = refreshed.has_value() && *refreshed <= 1.0;
  std::printf("open: ours / floor = %.2f (goal <= %.1f): %s\n", ratio, kOpenRatioGoal, open_met ? "met" : "MISSED");
  std::printf("open: ours / old floor (four messages a tick, every reply whole) = %.2f\n", ratio_to(old_floor_open));
  std::printf("hidden: ours %.2f %% of one core (goal <= %.1f %%): %s\n", ours_hidden.cpu_percent, kHiddenGoalPercent,
              hidden_met ? "met" : "MISSED");
  std::printf(
      "anonymous memory growth (<= %.0f MiB per process and summed, open and hidden): %s (floor: %s, %s; old "
      "floor: %s, %s)\n",
      kGrowthGoalMiB, growth_met ? "met" : "MISSED", floor_open.growth_met ? "met" : "missed",
      floor_hidden.growth_met ? "met" : "missed", old_floor_open.growth_met ? "met" : "missed",
      old_floor_hidden.growth_met ? "met" : "missed");
  if (refreshed) {
    std::printf("shown again: the page asked the service after %.2f s (goal within one refresh, 1 s): %s\n", *refreshed,
                refresh_met ? "met" : "MISSED");
  } else {
    std::printf("shown again: the page did not refresh within 5 s: MISSED\n");
  }
  std::printf("still signed in at the end (the shown page asked for the plan): %s\n", signed_in ? "yes" : "NO");

  std::set<pid_t> floor_trees = bench::process_tree(floor_pid);
  floor_trees.merge(bench::process_tree(old_floor_pid));
  for (pid_t pid : {floor_pid, old_floor_pid}) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  const std::set<pid_t> tree = bench::process_tree(program);
  kill(program, SIGTERM);
  waitpid(program, nullptr, 0);
  // The web and network processes outlive their programs by a second or two.
  wait_for(std::chrono::seconds(10), [&] {
    return std::none_of(tree.begin(), tree.end(), [](pid_t pid) { return kill(pid, 0) == 0; }) &&
           std::none_of(floor_trees.begin(), floor_trees.end(), [](pid_t pid) { return kill(pid, 0) == 0; });
  });
  for (pid_t pid : tree) kill(pid, SIGKILL);
  for (pid_t pid : floor_trees) kill(pid, SIGKILL);
  return open_met && hidden_met && growth_met && refresh_met && signed_in ? 0 : 3;
}
