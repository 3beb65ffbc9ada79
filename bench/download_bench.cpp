// A 100 MiB download through the session's authorized download into a hashing sink
// (the CappedHashWriter every download goes through, over a sink that drops the bytes),
// beside curl fetching the same file in the same run.
//
// The file is served by nginx over HTTPS on 127.0.0.1 with the test service's
// certificate, started here with kWorkers workers, so that neither client waits for
// one worker's core: the Python test service spends a whole core near 230 MiB/s and
// would cap both clients there, so it only makes the certificate. The session keeps
// its connection from one download to the next, and so does curl: one curl process
// fetches every round's address over one connection (a round more first, which makes
// the connection and is not counted), half the session's rounds before it and half
// after. Prints for both the throughput (median and best of the rounds), the client's
// CPU seconds per download (user + system; curl's is its whole process's over its
// transfers), and two ratios: of the throughputs (goal: at least 0.8 of curl's), and
// of the session's CPU to curl's plus the SHA-256 that the session does and curl does
// not (OpenSSL's SHA-256 over the same bytes in memory, as the session hashes them from
// the socket, by this thread's CPU time; goal: at most 1.0); and how far the
// resident memory rose above the start (goal: under 16 MiB), read from
// /proc/self/status after the peak was reset.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_nginx.h"
#include "doubles/memory_token_store.h"
#include "hash/capped_hash_writer.h"
#include "http/http_agents.h"
#include "load_average.h"
#include "platform/token_store.h"
#include "session/session_store.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace brenmar;
namespace fs = std::filesystem;

constexpr std::uint64_t kBytes = 100ull * 1024 * 1024;
constexpr int kRounds = 8;
constexpr int kWorkers = 4;
constexpr std::string_view kPath = "/v1/bench/blob";

class NullSink final : public ByteSink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t>) override { return {}; }
};

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(std::string_view name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(std::string(name) + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Resets the peak resident size to the present one.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpu_seconds(const rusage& usage) {
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return cpu_seconds(usage);
}

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

double mib_per_s(double seconds) {
  return static_cast<double>(kBytes) / (1024.0 * 1024.0) / seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

// kBytes of pseudo-random bytes at `path`; gives them.
std::string write_blob(const fs::path& path) {
  std::string bytes(kBytes, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes.data() + i, &x, 8);
  }
  fs::create_directories(path.parent_path());
  brenmar::testing::write_file(path, bytes);
  return bytes;
}

struct Run {
  double seconds = 0;
  double cpu = 0;
};

// The child's CPU seconds and whether it exited 0.
std::optional<double> wait_cpu(pid_t pid) {
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return cpu_seconds(usage);
}

// One curl process fetching the file `count` times into /dev/null over one kept
// connection: each transfer's time by its own clock (the first, which makes the
// connection, left out), and its CPU time spread evenly over the transfers.
std::optional<std::vector<Run>> curl_runs(const std::string& url, const fs::path& ca, int count) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> args = {
      "curl", "--silent", "--show-error", "--http1.1", "--noproxy",
      "*",    "--cacert", ca.string(),    "-w",        "%{size_download} %{time_total}\\n"};
  for (int i = 0; i < count; ++i) args.insert(args.end(), {"-o", "/dev/null", url});
  const pid_t pid = bench::spawn_program(args, out[1]);
  ::close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while (pid > 0 && (n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  const auto cpu = wait_cpu(pid);
  if (!cpu) return std::nullopt;
  std::vector<Run> runs;
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    unsigned long long size = 0;
    double total = 0;
    int used = 0;
    if (std::sscanf(text.c_str() + at, "%llu %lf%n", &size, &total, &used) != 2 || size != kBytes) {
      return std::nullopt;
    }
    at += static_cast<std::size_t>(used);
    if (i > 0) runs.push_back({total, *cpu / count});
  }
  return runs;
}

// The CPU seconds of OpenSSL's SHA-256 over `bytes`, the median of `count` passes.
std::optional<double> sha256_cpu(const std::string& bytes, int count) {
  std::vector<double> passes;
  for (int i = 0; i < count; ++i) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const double start = thread_cpu_seconds();
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::nullopt;
    passes.push_back(thread_cpu_seconds() - start);
  }
  return median(passes);
}

std::optional<Run> session_run(SessionStore& store) {
  NullSink null;
  CappedHashWriter writer(null, kBytes);
  const double cpu_start = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto answer = store.service_download(kPath, writer, kBytes, {});
  const Run run{seconds_since(start), process_cpu_seconds() - cpu_start};
  if (!answer || answer->status != 200 || writer.count() != kBytes) return std::nullopt;
  static_cast<void>(writer.digest());
  return run;
}

}  // namespace

