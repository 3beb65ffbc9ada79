// The install view the page rereads every 4 seconds, over a game folder holding a pack
// as the program installs it (a TOC file and three data files per add-on, every add-on
// in the installed record and current), in two series:
//
// - By the size of the pack (150, 1,500 and 15,000 add-ons), every view reading the
//   folders afresh: the whole reply (build_install_plan_view, make_install_view, the
//   writer) and the rows alone, beside a floor written apart from the program's
//   readers: list AddOns, list every folder below it, stat every file, read every
//   TOC file; once through descriptors (each entry looked at relative to its open
//   folder, the least a reader can do) and once by whole paths, as a plain program
//   and the program's own readers name their files. The reply should grow as the floor
//   does, and stay within 2x of it.
// - By the folders below AddOns (150, 4,000 and 20,000: the 150 add-ons of the pack
//   with sub-folders of one file each), over watched folders: the reply when nothing
//   changed since the last view, and the reply after one file of one add-on was
//   written again, beside the walk of that one add-on (what the view must read again
//   of it). 20,000 is past the count of folders the program watches below the add-on
//   folders, so there the add-ons whose folders are not all watched are walked again
//   for every view. Beside them, the reply after the kept reads' life ran out (every
//   40 s while the window is shown, and for every read of the hidden page, once a
//   minute) and the reply read afresh (what a rescan costs, and what that life cost
//   when it read everything afresh); each row's "core_percent" is its CPU at its
//   cadence: a view every 4 s, the life's view every 40 s, the hidden one every 60 s.
//   Goal: the view after the life within 3 times a kept view.
// - The same kept view of 150 add-ons over the real /proc of a machine with a few
//   hundred processes (idle ones started to make up kBusyMachineProcesses), as the
//   view looks for the running game, and the sweep of /proc alone: by a reader that
//   keeps what it learned of each process, and by a new reader each time (every
//   process read, as the first sweep does).
//
// Warm: the folders are written once per layout. Figures are CPU time.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/installed_record.h"
#include "files/files.h"
#include "game/toc.h"
#include "install/install_inputs.h"
#include "install/install_plan_view.h"
#include "install/install_rows.h"
#include "platform/folder_watcher.h"
#include "platform/processes.h"
#include "process_tree.h"
#include "session/session_fakes.h"
#include "settings/settings_accessors.h"
#include "state/test_core.h"
#include "testing/temp_dir.h"
#include "views/install_view.h"

