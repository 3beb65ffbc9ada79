// The whole Linux game and manager detection over a home of Wine prefixes made by the
// launchers (Lutris games, Bottles bottles, Flatpak bottles and Steam compatibility
// prefixes, a quarter of each), each with a game folder on its drive_c, a registry
// naming it with a few uninstall entries, and a product database: the prefix list,
// every prefix's registry and product database, the disks, the game scan and the other
// managers. Warm: each tree is built once and read many times. Goals: under 50 ms over
// 64 prefixes with small registries; with registries of a real prefix's size, from 8
// to 512 prefixes, a cost that grows with the prefixes alone and stays within 2 times
// the CPU of one `grep -F` pass over the same registry files at each size (the
// yardstick, run beside it). The end of the run prints each size's figures, the cost
// of a prefix and the ratio, with the load average.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_nginx.h"
#include "game/detect.h"
#include "game/game_folder.h"
#include "load_average.h"
#include "managers/manager_detect.h"
#include "platform/disks.h"
#include "platform/programs.h"
#include "platform/wine_prefixes.h"
#include "testing/temp_dir.h"
#include "testing/wine_home.h"

namespace {

namespace fs = std::filesystem;
using brenmar::testing::UninstallEntry;

// The sizes of home measured with full registries.
constexpr int kSizes[] = {8, 32, 128, 512};

// About the size of the system.reg of a fresh prefix.
constexpr std::size_t kFullRegistryBytes = 1'500'000;

// Keys like those of a real prefix's registry, up to kFullRegistryBytes.
const std::string& registry_filler() {
  static const std::string out = [] {
    std::string text;
    for (int i = 0; text.size() < kFullRegistryBytes; ++i) {
      text += "[Software\\\\Classes\\\\CLSID\\\\{" + std::to_string(10'000'000 + i) +
              "-0000-0000-C000-000000000046}\\\\InprocServer32] 1700000000\n#time=1da1b2c3d4e5f6\n"
              "@=\"C:\\\\windows\\\\system32\\\\ole32.dll\"\n\"ThreadingModel\"=\"Both\"\n\n";
    }
    return text;
  }();
  return out;
}

class BenchHome {
 public:
  // `prefixes` prefixes, a quarter of each launcher kind; `full_registries`: each
  // system.reg padded to the size of a real one.
  BenchHome(int prefixes, bool full_registries) : prefixes_(prefixes) {
    home_ = dir_ / "home";
    std::vector<fs::path> made;
    for (int i = 0; i < prefixes / 4; ++i) {
      const std::string n = std::to_string(1000 + i);
      const fs::path lutris = home_ / "Games" / ("game" + n);
      brenmar::testing::write_file(home_ / ".config/lutris/games" / ("game" + n + "-1700000000.yml"),
                                   brenmar::testing::lutris_game_text(lutris.native()));
      made.push_back(lutris);
      made.push_back(home_ / ".local/share/bottles/bottles" / ("bottle" + n));
      made.push_back(home_ / ".var/app/com.usebottles.bottles/data/bottles/bottles" / ("bottle" + n));
      made.push_back(home_ / ".local/share/Steam/steamapps/compatdata" / ("28" + n + "000") / "pfx");
    }
    const std::vector<UninstallEntry> programs = {
        {"WowUp", "WowUp 2.11.0", "", "C:\\users\\steamuser\\AppData\\Local\\Programs\\WowUp\\WowUp.exe,0"},
        {"Steam", "Steam", "Valve Corporation", "C:\\Program Files (x86)\\Steam\\steam.exe"},
        {"Battle.net", "Battle.net", "Blizzard Entertainment", "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe"},
    };
    for (const fs::path& prefix : made) {
      brenmar::testing::make_wine_prefix(prefix);
      brenmar::testing::add_prefix_game(prefix, "_retail_", "wow");
      brenmar::testing::add_prefix_game(prefix, "_classic_", "wowf");
      brenmar::testing::write_system_reg(prefix, brenmar::testing::kPrefixGameWindowsPath, programs);
      brenmar::testing::write_product_db(prefix, "wow", brenmar::testing::kPrefixGameWindowsPath);
      if (full_registries) {
        const std::string reg = brenmar::testing::read_file(prefix / "system.reg");
        brenmar::testing::write_file(prefix / "system.reg", reg + registry_filler());
      }
      for (const char* name : {"system.reg", "user.reg"}) {
        if (fs::exists(prefix / name)) {
          registry_files_.push_back(prefix / name);
          registry_bytes_ += fs::file_size(prefix / name);
        }
      }
    }
  }

