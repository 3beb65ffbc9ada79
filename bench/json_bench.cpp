// json_parse and the canonical writer against nlohmann-json on the same inputs: a
// 2 MiB pack-like document and a 32 MiB installed-record-like document. Each run also
// reports the peak heap bytes held while one document is parsed (counter peak_MiB).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

// Bytes asked for through the replaced operator new below and not yet deleted, and the highest
// value of that sum since a benchmark loop last reset it. Both are atomic because operator new may
// be called from any thread.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

// Each block gets a 16-byte header that holds its size, so that delete can subtract the same
// amount. A header of 16 bytes, not just sizeof(std::size_t), keeps the returned pointer on
// malloc's 16-byte alignment. The default array forms call these functions, so arrays are counted
// too.
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  // fetch_add returns the sum before the addition: with 100 bytes live and n = 24 it returns 100,
  // and live becomes 124.
  std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends when this thread has stored its value or
  // another has already stored one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The caller's pointer lies 16 bytes into the block; free needs the address malloc returned, and
  // the size is read there before the block goes.
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
// The size argument is ignored, since the header already has it.
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

std::string hex(std::mt19937_64& rng, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(digits[rng() % 16]);
  return s;
}

// A pack: add-on groups, profiles with long import strings, layouts.
std::string pack_document(std::size_t target) {
  // A fixed seed, so every run parses the same text.
  std::mt19937_64 rng(1);
  std::string s = "{\"addons\":[";
  for (int i = 0; i < 200; ++i) {
    if (i) s += ",";
    s += "{\"id\":\"addon" + std::to_string(i) + "\",\"title\":\"Add-on \\u00e9 " + std::to_string(i) +
         "\",\"folders\":[\"Folder" + std::to_string(i) + "\",\"Folder" + std::to_string(i) +
         "_Options\"],\"curseforge\":" + std::to_string(100000 + i) + ",\"required\":" + (i % 3 ? "true" : "false") +
         "}";
  }
  s += "],\"profiles\":[";
  // The size is tested before a profile is added, so the text can pass the target by about one
  // profile of some 4,000 characters. A target under 100 would wrap around in the subtraction.
  for (int i = 0; s.size() < target - 100; ++i) {
    if (i) s += ",";
    s += "{\"addon\":\"addon" + std::to_string(i % 200) + "\",\"name\":\"Profile " + std::to_string(i) +
         "\",\"resolution\":\"2560x1440\",\"scale\":0." + std::to_string(64 + i % 30) + ",\"import\":\"" +
         hex(rng, 4000) + "\"}";
  }
  s += "],\"format\":11,\"createdAt\":\"2026-12-15T10:00:00Z\"}";
  return s;
}

// An installed record: add-ons with their files, sizes and digests.
std::string installed_record(std::size_t target) {
  std::mt19937_64 rng(2);
  std::string s = "{\"version\":1,\"addons\":[";
  for (int i = 0;; ++i) {
    std::string a = "{\"key\":\"addon" + std::to_string(i) + "\",\"project\":" + std::to_string(200000 + i) +
                    ",\"file\":" + std::to_string(5000000 + i) +
                    ",\"installedAt\":\"2026-12-15T10:00:00Z\",\"sha256\":\"" + hex(rng, 64) +
                    "\",\"folders\":[{\"name\":\"Addon" + std::to_string(i) + "\",\"files\":[";
    for (int f = 0; f < 40; ++f) {
      if (f) a += ",";
      a += "{\"path\":\"Addon" + std::to_string(i) + "/Modules/File" + std::to_string(f) +
           ".lua\",\"size\":" + std::to_string(rng() % 100000) + ",\"sha256\":\"" + hex(rng, 64) + "\"}";
    }
    a += "]}]}";
    // The 3 covers the comma before this add-on and the closing "]}", so the finished text never
    // exceeds the target once the first add-on fits.
    if (s.size() + a.size() + 3 > target) break;
    if (i) s += ",";
    s += a;
  }
  s += "]}";
  return s;
}

// Built on the first call and kept, so a filtered run builds just the document it uses. The
// benchmarks call this before their loops, which keeps the building out of the timing.
const std::string& pack_text() {
  static const std::string text = pack_document(2 * 1024 * 1024 - 64);
  return text;
}
const std::string& record_text() {
  static const std::string text = installed_record(32 * 1024 * 1024 - 256);
  return text;
}

const std::string& input(int which) {
  return which == 0 ? pack_text() : record_text();
}

// The rate counts input bytes for the writers too, so that it compares with the parsers' rate. The
// peak is the one of the last iteration.
void report(benchmark::State& state, std::size_t bytes, std::size_t peak) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["input_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_Parse_Brenmar(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  std::size_t peak = 0;
  for (auto _ : state) {
    // What is live now, the input text included, is subtracted from the peak below. The value
    // parsed in the previous iteration is already destroyed here.
    std::size_t base = g_live.load();
    g_peak = base;
    auto v = brenmar::json_parse(text, 32 * 1024 * 1024, 32);
    if (!v) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
    peak = g_peak.load() - base;
  }
  report(state, text.size(), peak);
}

void BM_Parse_Nlohmann(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  std::size_t peak = 0;
  for (auto _ : state) {
    std::size_t base = g_live.load();
    g_peak = base;
    // Throws on malformed input, so there is no result to test.
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
    peak = g_peak.load() - base;
  }
  report(state, text.size(), peak);
}

void BM_Write_Brenmar(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  // Parsed before the loop, so the tree is part of the base and neither its time nor its bytes
  // count for the writer.
  auto v = brenmar::json_parse(text, 32 * 1024 * 1024, 32);
  std::size_t peak = 0;
  for (auto _ : state) {
    std::size_t base = g_live.load();
    g_peak = base;
    std::string out = brenmar::json_write(*v);
    benchmark::DoNotOptimize(out);
    // Read while the output string is still alive, so the figure includes it.
    peak = g_peak.load() - base;
  }
  report(state, text.size(), peak);
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  auto v = nlohmann::json::parse(text);
  std::size_t peak = 0;
  for (auto _ : state) {
    std::size_t base = g_live.load();
    g_peak = base;
    std::string out = v.dump();  // nlohmann's objects are already sorted by key
    benchmark::DoNotOptimize(out);
    peak = g_peak.load() - base;
  }
  report(state, text.size(), peak);
}

// Argument 0: the 2 MiB pack; 1: the 32 MiB installed record.
BENCHMARK(BM_Parse_Brenmar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Brenmar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
