// The whole Linux game and manager detection over a home with 64 Wine prefixes made by
// the launchers (Lutris games, Bottles bottles, Flatpak bottles and Steam
// compatibility prefixes), each with a game folder on its drive_c, a registry naming
// it with a few uninstall entries, and a product database: the prefix list, every
// prefix's registry and product database, the disks, the game scan and the other
// managers. Warm: the tree is built once and read many times. Goals: under 50 ms with
// small registries; with registries of a real prefix's size, within 2 times the CPU of
// one `grep -F` pass over the same registry files (the yardstick, run beside it; its row
// shows the detection's CPU and the ratio).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_nginx.h"
#include "game/detect.h"
#include "game/game_folder.h"
#include "managers/manager_detect.h"
#include "platform/disks.h"
#include "platform/programs.h"
#include "platform/wine_prefixes.h"
#include "testing/temp_dir.h"
#include "testing/wine_home.h"

namespace {

namespace fs = std::filesystem;
using brenmar::testing::UninstallEntry;

constexpr int kEach = 16;  // prefixes of each launcher kind: 64 in all

// About the size of the system.reg of a fresh prefix.
constexpr std::size_t kFullRegistryBytes = 1'500'000;

// Keys like those of a real prefix's registry, up to `bytes`.
std::string registry_filler(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "[Software\\\\Classes\\\\CLSID\\\\{" + std::to_string(10'000'000 + i) +
           "-0000-0000-C000-000000000046}\\\\InprocServer32] 1700000000\n#time=1da1b2c3d4e5f6\n"
           "@=\"C:\\\\windows\\\\system32\\\\ole32.dll\"\n\"ThreadingModel\"=\"Both\"\n\n";
  }
  return out;
}

class BenchHome {
 public:
  // `full_registries`: each system.reg padded to the size of a real one.
  explicit BenchHome(bool full_registries) {
    home_ = dir_ / "home";
    std::vector<fs::path> prefixes;
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(100 + i);
      const fs::path lutris = home_ / "Games" / ("game" + n);
      brenmar::testing::write_file(home_ / ".config/lutris/games" / ("game" + n + "-1700000000.yml"),
                                   brenmar::testing::lutris_game_text(lutris.native()));
      prefixes.push_back(lutris);
      prefixes.push_back(home_ / ".local/share/bottles/bottles" / ("bottle" + n));
      prefixes.push_back(home_ / ".var/app/com.usebottles.bottles/data/bottles/bottles" / ("bottle" + n));
      prefixes.push_back(home_ / ".local/share/Steam/steamapps/compatdata" / ("28" + n + "000") / "pfx");
    }
    const std::vector<UninstallEntry> programs = {
        {"WowUp", "WowUp 2.11.0", "", "C:\\users\\steamuser\\AppData\\Local\\Programs\\WowUp\\WowUp.exe,0"},
        {"Steam", "Steam", "Valve Corporation", "C:\\Program Files (x86)\\Steam\\steam.exe"},
        {"Battle.net", "Battle.net", "Blizzard Entertainment", "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe"},
    };
    for (const fs::path& prefix : prefixes) {
      brenmar::testing::make_wine_prefix(prefix);
      brenmar::testing::add_prefix_game(prefix, "_retail_", "wow");
      brenmar::testing::add_prefix_game(prefix, "_classic_", "wowf");
      brenmar::testing::write_system_reg(prefix, brenmar::testing::kPrefixGameWindowsPath, programs);
      brenmar::testing::write_product_db(prefix, "wow", brenmar::testing::kPrefixGameWindowsPath);
      if (full_registries) {
        const std::string reg = brenmar::testing::read_file(prefix / "system.reg");
        brenmar::testing::write_file(prefix / "system.reg", reg + registry_filler(kFullRegistryBytes));
      }
      for (const char* name : {"system.reg", "user.reg"}) {
        if (fs::exists(prefix / name)) registry_files_.push_back(prefix / name);
      }
    }
  }

  brenmar::ProcessEnvironment env() const { return brenmar::ProcessEnvironment({{"HOME", home_.native()}}); }
  // Every registry file of every prefix.
  const std::vector<fs::path>& registry_files() const { return registry_files_; }

 private:
  brenmar::testing::TempDir dir_;
  fs::path home_;
  std::vector<fs::path> registry_files_;
};

