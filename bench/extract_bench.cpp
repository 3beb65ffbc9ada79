// Extraction of add-on archives with every check on, beside `bsdtar -xf` of the same
// archive in the same run, so that both figures share one machine state.
//
// (a) A 100 MiB archive of 20,000 entries (the entry limit): 40 add-on folders with
//     their TOC files, sub-folders, Lua-like text deflated and media stored.
//     extract_zip and bsdtar (run as a child process) each unpack it into a fresh
//     folder per round, and each side's files are then flushed as an install flushes
//     its staged files before it moves them (flush_staged_tree: each file and folder
//     synced), inside the same clock: extract_zip starts the write-back of each file
//     as it closes it, so a clock stopped before the flush would leave bsdtar's
//     write-back unpaid. The disk is synced before each run, outside the timing, and
//     which side goes first alternates. Goal: extract_zip's median within 1.5 times
//     bsdtar's.
// (b) One entry that inflates to 1 GiB but declares 1 MiB. The extraction must stop
//     with SizeMismatch having written no byte past the declared size.
//
// For both, the peak resident memory above the start of each extraction is read from
// /proc/self/status (VmHWM after the peak was reset). Goal: under 16 MiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "addons/folder_moves.h"
#include "archive/extract_zip.h"
#include "file_names/file_name_rules.h"
#include "files/open_folder.h"
#include "load_average.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brenmar::ExtractError;

constexpr int kRounds = 6;
constexpr int kAddons = 40;
constexpr int kModules = 8;
constexpr int kGroups = 3;
constexpr int kFolderEntries = kAddons * (1 + kModules + kModules * kGroups);
constexpr int kFiles = static_cast<int>(brenmar::kArchiveEntryLimit) - kFolderEntries;
constexpr std::uint64_t kBombBytes = 1ull << 30;
constexpr std::uint64_t kBombDeclared = 1ull << 20;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "extract_bench: %s\n", why.c_str());
  std::exit(1);
}

long status_kb(std::string_view name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(std::string(name) + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double mib(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

class Random {
 public:
  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_ = 20250102;
};

// Text that compresses about as well as an add-on's Lua files.
std::string lua_text(Random& random, std::size_t size) {
  static constexpr std::array<std::string_view, 24> kWords = {
      "local",    "function", "end",     "return",  "self",          "frame",   "CreateFrame", "UIParent",
      "SetPoint", "TOPLEFT",  "if",      "then",    "else",          "nil",     "true",        "false",
      "GetSpell", "db",       "profile", "options", "RegisterEvent", "OnEvent", "unit",        "aura"};
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    const std::size_t words = 3 + random.below(6);
    for (std::size_t w = 0; w < words; ++w) {
      text += kWords[random.below(kWords.size())];
      if (random.below(3) == 0) {
        text += '_';
        text += std::to_string(random.below(100000));
      }
      text += w + 1 < words ? " " : "\n";
    }
  }
  text.resize(size);
  return text;
}

std::string random_bytes(Random& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = random.next();
    for (std::size_t b = 0; b < 8 && i + b < size; ++b) bytes[i + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  return bytes;
}

class ZipWriter {
 public:
  explicit ZipWriter(const fs::path& path) : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {
    if (zip_ == nullptr) die("cannot create " + path.string());
  }
  ~ZipWriter() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void folder(const std::string& name) {
    open(name + "/", (040755u << 16) | 0x10, 0, 0, false);
    close();
  }

  void file(const std::string& name, std::string_view data, bool deflate) {
    open(name, 0100644u << 16, deflate ? Z_DEFLATED : 0, deflate ? 6 : 0, false);
    if (zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK) die("zip write");
    close();
  }

  // An entry whose deflate stream (written here as it is) inflates to `inflated`
  // bytes, while its records declare `declared`.
  void bomb(const std::string& name, std::uint64_t inflated, std::uint64_t declared) {
    open(name, 0100644u << 16, Z_DEFLATED, 9, true);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) die("deflate");
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    std::vector<std::uint8_t> out(1 << 16);
    std::uint64_t left = inflated;
    int flush = Z_NO_FLUSH;
    do {
      if (z.avail_in == 0 && left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        left -= n;
      }
      flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      const std::size_t produced = out.size() - z.avail_out;
      if (produced > 0 && zipWriteInFileInZip(zip_, out.data(), static_cast<unsigned>(produced)) != ZIP_OK) {
        die("zip write");
      }
    } while (!(flush == Z_FINISH && z.avail_out != 0));
    deflateEnd(&z);
    if (zipCloseFileInZipRaw64(zip_, declared, 0) != ZIP_OK) die("zip close entry");
  }

 private:
  void open(const std::string& name, std::uint32_t attributes, int method, int level, bool raw) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 2, 0, 2025};
    info.external_fa = attributes;
    const uLong made_by = (3u << 8) | 20;  // Unix
    if (zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, raw ? 1 : 0,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0, 0) != ZIP_OK) {
      die("zip entry " + name);
    }
  }
  void close() {
    if (zipCloseFileInZip(zip_) != ZIP_OK) die("zip close entry");
  }

  zipFile zip_;
};