  int prefixes() const { return prefixes_; }
  brenmar::ProcessEnvironment env() const { return brenmar::ProcessEnvironment({{"HOME", home_.native()}}); }
  // Every registry file of every prefix, and their bytes.
  const std::vector<fs::path>& registry_files() const { return registry_files_; }
  std::uint64_t registry_bytes() const { return registry_bytes_; }

 private:
  int prefixes_;
  brenmar::testing::TempDir dir_;
  fs::path home_;
  std::vector<fs::path> registry_files_;
  std::uint64_t registry_bytes_ = 0;
};

// The home of `prefixes` prefixes, built the first time it is asked for.
const BenchHome& home_of(int prefixes, bool full_registries) {
  static std::map<std::pair<int, bool>, std::unique_ptr<BenchHome>> homes;
  auto& home = homes[{prefixes, full_registries}];
  if (!home) home = std::make_unique<BenchHome>(prefixes, full_registries);
  return *home;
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

// CPU milliseconds per iteration by size, for the summary: the detection with full
// registries and the yardstick.
std::map<int, double> detection_cpu_ms;
std::map<int, double> grep_cpu_ms;
std::map<int, std::uint64_t> registry_bytes;

void BM_Detection(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool full = state.range(1) != 0;
  const BenchHome& home = home_of(size, full);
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
  const double cpu_ms = 1000.0 * (thread_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
  if (full) detection_cpu_ms[size] = cpu_ms;
  if (installs != 2 * static_cast<std::size_t>(size) || managers != 1) {
    state.SkipWithError(
        ("found " + std::to_string(installs) + " installs, " + std::to_string(managers) + " managers").c_str());
  }
  state.counters["installs"] = static_cast<double>(installs);
  state.counters["cpu_ms"] = cpu_ms;
}
// {prefixes, 0}: small registries; {prefixes, 1}: registries of a real prefix's size.
void detection_sizes(benchmark::internal::Benchmark* b) {
  b->Args({64, 0});
  for (int size : kSizes) b->Args({size, 1});
}
BENCHMARK(BM_Detection)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Apply(detection_sizes);

// The yardstick: one `grep -F` pass over every registry file that the detection with
// full registries reads, counting the section lines of the uninstall list, timed by
// the CPU (user + system) that grep used. Its output goes to a file: grep stops at the
// first match when it writes to /dev/null.
void BM_GrepOverTheSameRegistries(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const BenchHome& home = home_of(size, true);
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
  grep_cpu_ms[size] = 1000.0 * total / static_cast<double>(state.iterations());
  registry_bytes[size] = home.registry_bytes();
  state.counters["files"] = static_cast<double>(home.registry_files().size());
}
BENCHMARK(BM_GrepOverTheSameRegistries)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(512);

void BM_PrefixList(benchmark::State& state) {
  const BenchHome& home = home_of(static_cast<int>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(brenmar::find_wine_prefixes(home.env()));
}
BENCHMARK(BM_PrefixList)->Unit(benchmark::kMillisecond)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string load_start = brenmar::bench::load_average();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "\ndetection with registries of a real prefix's size beside one grep -F pass (CPU per pass);\n"
      "load average %s at the start, %s at the end\n",
      load_start.c_str(), brenmar::bench::load_average().c_str());
  std::printf("  prefixes   registry MiB   detection ms   per prefix ms   grep ms   ratio (goal: at most 2.00)\n");
  bool met = true;
  for (int size : kSizes) {
    if (!detection_cpu_ms.contains(size) || !grep_cpu_ms.contains(size)) continue;
    const double ours = detection_cpu_ms[size];
    const double grep = grep_cpu_ms[size];
    const double ratio = ours / grep;
    met = met && ratio <= 2.0;
    std::printf("  %8d   %12.1f   %12.1f   %13.3f   %7.1f   %.2f %s\n", size,
                static_cast<double>(registry_bytes[size]) / 1048576.0, ours, ours / size, grep, ratio,
                ratio <= 2.0 ? "met" : "MISSED");
  }
  const int first = kSizes[0], last = kSizes[std::size(kSizes) - 1];
  if (detection_cpu_ms.contains(first) && detection_cpu_ms.contains(last)) {
    std::printf("  a prefix at %d over a prefix at %d: %.2f (1.00 is linear)\n", last, first,
                (detection_cpu_ms[last] / last) / (detection_cpu_ms[first] / first));
  }
  std::printf("  every size within 2 times grep: %s\n", met ? "met" : "MISSED");
  return 0;
}
