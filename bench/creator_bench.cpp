// Capture plus pack build: the creator captures of a 20 MiB WTF tree (three accounts,
// each with a capture of 50 add-on profiles), read and turned into packs the way the
// Creator tab's local view does it (saved links, the saved pack as reference, titles
// from the 50 add-ons' TOC files, project names from the cache). The CurseForge check
// is a network round trip and is not part of it. Warm: the tree is written once and
// read many times. Goal: under 200 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "creator/capture_build.h"
#include "creator/creator_game.h"
#include "state/test_core.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace brenmar;

constexpr int kAccounts = 3;
constexpr int kProfiles = 50;
constexpr std::size_t kTreeBytes = 20 * 1024 * 1024;

// One capture over add-ons A0 .. A49, each with a profile whose import string fills
// the file up to `bytes`.
std::string capture_file(int account, std::size_t bytes) {
  const std::size_t import_bytes = bytes / kProfiles;
  std::string addons = "{";
  std::string profiles = "{";
  for (int i = 0; i < kProfiles; ++i) {
    const std::string name = std::string("A").append(std::to_string(i));
    addons += " [\"" + name + "\"] = true,";
    std::string import(import_bytes, static_cast<char>('A' + (i + account) % 26));
    profiles += " [\"" + name + "\"] = { [\"1440p\"] = { name = \"P" + std::to_string(i) + "\", import = \"" + import +
                "\", addonVersion = \"v1\" } },";
  }
  return "BrenmarCreatorDB = {\n  [\"capture\"] = {\n    [\"version\"] = 4,\n    [\"addons\"] = " + addons +
         " },\n    [\"profiles\"] = " + profiles +
         " },\n    [\"layouts\"] = { [\"1440p\"] = { name = \"Main\", import = \"L1\" } },\n"
         "    [\"character\"] = \"C" +
         std::to_string(account) + "\",\n    [\"realm\"] = \"Realm\",\n    [\"at\"] = 1709294400,\n  },\n}\n";
}

class CreatorTree {
 public:
  CreatorTree() {
    const fs::path game = dir_.path() / "game";
    for (int i = 0; i < kProfiles; ++i) {
      const std::string name = std::string("A").append(std::to_string(i));
      testing::write_file(game / "Interface" / "AddOns" / name / (name + ".toc"),
                          "## Interface: 110000\n## Title: Add-on " + std::to_string(i) + "\n");
    }
    std::size_t written = 0;
    for (int account = 0; account < kAccounts; ++account) {
      const std::string text = capture_file(account, kTreeBytes / kAccounts);
      written += text.size();
      testing::write_file(
          game / "WTF" / "Account" / ("ACCOUNT" + std::to_string(account)) / "SavedVariables" / "BrenmarCreator.lua",
          text);
    }
    bytes_ = written;
    harness_ = testing::make_test_core(dir_.path() / "appdata");
    game_ = {&retail_flavor(), game};
  }

  std::size_t bytes() const { return bytes_; }

  std::size_t build() {
    std::size_t groups = 0;
    const std::vector<AccountCapture> captures = capture_list(game_);
    for (const AccountCapture& account : captures) {
      Pack pack = local_capture_pack(*harness_.core, *game_.folder, account.capture, {}, {});
      groups += pack.groups.size();
    }
    return groups;
  }

 private:
  testing::TempDir dir_;
  testing::CoreHarness harness_;
  CreatorGame game_;
  std::size_t bytes_ = 0;
};

void BM_CaptureAndPackBuild(benchmark::State& state) {
  static CreatorTree tree;
  if (tree.build() != kAccounts * kProfiles) {
    state.SkipWithError("the captures did not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tree.build());
  state.counters["tree_MiB"] = static_cast<double>(tree.bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CaptureAndPackBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