struct ArchiveFacts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;  // uncompressed
};

ArchiveFacts write_many_files(const fs::path& path) {
  ArchiveFacts facts;
  Random random;
  ZipWriter zip(path);
  int written = 0;
  for (int a = 0; a < kAddons; ++a) {
    const std::string addon = "Addon" + std::to_string(100 + a).substr(1);
    zip.folder(addon);
    const std::string toc = "## Interface: 110002\n## Title: " + addon + "\n" + addon + ".lua\n";
    zip.file(addon + "/" + addon + ".toc", toc, true);
    facts.bytes += toc.size();
    ++written;
    for (int m = 0; m < kModules; ++m) {
      const std::string module = addon + "/Module" + std::to_string(m);
      zip.folder(module);
      for (int g = 0; g < kGroups; ++g) {
        const std::string group = module + "/Group" + std::to_string(g);
        zip.folder(group);
      }
    }
    // This add-on's share of the files, spread over its groups.
    const int share = (kFiles * (a + 1)) / kAddons - (kFiles * a) / kAddons - 1;
    for (int i = 0; i < share; ++i, ++written) {
      const std::string group =
          addon + "/Module" + std::to_string(i % kModules) + "/Group" + std::to_string((i / kModules) % kGroups);
      if (random.below(20) == 0) {
        const std::string media = random_bytes(random, 8 * 1024 + random.below(64 * 1024));
        zip.file(group + "/texture" + std::to_string(i) + ".blp", media, false);
        facts.bytes += media.size();
      } else {
        const std::string text = lua_text(random, 1024 + random.below(20 * 1024));
        zip.file(group + "/file" + std::to_string(i) + ".lua", text, true);
        facts.bytes += text.size();
      }
    }
  }
  facts.files = static_cast<std::uint64_t>(written);
  return facts;
}

void write_bomb(const fs::path& path) {
  ZipWriter zip(path);
  zip.folder("Bomb");
  zip.file("Bomb/Bomb.toc", "## Title: Bomb\n", true);
  zip.bomb("Bomb/Bomb.lua", kBombBytes, kBombDeclared);
}

// The files below `root` and their total size, without following links.
ArchiveFacts count_tree(const fs::path& root) {
  ArchiveFacts facts;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      ++facts.files;
      facts.bytes += entry.file_size();
    }
  }
  return facts;
}