namespace {

namespace fs = std::filesystem;
using namespace brenmar;

constexpr std::size_t kFilesPerAddon = 3;
constexpr std::size_t kFileBytes = 1024;
constexpr int kWatchedAddons = 150;
constexpr int kChangedAddon = 7;
constexpr std::size_t kBusyMachineProcesses = 400;

std::string folder_name(int i) {
  return "Bench" + std::to_string(i);
}

struct Layout {
  int addons = 150;
  int folders = 150;  // below AddOns, the add-on folders included
  bool watched = false;
  bool real_processes = false;  // the machine's /proc, not a fake list
  friend auto operator<=>(const Layout&, const Layout&) = default;
};

class InstalledPack {
 public:
  // `watched`: the game's folders watched as the program watches them, so an unchanged
  // view is not read again.
  explicit InstalledPack(Layout layout) {
    CoreParts parts = testing::fake_core_parts(harness_, dir_.path() / "appdata");
    if (layout.watched) parts.platform.folder_watcher = make_inotify_watcher();
    if (layout.real_processes)
      parts.platform.processes = std::make_unique<ProcReader>(ProcessEnvironment::from_process());
    harness_.core = build_core(std::move(parts));
    testing::confirm(harness_.core->session);
    const fs::path addons = addons_folder();
    const int sub_folders = layout.folders > layout.addons ? layout.folders - layout.addons : 0;
    for (int i = 0; i < layout.addons; ++i) {
      const std::string name = folder_name(i);
      testing::write_file(addons / name / (name + ".toc"), "## Interface: 110000\n## Title: Bench add-on " +
                                                               std::to_string(i) + "\n## Version: 1." +
                                                               std::to_string(i) + "\n");
      for (std::size_t f = 0; f < kFilesPerAddon; ++f) {
        testing::write_file(addons / name / ("data" + std::to_string(f) + ".bin"),
                            std::string(kFileBytes, static_cast<char>('a' + f)));
      }
      // The sub-folders, spread evenly: Libs/LibN, each with one file.
      const int own = sub_folders / layout.addons + (i < sub_folders % layout.addons ? 1 : 0);
      if (own > 0) fs::create_directories(addons / name / "Libs");
      for (int s = 1; s < own; ++s) {
        testing::write_file(addons / name / "Libs" / ("Lib" + std::to_string(s)) / "lib.lua", "local lib = {}\n");
      }
      const auto project = static_cast<std::uint64_t>(1000 + i);
      pack_.groups.push_back(PackAddonGroup{project, name, {name}, std::nullopt, false});
      record_.push_back(recorded(addons, name, project, "1." + std::to_string(i)));
      InstallableFile newest;
      newest.file = 1;
      newest.size = 10;
      newest.version = *record_.back().version;
      latest_[project] = newest;
    }
    pack_.id = "0123456789abcdef";
    pack_.created_at = "2026-01-01T00:00:00Z";
    fs::create_directories(game() / ".brenmar-ui");
    // Written as the program writes it.
    if (!change_installed_record(game(), harness_.core->session.file_name_rules(), *harness_.core->file_ops,
                                 [&](InstalledRecord& record) { record = record_; })
             .has_value()) {
      std::abort();
    }

    Core& core = *harness_.core;
    core.selected_game.set(&retail_flavor());
    testing::write_file(game() / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
    if (!settings_set_game_folder(*core.settings, retail_flavor(), game().string()).has_value()) std::abort();
    PlanSnapshot snapshot;
    snapshot.pack = pack_;
    snapshot.release = 7;
    snapshot.expires_at = harness_.clock->now_ms() + 3'600'000'000;
    core.plan_snapshot.set(std::move(snapshot));
    core.plan_reuse.set(PlanReuse{false, harness_.clock->now_ms() + 3'600'000'000});
    core.curseforge_latest.set(latest_);
  }

  fs::path game() const { return dir_.path() / "game"; }
  fs::path addons_folder() const { return game() / "Interface" / "AddOns"; }
  Core& core() { return *harness_.core; }
  void advance_clock(std::int64_t ms) { harness_.clock->advance(ms); }

  std::string reply() { return install_view_to_json(current_install_view(core())); }

  std::vector<AddonRow> rows() const {
    const std::vector<AddonChoice> choices;
    const InstallFailureMap failures;
    const DiskAddonMap disk;
    const AddonUpdaterSettings updaters;
    AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game());
    return build_addon_rows(AddonRowInputs{pack_, choices, record_, failures, latest_, disk, updaters}, facts);
  }

  const InstalledRecord& record() const { return record_; }
  std::size_t addons() const { return pack_.groups.size(); }

 private:
  static InstalledAddon recorded(const fs::path& addons, const std::string& name, std::uint64_t project,
                                 const std::string& version) {
    InstalledAddon entry;
    entry.project = project;
    entry.file = 1;
    entry.folders = {name};
    entry.version = name + "-" + version + ".zip";
    const std::optional<std::vector<FolderWalkEntry>> walked = walk_folder_files(addons, entry.folders);
    if (!walked.has_value()) std::abort();
    for (const FolderWalkEntry& found : *walked) {
      entry.files.push_back(
          {found.relative_path, found.size, sha256_file_hex(found.full_path).value(), found.modified});
    }
    return entry;
  }

  testing::TempDir dir_;
  Pack pack_;
  InstalledRecord record_;
  LatestAnswer latest_;
  testing::CoreHarness harness_;
};

// One fixture per layout, made on first use and kept to the end of the run.
InstalledPack& installed_pack(Layout layout) {
  static std::map<Layout, std::unique_ptr<InstalledPack>> packs;
  std::unique_ptr<InstalledPack>& pack = packs[layout];
  if (pack == nullptr) pack = std::make_unique<InstalledPack>(layout);
  return *pack;
}

bool is_toc_name(std::string_view name) {
  return name.size() > 4 && strncasecmp(name.data() + name.size() - 4, ".toc", 4) == 0;
}

// The floor's own walk, with plain system calls: list a folder, stat each entry, read
// each TOC file of an add-on folder (`depth` 1, below AddOns at 0) and go down into
// each sub-folder; either through
// descriptors (`fd` open on `path`, each entry looked at relative to it) or, with
// `fd` -1, by whole paths (opendir, lstat and open of each path).
void floor_walk(const std::string& path, int fd, int depth, std::size_t& files) {
  const bool by_path = fd < 0;
  DIR* dir = by_path ? ::opendir(path.c_str()) : ::fdopendir(fd);
  if (dir == nullptr) std::abort();
  char buffer[65536];
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string inner = path + "/" + e->d_name;
    struct stat st {};
    const int looked =
        by_path ? ::lstat(inner.c_str(), &st) : ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW);
    if (looked != 0) std::abort();
    const auto open_inner = [&](int flags) {
      flags |= O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
      const int opened = by_path ? ::open(inner.c_str(), flags) : ::openat(::dirfd(dir), e->d_name, flags);
      if (opened < 0) std::abort();
      return opened;
    };
    if (S_ISDIR(st.st_mode)) {
      floor_walk(inner, by_path ? -1 : open_inner(O_DIRECTORY), depth + 1, files);
    } else {
      ++files;
      if (depth == 1 && is_toc_name(e->d_name)) {
        const int toc = open_inner(0);
        while (::read(toc, buffer, sizeof buffer) > 0) {
        }
        ::close(toc);
      }
    }
  }
  ::closedir(dir);
}

// The whole reply, every view reading the folders afresh.
void BM_Reply(benchmark::State& state) {
  InstalledPack& pack = installed_pack({static_cast<int>(state.range(0)), static_cast<int>(state.range(0)), false});
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = pack.reply();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Reply)->Arg(150)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Rows(benchmark::State& state) {
  InstalledPack& pack = installed_pack({static_cast<int>(state.range(0)), static_cast<int>(state.range(0)), false});
  for (auto _ : state) {
    std::vector<AddonRow> rows = pack.rows();
    if (rows.size() != pack.addons() || rows.front().status != AddonStatus::UpToDate) state.SkipWithError("rows");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_Rows)->Arg(150)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The floor: AddOns listed, every folder below it listed, every file looked at, every
// TOC file read; nothing of the program's.
void run_floor(benchmark::State& state, bool by_path) {
  InstalledPack& pack = installed_pack({static_cast<int>(state.range(0)), static_cast<int>(state.range(0)), false});
  const std::string addons = pack.addons_folder().string();
  for (auto _ : state) {
    std::size_t files = 0;
    floor_walk(addons, by_path ? -1 : ::open(addons.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0, files);
    if (files != pack.addons() * (kFilesPerAddon + 1)) state.SkipWithError("files");
  }
}

void BM_Floor(benchmark::State& state) {
  run_floor(state, false);
}
BENCHMARK(BM_Floor)->Arg(150)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same floor as a plain program writes it, each entry reached by its whole path, as
// the program's readers name their files.
void BM_FloorByPath(benchmark::State& state) {
  run_floor(state, true);
}
BENCHMARK(BM_FloorByPath)->Arg(150)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

InstalledPack& watched_pack(const benchmark::State& state) {
  return installed_pack({kWatchedAddons, static_cast<int>(state.range(0)), true});
}

// The reply over watched folders that did not change since the last view.
void BM_ReplyUnchanged(benchmark::State& state) {
  InstalledPack& pack = watched_pack(state);
  (void)pack.reply();
  for (auto _ : state) {
    std::string text = pack.reply();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReplyUnchanged)->Arg(150)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The reply after one file of one add-on was written again (the same bytes, so the row
// stays up to date once its walk hashed the file).
void BM_ReplyAfterOneChange(benchmark::State& state) {
  InstalledPack& pack = watched_pack(state);
  const fs::path file = pack.addons_folder() / folder_name(kChangedAddon) / "data0.bin";
  const std::string bytes(kFileBytes, 'a');
  (void)pack.reply();
  for (auto _ : state) {
    state.PauseTiming();
    testing::write_file(file, bytes);
    state.ResumeTiming();
    std::string text = pack.reply();
    benchmark::DoNotOptimize(text);
  }
  if (pack.reply().find("changed_locally") != std::string::npos) state.SkipWithError("changed");
}
BENCHMARK(BM_ReplyAfterOneChange)
    ->Arg(150)
    ->Arg(4000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// What the view must read again of the changed add-on: its TOC files, and its walk
// with the rewritten file hashed.
void BM_WalkOfOneAddon(benchmark::State& state) {
  InstalledPack& pack = watched_pack(state);
  const fs::path addons = pack.addons_folder();
  const InstalledAddon& entry = pack.record()[kChangedAddon];
  const fs::path file = addons / folder_name(kChangedAddon) / "data0.bin";
  const std::string bytes(kFileBytes, 'a');
  for (auto _ : state) {
    state.PauseTiming();
    testing::write_file(file, bytes);
    state.ResumeTiming();
    const AddonTocSummary toc = read_addon_toc_summary(addons, entry.folders.front());
    benchmark::DoNotOptimize(toc);
    if (check_local_changes(addons, entry.folders, entry.files, false) != LocalChanges::Untouched) {
      state.SkipWithError("changed");
    }
  }
}
BENCHMARK(BM_WalkOfOneAddon)->Arg(150)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `view` for every iteration and gives its CPU at one view every `seconds`.
template <typename View>
void run_views(benchmark::State& state, double seconds, View view) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    view();
    cpu += process_cpu_seconds() - before;
  }
  if (state.iterations() > 0) {
    state.counters["core_percent"] = cpu / static_cast<double>(state.iterations()) / seconds * 100.0;
  }
}

// Views over the watched folders, one every `seconds`, each after `before_each`.
template <typename Before>
void watched_views(benchmark::State& state, double seconds, Before before_each) {
  InstalledPack& pack = watched_pack(state);
  (void)pack.reply();
  run_views(state, seconds, [&] {
    before_each(pack);
    benchmark::DoNotOptimize(pack.reply());
  });
}

void by_folders_below_addons(benchmark::internal::Benchmark* b) {
  b->Arg(150)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

// The kept view at the shown page's cadence.
void BM_ReplyKeptEvery4s(benchmark::State& state) {
  watched_views(state, 4, [](InstalledPack&) {});
}
BENCHMARK(BM_ReplyKeptEvery4s)->Apply(by_folders_below_addons);

// The view once the kept reads' life ran out, as every 40 s while shown.
void BM_ReplyAfterTheLife(benchmark::State& state) {
  watched_views(state, 40, [](InstalledPack& pack) { pack.advance_clock(kKeptReadLifeMs); });
}
BENCHMARK(BM_ReplyAfterTheLife)->Apply(by_folders_below_addons);

// The hidden page's read, once a minute: always past the life.
void BM_ReplyHiddenEveryMinute(benchmark::State& state) {
  watched_views(state, 60, [](InstalledPack& pack) { pack.advance_clock(60'000); });
}
BENCHMARK(BM_ReplyHiddenEveryMinute)->Apply(by_folders_below_addons);

// Every read made afresh, the watch armed again: a rescan; and, at the life's cadence,
// what the life cost when it read everything afresh.
void BM_ReplyReadAfresh(benchmark::State& state) {
  watched_views(state, 40, [](InstalledPack& pack) { pack.core().game_folder_reads.lock()->forget(); });
}
BENCHMARK(BM_ReplyReadAfresh)->Apply(by_folders_below_addons);

// The idle processes, started once and left until the reader takes them for settled,
// as the processes of a machine that has been running for a while.
bench::IdleProcesses& busy_machine() {
  static bench::IdleProcesses idle(kBusyMachineProcesses);
  static const bool settled = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ProcReader::kSettleMs + 1000));
    return true;
  }();
  (void)settled;
  return idle;
}

// The kept view of 150 add-ons, the game looked for in the machine's /proc.
void BM_ReplyKeptRealProcesses(benchmark::State& state) {
  (void)busy_machine();
  InstalledPack& pack = installed_pack({kWatchedAddons, kWatchedAddons, true, true});
  (void)pack.reply();
  run_views(state, 4, [&] { benchmark::DoNotOptimize(pack.reply()); });
  state.counters["processes"] = static_cast<double>(bench::process_count());
}
BENCHMARK(BM_ReplyKeptRealProcesses)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The sweep of /proc alone: Arg 0 by the kept reader asked fresh (what writes to the
// game asks), Arg 1 by a new reader each time, Arg 2 by the kept reader as a view asks
// (not fresh).
void BM_ProcessSweep(benchmark::State& state) {
  (void)busy_machine();
  const bool new_reader = state.range(0) == 1;
  const bool view = state.range(0) == 2;
  auto kept = std::make_unique<ProcReader>(ProcessEnvironment::from_process());
  (void)kept->running_executables();
  std::size_t seen = 0;
  for (auto _ : state) {
    if (new_reader) kept = std::make_unique<ProcReader>(ProcessEnvironment::from_process());
    std::size_t count = 0;
    const auto listed = kept->any_executable([&](std::string_view) { return ++count, false; }, !view);
    if (!listed.has_value()) state.SkipWithError("proc");
    seen = count;
  }
  state.counters["executables"] = static_cast<double>(seen);
  state.counters["processes"] = static_cast<double>(bench::process_count());
}
BENCHMARK(BM_ProcessSweep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
