// CurseForge fingerprints of a whole AddOns folder (200 add-ons, 20,000 files, about
// 300 MB, every file counted), cold and warm, against `cat` of the same files to
// /dev/null, run as child processes in the same run so the figures share one machine
// state. "Cold" drops the files from the page cache first (they are synced, then
// dropped with POSIX_FADV_DONTNEED); "warm" reads them again from the cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "curseforge/fingerprint.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kAddons = 200;
constexpr int kFilesPerAddon = 100;  // the TOC file, one XML file and 98 Lua files
constexpr std::size_t kMeanFileBytes = 15'000;

// A small deterministic generator, so every run builds the same tree.
class Lcg {
 public:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 33;
  }

 private:
  std::uint64_t state_ = 0x5eed;
};

// About 1 MiB of Lua-like text with the spaces, tabs and CRLF line ends of real code;
// files are slices of it at different offsets.
std::string lua_pool() {
  Lcg rng;
  const char* words[] = {"local", "function", "end",      "if", "then",    "return", "self", "nil", "for", "in",
                         "pairs", "frame",    "SetPoint", "db", "profile", "=",      "==",   "..",  "(",   ")"};
  std::string pool;
  while (pool.size() < (1u << 20)) {
    const int indent = static_cast<int>(rng.next() % 4);
    pool.append(static_cast<std::size_t>(indent), '\t');
    const int count = 3 + static_cast<int>(rng.next() % 9);
    for (int w = 0; w < count; ++w) {
      pool += words[rng.next() % std::size(words)];
      pool += (rng.next() % 5 == 0) ? "_" + std::to_string(rng.next() % 1000) : "";
      pool += ' ';
    }
    pool += "\r\n";
  }
  return pool;
}

void write_whole(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

class AddonsTree {
 public:
  AddonsTree() {
    std::string templ = (fs::temp_directory_path() / "curseforge-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    addons_ = root_ / "Interface/AddOns";
    const std::string pool = lua_pool();
    Lcg rng;
    for (int a = 0; a < kAddons; ++a) {
      const std::string name = "Addon" + std::to_string(a);
      const fs::path folder = addons_ / name;
      fs::create_directories(folder / "Libs");
      std::string toc = "## Interface: 110002\r\n## Title: " + name + "\r\n## Version: 1.0\r\n\r\nLibs\\embeds.xml\r\n";
      std::string xml = "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\r\n";
      for (int f = 0; f < kFilesPerAddon - 2; ++f) {
        const bool in_libs = f % 3 == 0;
        const std::string file = "File" + std::to_string(f) + ".lua";
        const std::size_t size = kMeanFileBytes / 4 + rng.next() % (kMeanFileBytes * 3 / 2);
        const std::size_t offset = rng.next() % (pool.size() - size);
        write_whole(folder / (in_libs ? "Libs" : "") / file, std::string_view(pool).substr(offset, size));
        if (in_libs) {
          xml += "\t<Script file=\"" + file + "\"/>\r\n";
        } else {
          toc += file + "\r\n";
        }
      }
      write_whole(folder / (name + ".toc"), toc);
      write_whole(folder / "Libs/embeds.xml", xml + "</Ui>\r\n");
      names_.push_back(name);
    }
    for (const auto& entry : fs::recursive_directory_iterator(addons_)) {
      if (entry.is_regular_file()) {
        files_.push_back(entry.path().string());
        bytes_ += entry.file_size();
      }
    }
    ::sync();
  }
  ~AddonsTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& addons() const { return addons_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& files() const { return files_; }
  std::uint64_t bytes() const { return bytes_; }

  // Drops every file from the page cache.
  void drop_cache() const {
    for (const std::string& file : files_) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }

 private:
  fs::path root_;
  fs::path addons_;
  std::vector<std::string> names_;
  std::vector<std::string> files_;
  std::uint64_t bytes_ = 0;
};

const AddonsTree& tree() {
  static const AddonsTree t;
  return t;
}

// `cat` of every file of the tree, with its output thrown away; started without a
// shell, in batches that stay well below the argument limit.
void cat_all(const std::vector<std::string>& files) {
  constexpr std::size_t kBatch = 2'000;
  for (std::size_t at = 0; at < files.size(); at += kBatch) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    char cat_name[] = "cat";
    argv.push_back(cat_name);
    for (std::size_t i = at; i < std::min(files.size(), at + kBatch); ++i)
      argv.push_back(const_cast<char*>(files[i].c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  }
}

unsigned workers() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void fingerprint_all(unsigned threads) {
  const auto results = brenmar::addon_folder_fingerprints(tree().addons(), tree().names(), threads);
  for (const auto& r : results) {
    if (!r) std::abort();
  }
  benchmark::DoNotOptimize(results);
}

template <class Work>
void timed(benchmark::State& state, bool cold, Work work) {
  if (!cold) work();  // the cache is filled before the first timed pass
  for (auto _ : state) {
    if (cold) tree().drop_cache();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes()));
  state.counters["files"] = static_cast<double>(tree().files().size());
}

void BM_CatCold(benchmark::State& state) {
  timed(state, true, [] { cat_all(tree().files()); });
}
void BM_FingerprintCold(benchmark::State& state) {
  timed(state, true, [] { fingerprint_all(workers()); });
}
void BM_CatWarm(benchmark::State& state) {
  timed(state, false, [] { cat_all(tree().files()); });
}
void BM_FingerprintWarm(benchmark::State& state) {
  timed(state, false, [] { fingerprint_all(workers()); });
}
void BM_FingerprintWarmOneThread(benchmark::State& state) {
  timed(state, false, [] { fingerprint_all(1); });
}

BENCHMARK(BM_CatCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatWarm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintWarm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintWarmOneThread)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