// `bsdtar -xf archive -C folder`; whether it succeeded.
bool run_bsdtar(const fs::path& archive, const fs::path& folder) {
  std::vector<std::string> args = {"bsdtar", "-xf", archive.string(), "-C", folder.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "bsdtar", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One side's round: the extraction, then the flush of what it wrote.
struct Timed {
  double extract = 0;
  double flush = 0;
  double total() const { return extract + flush; }
};

// Removes a finished extraction and flushes the disk, so that the next run starts
// with no writeback of this one pending.
void discard(const fs::path& folder) {
  fs::remove_all(folder);
  ::sync();
}

}  // namespace

int main() {
  const std::string load_start = brenmar::bench::load_average();
  std::string root_text = (fs::temp_directory_path() / "extract-bench-XXXXXX").string();
  if (::mkdtemp(root_text.data()) == nullptr) die("cannot make a temporary folder");
  const fs::path root = root_text;
  const fs::path archive = root / "many.zip";
  const fs::path bomb = root / "bomb.zip";
  const ArchiveFacts facts = write_many_files(archive);
  write_bomb(bomb);
  const std::uint64_t archive_size = fs::file_size(archive);
  ::sync();

  brenmar::WindowsFileNameRules rules;
  brenmar::SystemFileOps ops;

  // (b) first, while the process is fresh: the bomb, stopped at its declared size.
  const fs::path bombed = root / "bomb";
  fs::create_directory(bombed);
  reset_peak();
  const long bomb_rss_start = status_kb("VmRSS");
  const auto bomb_start = std::chrono::steady_clock::now();
  auto refused = brenmar::extract_zip(bomb, bombed, rules, ops);
  const double bomb_took = seconds_since(bomb_start);
  const long bomb_rise_kb = status_kb("VmHWM") - bomb_rss_start;
  if (refused || refused.error().kind != ExtractError::Kind::SizeMismatch) die("the bomb was not refused as too large");
  const std::uint64_t bomb_written = fs::file_size(bombed / "Bomb" / "Bomb.lua");
  if (bomb_written > kBombDeclared) die("the bomb wrote past its declared size");
  discard(bombed);

  // (a) Rounds of extract_zip and bsdtar, each into a fresh folder, the disk synced
  // before each timed run so that neither pays for the other's writeback, and the
  // side that goes first alternating, so that neither always meets the warmer cache.
  std::vector<Timed> ours;
  std::vector<Timed> theirs;
  const auto flush = [&ops](const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    auto opened = brenmar::OpenFolder::open(folder);
    if (!opened || !brenmar::flush_staged_tree(*opened, ops)) die("the flush of " + folder.string() + " failed");
    return seconds_since(start);
  };
  long our_rise_kb = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path mine = root / ("ours-" + std::to_string(round));
    const fs::path tar = root / ("bsdtar-" + std::to_string(round));
    auto run_ours = [&] {
      fs::create_directory(mine);
      ::sync();
      reset_peak();
      const long rss_start = status_kb("VmRSS");
      const auto start = std::chrono::steady_clock::now();
      auto extracted = brenmar::extract_zip(archive, mine, rules, ops);
      const double took = seconds_since(start);
      our_rise_kb = std::max(our_rise_kb, status_kb("VmHWM") - rss_start);
      if (!extracted) die("extract_zip failed: " + std::string(brenmar::extract_error_name(extracted.error().kind)));
      if (extracted->size() != kAddons) die("extract_zip found " + std::to_string(extracted->size()) + " folders");
      ours.push_back({took, flush(mine)});
    };
    auto run_theirs = [&] {
      fs::create_directory(tar);
      ::sync();
      const auto start = std::chrono::steady_clock::now();
      if (!run_bsdtar(archive, tar)) die("bsdtar failed");
      const double took = seconds_since(start);
      theirs.push_back({took, flush(tar)});
    };
    if (round % 2 == 0) {
      run_ours();
      run_theirs();
    } else {
      run_theirs();
      run_ours();
    }

    if (round == 0) {
      const ArchiveFacts a = count_tree(mine);
      const ArchiveFacts b = count_tree(tar);
      if (a.files != facts.files || a.bytes != facts.bytes || b.files != facts.files || b.bytes != facts.bytes) {
        die("the two extractions differ from the archive");
      }
    }
    discard(mine);
    discard(tar);
  }

  const std::uint64_t bomb_archive = fs::file_size(bomb);
  fs::remove_all(root);

  const auto totals = [](const std::vector<Timed>& runs) {
    std::vector<double> v;
    for (const Timed& t : runs) v.push_back(t.total());
    return v;
  };
  // The parts of the round of median total.
  const auto median_round = [&totals](const std::vector<Timed>& runs) {
    const double m = median(totals(runs));
    return *std::find_if(runs.begin(), runs.end(), [m](const Timed& t) { return t.total() == m; });
  };
  const double ratio = median(totals(ours)) / median(totals(theirs));
  const double our_rise = static_cast<double>(our_rise_kb) / 1024.0;
  const double bomb_rise = static_cast<double>(bomb_rise_kb) / 1024.0;
  std::printf("(a) archive of %.1f MiB: %d entries, %llu files, %.1f MiB unpacked; %d rounds\n",
              mib(static_cast<double>(archive_size)), static_cast<int>(brenmar::kArchiveEntryLimit),
              static_cast<unsigned long long>(facts.files), mib(static_cast<double>(facts.bytes)), kRounds);
  std::printf("  load average %s at the start\n", load_start.c_str());
  for (const auto& [name, runs] : {std::pair{"extract_zip", &ours}, std::pair{"bsdtar -xf ", &theirs}}) {
    const std::vector<double> all = totals(*runs);
    const Timed parts = median_round(*runs);
    std::printf("  %s then the flush: median %.3f s (extraction %.3f, flush %.3f), best %.3f s\n", name, median(all),
                parts.extract, parts.flush, *std::min_element(all.begin(), all.end()));
  }
  std::printf("  ratio of the medians: %.2f (goal: at most 1.50) %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
  std::printf("  peak memory above the start: %.1f MiB (goal: under 16) %s\n", our_rise,
              our_rise < 16.0 ? "met" : "MISSED");
  std::printf("  load average %s at the end\n", brenmar::bench::load_average().c_str());
  std::printf("(b) entry inflating to %.0f MiB, declared %.0f MiB, archive %.1f MiB\n",
              mib(static_cast<double>(kBombBytes)), mib(static_cast<double>(kBombDeclared)),
              mib(static_cast<double>(bomb_archive)));
  std::printf("  refused as SizeMismatch after %.3f s, %llu bytes written (the declared size: %llu)\n", bomb_took,
              static_cast<unsigned long long>(bomb_written), static_cast<unsigned long long>(kBombDeclared));
  std::printf("  peak memory above the start: %.1f MiB (goal: under 16) %s\n", bomb_rise,
              bomb_rise < 16.0 ? "met" : "MISSED");
  return 0;
}
