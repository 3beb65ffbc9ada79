// parse_saved_variables over files of 1 to 8 MiB of each shape that could make a reader
// quadratic or memory-hungry: a creator file as the game writes it (profiles with
// export strings of kilobytes, nested option tables, "-- [n]" after array elements), a
// game-style file of many small profiles, one long string with escapes, one table of
// many keys, a long array, many 64-deep nestings and many comment lines. The fitted
// complexity of each family should come out as O(N).
//
// Each run also reports the heap held at its highest while one file is read and its
// result is alive (peak_MiB, and peak_x: that peak over the input size) and the
// number of allocations made per read (allocs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "savedvars/saved_variables.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_count{0};

}  // namespace

// Out of line, so that the compiler does not pair an inlined std::free with a
// std::string's own buffer.
[[gnu::noinline]] void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  g_count.fetch_add(1, std::memory_order_relaxed);
  std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Appends `chunk(i)` for i = 0, 1, ... while the file stays below `target` bytes, then
// closes it with `tail`.
template <typename Chunk>
std::string fill(std::string head, std::size_t target, const std::string& tail, Chunk chunk) {
  std::string s = std::move(head);
  for (std::size_t i = 0;; ++i) {
    std::string next = chunk(i);
    if (s.size() + next.size() + tail.size() > target) break;
    s += next;
  }
  return s + tail;
}

// A fixed pseudo-random sequence, so that every run reads the same bytes.
struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// An add-on export string of `size` bytes in the printable alphabet such strings use,
// with the odd escaped line break.
std::string export_string(Lcg& rng, std::size_t size) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789()";
  std::string s = "!WA:2!";
  while (s.size() < size) {
    const std::uint32_t r = rng.next();
    if (r % 997 == 0) {
      s += "\\n";
    } else {
      s += kAlphabet[r % 64];
    }
  }
  return s;
}

std::string creator_file(std::size_t target) {
  Lcg rng{7};
  std::string head =
      "\nBrenmarCreatorDB = {\n"
      "\t[\"capture\"] = {\n"
      "\t\t[\"version\"] = 5,\n"
      "\t\t[\"character\"] = \"Thalwen\",\n"
      "\t\t[\"realm\"] = \"Argent Dawn\",\n"
      "\t\t[\"at\"] = 1712345678,\n"
      "\t\t[\"profiles\"] = {\n";
  return fill(std::move(head), target, "\t\t},\n\t},\n}\n", [&rng](std::size_t i) {
    const std::string n = std::to_string(i);
    std::string p;
    p.append("\t\t\t[\"Addon").append(n).append("\"] = {\n");
    for (const char* resolution : {"1440p", "1080p"}) {
      p.append("\t\t\t\t[\"").append(resolution).append("\"] = {\n");
      p.append("\t\t\t\t\t[\"name\"] = \"Brenmar ").append(resolution).append("\",\n");
      p.append("\t\t\t\t\t[\"addonVersion\"] = \"v11.0.").append(n).append("\",\n");
      p.append("\t\t\t\t\t[\"import\"] = \"").append(export_string(rng, 2048 + rng.next() % 6144)).append("\",\n");
      p.append("\t\t\t\t\t[\"options\"] = {\n");
      p.append("\t\t\t\t\t\t[\"scale\"] = 0.6399999856948853,\n");
      p.append("\t\t\t\t\t\t[\"locked\"] = true,\n");
      p.append("\t\t\t\t\t\t[\"position\"] = {\n");
      p.append("\t\t\t\t\t\t\t\"CENTER\", -- [1]\n\t\t\t\t\t\t\t\"UIParent\", -- [2]\n");
      p.append("\t\t\t\t\t\t\t-312.5, -- [3]\n\t\t\t\t\t\t\t").append(n).append(", -- [4]\n");
      p.append("\t\t\t\t\t\t},\n");
      p.append("\t\t\t\t\t\t[\"colors\"] = {\n");
      p.append("\t\t\t\t\t\t\t[\"border\"] = {\n");
      p.append("\t\t\t\t\t\t\t\t0.1, -- [1]\n\t\t\t\t\t\t\t\t0.2, -- [2]\n\t\t\t\t\t\t\t\t0.3, -- [3]\n");
      p.append("\t\t\t\t\t\t\t\t1, -- [4]\n");
      p.append("\t\t\t\t\t\t\t},\n");
      p.append("\t\t\t\t\t\t},\n");
      p.append("\t\t\t\t\t},\n");
      p.append("\t\t\t\t},\n");
    }
    p.append("\t\t\t},\n");
    return p;
  });
}