int main() {
  std::string why;
  auto service = brenmar::testing::TestService::start(&why);
  if (!service) die("the test service did not start: " + why);
  const fs::path ca = service->info().ca_file;
  brenmar::testing::TempDir folder;
  const fs::path blob = folder.path() / "www" / kPath.substr(1);
  // The SHA-256 yardstick first, so that the bytes are not held through the rounds.
  const auto sha256 = sha256_cpu(write_blob(blob), kRounds);
  if (!sha256) die("OpenSSL's SHA-256 failed");
  bench::NginxOptions options;
  options.workers = kWorkers;
  options.prefix = folder.path();
  options.tls_folder = ca.parent_path();
  options.server_lines = "    root " + (folder.path() / "www").string() + ";\n";
  auto started = bench::BenchNginx::start(options);
  if (!started) die(started.error());
  const bench::BenchNginx& nginx = **started;

  const ServiceEnvironment environment{"https://127.0.0.1:1", "bench", nginx.base()};
  HttpAgentsOptions agent_options;
  agent_options.ca_file = ca.string();
  SessionParts parts;
  parts.environment = environment;
  parts.transport = build_http_agents(environment, "BrenmarUI/0.1.0 (production)", agent_options);
  parts.token_store = std::make_unique<MemoryTokenStore>();
  parts.version = "0.1.0";
  SessionStore store(std::move(parts));
  {
    SessionStore::Lock held = store.lock();
    held.state().token = HeldToken(SecretText("bench-token"));
    held.state().account = AccountProfile{"bench", "Bench", std::nullopt, {Channel::Stable}, false};
    held.state().state = SignInState::Confirmed;
  }
  // One round untimed: the file is in the page cache and the session's connection made.
  if (!session_run(store)) die("the warm-up download failed");

  const std::string load_start = bench::load_average();
  reset_peak();
  const long rss_start = status_kb("VmRSS");
  std::vector<Run> ours;
  auto mine = [&] {
    auto run = session_run(store);
    if (!run) die("the download failed");
    ours.push_back(*run);
  };
  for (int round = 0; round < kRounds / 2; ++round) mine();
  const auto theirs = curl_runs(nginx.base() + std::string(kPath), ca, kRounds + 1);
  if (!theirs) die("curl failed (is it installed?)");
  for (int round = kRounds / 2; round < kRounds; ++round) mine();
  const long peak = status_kb("VmHWM");

  auto seconds = [](const std::vector<Run>& runs) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.seconds);
    return v;
  };
  auto cpu = [](const std::vector<Run>& runs) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.cpu);
    return v;
  };
  const double our_median = mib_per_s(median(seconds(ours)));
  const double curl_median = mib_per_s(median(seconds(*theirs)));
  const double ratio = our_median / curl_median;
  const double rise_mib = static_cast<double>(peak - rss_start) / 1024.0;
  const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  const double cpu_ratio = median(cpu(ours)) / (median(cpu(*theirs)) + *sha256);
  std::printf(
      "100 MiB download, %d rounds, HTTPS over loopback from nginx (%d workers), each client over a kept\n"
      "connection; load average %s at the start, %s at the end\n",
      kRounds, kWorkers, load_start.c_str(), bench::load_average().c_str());
  std::printf("  session download into SHA-256: median %7.1f MiB/s, best %7.1f MiB/s, CPU %.3f s\n", our_median,
              mib_per_s(fastest(seconds(ours))), median(cpu(ours)));
  std::printf("  curl to /dev/null:              median %7.1f MiB/s, best %7.1f MiB/s, CPU %.3f s\n", curl_median,
              mib_per_s(fastest(seconds(*theirs))), median(cpu(*theirs)));
  std::printf("  OpenSSL SHA-256 of the same bytes in memory:                          CPU %.3f s\n", *sha256);
  std::printf("  ratio of the medians: %.2f (goal: at least 0.80) %s\n", ratio, ratio >= 0.8 ? "met" : "MISSED");
  std::printf("  CPU against curl's plus the SHA-256: %.3f / (%.3f + %.3f) = %.2f (goal: at most 1.00) %s\n",
              median(cpu(ours)), median(cpu(*theirs)), *sha256, cpu_ratio, cpu_ratio <= 1.0 ? "met" : "MISSED");
  std::printf("  resident memory: %.1f MiB at the start, peak %.1f MiB, rise %.1f MiB (goal: under 16) %s\n",
              static_cast<double>(rss_start) / 1024.0, static_cast<double>(peak) / 1024.0, rise_mib,
              rise_mib < 16.0 ? "met" : "MISSED");
  return 0;
}
