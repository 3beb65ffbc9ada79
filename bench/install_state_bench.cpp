// The install view the page rereads every 4 seconds, over a game folder holding a
// 150-add-on pack as the program installs it (a TOC file and three data files per
// add-on, every add-on in the installed record and current): the whole reply
// (build_install_plan_view, make_install_view, the writer), and the rows alone. Beside
// them the floor: what any view of those rows must read, one listing, one TOC read and
// one walk of each add-on folder; and the reply over watched folders that did not
// change, which reads none of them again. Warm: the folders are written once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/installed_record.h"
#include "files/files.h"
#include "game/toc.h"
#include "install/install_inputs.h"
#include "install/install_plan_view.h"
#include "install/install_rows.h"
#include "platform/folder_watcher.h"
#include "session/session_fakes.h"
#include "settings/settings_accessors.h"
#include "state/test_core.h"
#include "testing/temp_dir.h"
#include "views/install_view.h"

namespace {

namespace fs = std::filesystem;
using namespace brenmar;

constexpr int kAddons = 150;
constexpr std::size_t kFilesPerAddon = 3;
constexpr std::size_t kFileBytes = 1024;

std::string folder_name(int i) {
  return "Bench" + std::to_string(i);
}

class InstalledPack {
 public:
  // `watched`: the game's folders watched as the program watches them, so an unchanged
  // view is not read again.
  explicit InstalledPack(bool watched = false) {
    CoreParts parts = testing::fake_core_parts(harness_, dir_.path() / "appdata");
    if (watched) parts.platform.folder_watcher = make_inotify_watcher();
    harness_.core = build_core(std::move(parts));
    testing::confirm(harness_.core->session);
    const fs::path addons = game() / "Interface" / "AddOns";
    for (int i = 0; i < kAddons; ++i) {
      const std::string name = folder_name(i);
      testing::write_file(addons / name / (name + ".toc"), "## Interface: 110000\n## Title: Bench add-on " +
                                                               std::to_string(i) + "\n## Version: 1." +
                                                               std::to_string(i) + "\n");
      for (std::size_t f = 0; f < kFilesPerAddon; ++f) {
        testing::write_file(addons / name / ("data" + std::to_string(f) + ".bin"),
                            std::string(kFileBytes, static_cast<char>('a' + f)));
      }
      const auto project = static_cast<std::uint64_t>(1000 + i);
      pack_.groups.push_back(PackAddonGroup{project, name, {name}, std::nullopt, false});
      InstalledAddon entry;
      entry.project = project;
      entry.file = 1;
      entry.folders = {name};
      entry.version = name + "-1." + std::to_string(i) + ".zip";
      const std::optional<std::vector<FolderWalkEntry>> walked = walk_folder_files(addons, entry.folders);
      if (!walked.has_value()) std::abort();
      for (const FolderWalkEntry& found : *walked) {
        entry.files.push_back(
            {found.relative_path, found.size, sha256_file_hex(found.full_path).value(), found.modified});
      }
      record_.push_back(std::move(entry));
      InstallableFile newest;
      newest.file = 1;
      newest.size = 10;
      newest.version = *record_.back().version;
      latest_[project] = newest;
    }
    pack_.id = "0123456789abcdef";
    pack_.created_at = "2026-01-01T00:00:00Z";
    fs::create_directories(game() / ".brenmar-ui");
    if (!write_installed_record(game(), record_, harness_.core->session.file_name_rules()).has_value()) std::abort();

    Core& core = *harness_.core;
    core.selected_game.set(&retail_flavor());
    testing::write_file(game() / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
    if (!settings_set_game_folder(*core.settings, retail_flavor(), game().string()).has_value()) std::abort();
    PlanSnapshot snapshot;
    snapshot.pack = pack_;
    snapshot.release = 7;
    snapshot.expires_at = harness_.clock->now_ms() + 3'600'000;
    core.plan_snapshot.set(std::move(snapshot));
    core.plan_reuse.set(PlanReuse{false, harness_.clock->now_ms() + 3'600'000});
    core.curseforge_latest.set(latest_);
  }

  fs::path game() const { return dir_.path() / "game"; }
  Core& core() { return *harness_.core; }

  std::vector<AddonRow> rows() const {
    const std::vector<AddonChoice> choices;
    const InstallFailureMap failures;
    const DiskAddonMap disk;
    const AddonUpdaterSettings updaters;
    AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game());
    return build_addon_rows(AddonRowInputs{pack_, choices, record_, failures, latest_, disk, updaters}, facts);
  }

  const InstalledRecord& record() const { return record_; }

 private:
  testing::TempDir dir_;
  Pack pack_;
  InstalledRecord record_;
  LatestAnswer latest_;
  testing::CoreHarness harness_;
};

InstalledPack& installed_pack() {
  static InstalledPack pack;
  return pack;
}

void BM_InstallStateReply(benchmark::State& state) {
  InstalledPack& pack = installed_pack();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = install_view_to_json(current_install_view(pack.core()));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InstallStateReply)->Unit(benchmark::kMillisecond);

// The same reply over watched folders that did not change since the last view.
void BM_InstallStateReplyUnchanged(benchmark::State& state) {
  static InstalledPack pack(true);
  for (auto _ : state) {
    std::string text = install_view_to_json(current_install_view(pack.core()));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_InstallStateReplyUnchanged)->Unit(benchmark::kMillisecond);

void BM_InstallRows(benchmark::State& state) {
  InstalledPack& pack = installed_pack();
  for (auto _ : state) {
    std::vector<AddonRow> rows = pack.rows();
    if (rows.size() != kAddons || rows.front().status != AddonStatus::UpToDate) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_InstallRows)->Unit(benchmark::kMillisecond);

// The floor: each add-on folder listed once for its TOC files, each TOC file read once,
// and the quick local-change check, which walks the folder.
void BM_EachFolderReadOnce(benchmark::State& state) {
  InstalledPack& pack = installed_pack();
  const fs::path addons = game_addons_folder(pack.game());
  for (auto _ : state) {
    std::size_t untouched = 0;
    for (const InstalledAddon& entry : pack.record()) {
      const AddonTocSummary toc = read_addon_toc_summary(addons, entry.folders.front());
      benchmark::DoNotOptimize(toc);
      untouched += check_local_changes(addons, entry.folders, entry.files, false) == LocalChanges::Untouched;
    }
    if (untouched != kAddons) state.SkipWithError("folders changed");
  }
}
BENCHMARK(BM_EachFolderReadOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