std::string game_file(std::size_t target) {
  return fill("BrenmarCreatorDB = {\n\t[\"profiles\"] = {\n", target, "\t},\n}\n", [](std::size_t i) {
    const std::string n = std::to_string(i);
    std::string p;
    p.append("\t\t[\"Addon").append(n).append("\"] = {\n\t\t\t[\"name\"] = \"Profile ").append(n);
    p.append("\",\n\t\t\t[\"import\"] = \"!WA:2!TQv\\\"3\\195\\169x").append(n);
    p.append("\",\n\t\t\t[\"scale\"] = 0.64").append(n);
    p.append(",\n\t\t\t[\"list\"] = {\n\t\t\t\t")
        .append(n)
        .append(", -- [1]\n\t\t\t\ttrue, -- [2]\n\t\t\t},\n\t\t},\n");
    return p;
  });
}

std::string long_string(std::size_t target) {
  return fill("a = \"", target, "\"\n", [](std::size_t i) { return i % 16 == 0 ? std::string("\\n\\065") : "xyzw"; });
}

std::string many_keys(std::size_t target) {
  return fill("a = {\n", target, "}\n",
              [](std::size_t i) { return std::string("k").append(std::to_string(i)).append(" = 1,\n"); });
}

std::string long_array(std::size_t target) {
  return fill("a = {", target, "}\n", [](std::size_t) { return std::string("1,"); });
}

std::string deep_tables(std::size_t target) {
  const std::string deep = std::string(63, '{') + std::string(63, '}') + ",";
  return fill("a = {", target, "}\n", [&](std::size_t) { return deep; });
}

std::string comment_lines(std::size_t target) {
  return fill("a = {\n", target, "}\n", [](std::size_t) { return std::string("-- [n] a comment line\n"); });
}

template <std::string (*Make)(std::size_t)>
void BM_Read(benchmark::State& state) {
  const std::string file = Make(static_cast<std::size_t>(state.range(0)) * kMiB);
  if (file.size() > brenmar::kSavedVariablesMaxBytes) std::abort();
  std::size_t peak = 0, count = 0;
  for (auto _ : state) {
    const std::size_t base = g_live.load();
    const std::size_t count_before = g_count.load();
    g_peak = base;
    auto read = brenmar::parse_saved_variables(file);
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
    peak = g_peak.load() - base;
    count = g_count.load() - count_before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
  state.SetComplexityN(static_cast<std::int64_t>(file.size()));
  state.counters["peak_MiB"] = static_cast<double>(peak) / static_cast<double>(kMiB);
  state.counters["peak_x"] = static_cast<double>(peak) / static_cast<double>(file.size());
  state.counters["allocs"] = static_cast<double>(count);
}

#define SAVEDVARS_BENCH(make) \
  BENCHMARK(BM_Read<make>)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

SAVEDVARS_BENCH(creator_file);
SAVEDVARS_BENCH(game_file);
SAVEDVARS_BENCH(long_string);
SAVEDVARS_BENCH(many_keys);
SAVEDVARS_BENCH(long_array);
SAVEDVARS_BENCH(deep_tables);
SAVEDVARS_BENCH(comment_lines);

}  // namespace

BENCHMARK_MAIN();