BenchHome& home_of(bool full_registries) {
  static BenchHome small(false);
  static BenchHome full(true);
  return full_registries ? full : small;
}

// User plus system CPU seconds of a resource usage.
double cpu_seconds(const rusage& usage) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return cpu_seconds(usage);
}

// Per iteration, for the ratio the yardstick prints.
double detection_cpu_ms[2] = {0, 0};

void BM_DetectionOver64Prefixes(benchmark::State& state) {
  const BenchHome& home = home_of(state.range(0) != 0);
  const auto prefixes = std::make_shared<brenmar::HomeWinePrefixes>(home.env());
  const brenmar::LinuxDisks disks(prefixes);
  brenmar::WinePrograms programs(prefixes, home.env(), std::make_shared<brenmar::ProcessSpawner>());
  std::size_t installs = 0;
  std::size_t managers = 0;
  const double cpu_start = thread_cpu_seconds();
  for (auto _ : state) {
    // One detection: the prefix list taken once, and each prefix's registry read once
    // for the game's road and the managers'.
    const brenmar::WinePrefixRegistries registries = brenmar::detection_registries(prefixes->list());
    const auto found = brenmar::scan_game_folder(brenmar::game_scan_roots(registries, disks));
    const auto detected = brenmar::detect_managers(programs, registries);
    installs = found.size();
    managers = detected.size();
    benchmark::DoNotOptimize(found.data());
  }
  detection_cpu_ms[state.range(0) != 0] =
      1000.0 * (thread_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
  if (installs != 128 || managers != 1) {
    state.SkipWithError(
        ("found " + std::to_string(installs) + " installs, " + std::to_string(managers) + " managers").c_str());
  }
  state.counters["installs"] = static_cast<double>(installs);
}
// Argument 0: small registries; 1: registries of a real prefix's size.
BENCHMARK(BM_DetectionOver64Prefixes)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1);

// The yardstick: one `grep -F` pass over every registry file that the detection with
// full registries reads, counting the section lines of the uninstall list, timed by
// the CPU (user + system) that grep used. Its output goes to a file: grep stops at the
// first match when it writes to /dev/null.
void BM_GrepOverTheSameRegistries(benchmark::State& state) {
  const BenchHome& home = home_of(true);
  std::vector<std::string> args{"grep", "-F", "-c", "--",
                                "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall"};
  for (const fs::path& file : home.registry_files()) args.push_back(file.string());
  const brenmar::testing::TempDir out_dir;
  const fs::path out = out_dir.path() / "counts";
  double total = 0;
  for (auto _ : state) {
    const int counts = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = brenmar::bench::spawn_program(args, counts);
    if (counts >= 0) ::close(counts);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("grep did not run");
      return;
    }
    const double cpu = cpu_seconds(usage);
    total += cpu;
    state.SetIterationTime(cpu);
  }
  const double grep_cpu_ms = 1000.0 * total / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(home.registry_files().size());
  // The detection with full registries ran first: its CPU over grep's (goal: at most 2).
  if (detection_cpu_ms[1] > 0) {
    state.counters["detection_ms"] = detection_cpu_ms[1];
    state.counters["ratio"] = detection_cpu_ms[1] / grep_cpu_ms;
  }
}
BENCHMARK(BM_GrepOverTheSameRegistries)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_PrefixListOf64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(brenmar::find_wine_prefixes(home_of(false).env()));
}
BENCHMARK(BM_PrefixListOf64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
