// Recording an installed add-on of 5,000 files (walk, SHA-256 of every file, the
// record written) and the thorough local-change check of the same add-on, beside
// `openssl dgst -sha256` hashing the same bytes, run as a child process in the same
// run so that the figures share one machine state: once over the same 5,000 files,
// once over one file holding all of their bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "file_names/file_name_rules.h"

// Compares the program's own hashing, in-process, with an openssl child process over identical
// data. The benchmarks share one read-only fixture, fetched before the timed loop so that
// generating it is never counted. Each one reports throughput from the fixture's single byte
// total, which makes the rates directly comparable. A result other than the expected one aborts
// the run, so no figure is given for work that failed.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Also the length of the openssl argument list, one path per file, so raising it must stay within
// the system's limit on a command line.
constexpr int kFiles = 5000;

// The temporary stream closes at the end of the statement, so the bytes are flushed before a later
// walk or hash reads the file.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A large add-on: 5,000 files of 512 bytes to 16 KiB in 200 nested folders, and one
// file holding the same bytes in a row.
class BigAddon {
 public:
  BigAddon() {
    std::string templ = (fs::temp_directory_path() / "install-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the root can only be taken from it
    // afterwards.
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    addons_ = root_ / "game" / "Interface" / "AddOns";
    // A fixed seed gives the same sizes on every run, which keeps figures from separate runs
    // comparable.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    std::string all;
    for (int i = 0; i < kFiles; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The remainder is at most 15,871, so sizes run from 512 to 16,383 bytes. The shift takes
      // high bits because the low bits of such a generator repeat quickly.
      const std::size_t size = 512 + static_cast<std::size_t>((seed >> 33) % (16 * 1024 - 512));
      std::string text;
      text.reserve(size);
      while (text.size() < size) text += "local value" + std::to_string(i) + " = " + std::to_string(text.size()) + "\n";
      // The loop adds whole lines and may overshoot; the cut makes the file exactly the drawn
      // size.
      text.resize(size);
      // File 45 lands in Module5/Group1. The pair repeats every 200 files, so each folder gets 25.
      const fs::path path = addons_ / "Big" / ("Module" + std::to_string(i % 40)) /
                            ("Group" + std::to_string((i / 40) % 5)) / ("file" + std::to_string(i) + ".lua");
      write(path, text);
      paths_.push_back(path.string());
      all += text;
    }
    bytes_ = all.size();
    // Kept outside the add-on folder, so the walk below does not count it.
    write(root_ / "all.bin", all);
    fs::create_directories(root_ / "game" / ".brenmar-ui");
    // Must follow the writes: the sizes, hashes and times taken here are what the thorough check
    // later compares the disk with.
    auto walked = brenmar::walk_folder_files(addons_, folders_);
    if (!walked || walked->size() != kFiles) std::abort();
    for (const auto& f : *walked) {
      files_.push_back({f.relative_path, f.size, *brenmar::sha256_file_hex(f.full_path), f.modified});
    }
  }
  ~BigAddon() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }

  fs::path game() const { return root_ / "game"; }
  const fs::path& addons() const { return addons_; }
  fs::path all_bytes() const { return root_ / "all.bin"; }
  const std::vector<std::string>& folders() const { return folders_; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::vector<brenmar::InstalledFile>& files() const { return files_; }
  std::int64_t bytes() const { return static_cast<std::int64_t>(bytes_); }

 private:
  fs::path root_;
  fs::path addons_;
  std::vector<std::string> folders_ = {"Big"};
  std::vector<std::string> paths_;
  std::vector<brenmar::InstalledFile> files_;
  std::size_t bytes_ = 0;
};

const BigAddon& addon() {
  // Built on the first call and destroyed at normal exit, which removes the folder.
  static const BigAddon a;
  return a;
}

// Runs `openssl dgst -sha256` over `files`, its output thrown away, without a shell.
void openssl_dgst(const std::vector<std::string>& files) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"openssl", "dgst", "-sha256"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must be complete by now and outlive the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting here puts the child's whole run inside the timed iteration; status is read only once
  // waitpid has returned this child.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_RecordInstalledAddon(benchmark::State& state) {
  const BigAddon& a = addon();
  brenmar::WindowsFileNameRules rules;
  brenmar::InstallableFile release;
  release.file = 2;
  release.version = "1.0";
  const brenmar::DownloadedFile archive{a.game() / "x.zip", std::string(64, 'a'), 1000};
  brenmar::SystemFileOps ops;
  for (auto _ : state) {
    auto r = brenmar::record_installed_addon(a.game(), a.addons(), {10, release, archive, a.folders()},
                                             {.kept = true, .success_kind = brenmar::AddonWriteResult::Kind::Unchanged},
                                             rules, ops);
    // Unchanged is the kind passed as success_kind above, so it marks success here.
    if (r.kind != brenmar::AddonWriteResult::Kind::Unchanged) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * a.bytes());
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_RecordInstalledAddon)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThoroughLocalCheck(benchmark::State& state) {
  const BigAddon& a = addon();
  for (auto _ : state) {
    if (brenmar::check_local_changes(a.addons(), a.folders(), a.files(), true) != brenmar::LocalChanges::Untouched) {
      std::abort();
    }
  }
  state.SetBytesProcessed(state.iterations() * a.bytes());
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ThoroughLocalCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslDgstSameFiles(benchmark::State& state) {
  const BigAddon& a = addon();
  for (auto _ : state) openssl_dgst(a.paths());
  state.SetBytesProcessed(state.iterations() * a.bytes());
  state.counters["files"] = kFiles;
}
// Wall-clock time is needed because the hashing happens in the child, whose CPU time is not
// counted as this process's own.
BENCHMARK(BM_OpensslDgstSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256OneFile(benchmark::State& state) {
  const BigAddon& a = addon();
  for (auto _ : state) {
    auto digest = brenmar::sha256_file_hex(a.all_bytes());
    if (!digest) std::abort();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * a.bytes());
}
BENCHMARK(BM_Sha256OneFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// With a single argument, process start-up is still paid once per iteration, but the cost of
// opening thousands of files is gone.
void BM_OpensslDgstOneFile(benchmark::State& state) {
  const BigAddon& a = addon();
  const std::vector<std::string> one = {a.all_bytes().string()};
  for (auto _ : state) openssl_dgst(one);
  state.SetBytesProcessed(state.iterations() * a.bytes());
}
BENCHMARK(BM_OpensslDgstOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
