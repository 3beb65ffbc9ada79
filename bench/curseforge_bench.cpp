// CurseForge fingerprints of a whole AddOns folder (200 add-ons, 20,000 files, about
// 300 MB, every file counted), cold and warm, against a plain reader of the same files
// on the same number of threads (read_all below), in the same run so the figures share
// one machine state. Each figure names its threads (counter "threads"): the machine's
// count and one. "Cold" drops the files from the page cache first (they are synced,
// then dropped with POSIX_FADV_DONTNEED); "warm" reads them again from the cache. The
// fingerprint pass's cost over the reader is its parsing, filtering and hashing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "curseforge/fingerprint.h"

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
      if (rng.next() % 5 == 0) {
        pool += '_';
        pool += std::to_string(rng.next() % 1000);
      }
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
    for (const std::string& name : names_) {
      std::vector<std::string>& files = folder_files_.emplace_back();
      for (const auto& entry : fs::recursive_directory_iterator(addons_ / name)) {
        if (entry.is_regular_file()) {
          files.push_back(entry.path().string());
          files_.push_back(entry.path().string());
          bytes_ += entry.file_size();
        }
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
  // The files of each add-on folder, in the order of names().
  const std::vector<std::vector<std::string>>& folder_files() const { return folder_files_; }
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
  std::vector<std::vector<std::string>> folder_files_;
  std::uint64_t bytes_ = 0;
};

const AddonsTree& tree() {
  static const AddonsTree t;
  return t;
}

// The yardstick: a plain reader of the same files with the same split of the work.
// Threads take whole add-on folders from one shared counter, as the fingerprint pass
// does, and read each file whole (open, fstat, read into one reused buffer) without
// looking at the bytes. It is handed the file lists, so it does no walk and reads no
// TOC file twice; the fingerprint pass finds its files itself.
void read_all(unsigned threads) {
  const auto& folders = tree().folder_files();
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  auto work = [&] {
    std::vector<char> buffer;
    std::uint64_t mine = 0;
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      for (const std::string& file : folders[i]) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
        const auto size = static_cast<std::size_t>(st.st_size) + 1;
        if (buffer.size() < size) buffer.resize(size);
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
          if (n < 0) std::abort();
          mine += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
      }
    }
    bytes += mine;
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (bytes != tree().bytes()) std::abort();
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

// Argument: the number of threads (0: the machine's count).
unsigned threads_of(const benchmark::State& state) {
  return state.range(0) == 0 ? workers() : static_cast<unsigned>(state.range(0));
}

void BM_PlainReadCold(benchmark::State& state) {
  const unsigned threads = threads_of(state);
  timed(state, true, [&] { read_all(threads); });
  state.counters["threads"] = threads;
}
void BM_FingerprintCold(benchmark::State& state) {
  const unsigned threads = threads_of(state);
  timed(state, true, [&] { fingerprint_all(threads); });
  state.counters["threads"] = threads;
}
void BM_PlainReadWarm(benchmark::State& state) {
  const unsigned threads = threads_of(state);
  timed(state, false, [&] { read_all(threads); });
  state.counters["threads"] = threads;
}
void BM_FingerprintWarm(benchmark::State& state) {
  const unsigned threads = threads_of(state);
  timed(state, false, [&] { fingerprint_all(threads); });
  state.counters["threads"] = threads;
}

BENCHMARK(BM_PlainReadCold)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintCold)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadWarm)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintWarm)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
