// parse_saved_variables over files of 1 to 8 MiB of each shape that could make a reader
// quadratic: a game-style file, one long string with escapes, one table of many keys,
// a long array, many 64-deep nestings and many comment lines. The fitted complexity of
// each family should come out as O(N).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "savedvars/saved_variables.h"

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

std::string game_file(std::size_t target) {
  return fill("BrenmarCreatorDB = {\n\t[\"profiles\"] = {\n", target, "\t},\n}\n", [](std::size_t i) {
    const std::string n = std::to_string(i);
    std::string p;
    p.append("\t\t[\"Addon").append(n).append("\"] = {\n\t\t\t[\"name\"] = \"Profile ").append(n);
    p.append("\",\n\t\t\t[\"import\"] = \"!WA:2!TQv\\\"3\\195\\169x").append(n);
    p.append("\",\n\t\t\t[\"scale\"] = 0.64").append(n);
    p.append(",\n\t\t\t[\"list\"] = {\n\t\t\t\t").append(n).append(", -- [1]\n\t\t\t\ttrue, -- [2]\n\t\t\t},\n\t\t},\n");
    return p;
  });
}

std::string long_string(std::size_t target) {
  return fill("a = \"", target, "\"\n", [](std::size_t i) { return i % 16 == 0 ? std::string("\\n\\065") : "xyzw"; });
}

std::string many_keys(std::size_t target) {
  return fill("a = {\n", target, "}\n", [](std::size_t i) { return std::string("k").append(std::to_string(i)).append(" = 1,\n"); });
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
  for (auto _ : state) {
    auto read = brenmar::parse_saved_variables(file);
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
  state.SetComplexityN(static_cast<std::int64_t>(file.size()));
}

#define SAVEDVARS_BENCH(make) \
  BENCHMARK(BM_Read<make>)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

SAVEDVARS_BENCH(game_file);
SAVEDVARS_BENCH(long_string);
SAVEDVARS_BENCH(many_keys);
SAVEDVARS_BENCH(long_array);
SAVEDVARS_BENCH(deep_tables);
SAVEDVARS_BENCH(comment_lines);

}  // namespace

BENCHMARK_MAIN();
