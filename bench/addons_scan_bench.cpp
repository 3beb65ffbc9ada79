// Scanning an AddOns folder of 300 add-ons (each folder's TOC files found and read
// for title, version and id line), against `find` walking the same tree, run as a
// child process in the same run so the two figures share one machine state.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/files.h"
#include "game/toc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kAddons = 300;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A tree like a player's: most add-ons with one TOC file, some with flavor variants,
// each with a few Lua files and a sub-folder of libraries.
class AddonsTree {
 public:
  AddonsTree() {
    std::string templ = (fs::temp_directory_path() / "addons-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    const fs::path addons = root_ / "Interface/AddOns";
    for (int i = 0; i < kAddons; ++i) {
      const std::string name = "Addon" + std::to_string(i);
      const fs::path folder = addons / name;
      const std::string toc =
          "## Interface: 110002\r\n## Title: |cff00ccff" + name +
          "|r Tools\r\n## Notes: Helps with things.\r\n## Author: Someone\r\n## Version: " + std::to_string(i % 7) +
          ".2." + std::to_string(i) + "\r\n## SavedVariables: " + name + "DB\r\n" +
          (i % 3 == 0 ? "## X-Wago-ID: w" + std::to_string(i) + "\r\n" : "") +
          "\r\nLibs\\embeds.xml\r\nCore.lua\r\nOptions.lua\r\n";
      write(folder / (name + ".toc"), toc);
      if (i % 4 == 0) write(folder / (name + "_Vanilla.toc"), toc);
      if (i % 5 == 0) write(folder / (name + "-Mainline.toc"), toc);
      for (const char* lua : {"Core.lua", "Options.lua", "Locale.lua"}) write(folder / lua, "local _ = 1\n");
      write(folder / "Libs/embeds.xml", "<Ui/>\n");
      write(folder / "Libs/LibStub/LibStub.lua", "-- stub\n");
    }
    addons_ = addons;
  }
  ~AddonsTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  const fs::path& addons() const { return addons_; }

 private:
  fs::path root_;
  fs::path addons_;
};

const AddonsTree& tree() {
  static const AddonsTree t;
  return t;
}

void BM_ScanAddonsFolder(benchmark::State& state) {
  const fs::path& addons = tree().addons();
  for (auto _ : state) {
    std::size_t with_title = 0;
    auto entries = brenmar::list_folder(addons);
    if (!entries) std::abort();
    for (const auto& e : *entries) {
      if (e.type != brenmar::EntryType::Folder) continue;
      auto summary = brenmar::read_addon_toc_summary(addons, e.name);
      if (summary.title) ++with_title;
    }
    if (with_title != kAddons) std::abort();
    benchmark::DoNotOptimize(with_title);
  }
  state.counters["addons"] = kAddons;
}
BENCHMARK(BM_ScanAddonsFolder)->Unit(benchmark::kMillisecond);

// `find <tree>` with its output thrown away, started without a shell.
void BM_FindSameTree(benchmark::State& state) {
  const std::string root = tree().root().string();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char find_name[] = "find";
    std::string arg = root;
    char* argv[] = {find_name, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  }
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
