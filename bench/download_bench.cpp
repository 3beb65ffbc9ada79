// A 100 MiB download from the local test service through the session's authorized
// download into a hashing sink (the CappedHashWriter every download goes through, over
// a sink that drops the bytes), beside curl fetching the same answer in the same run.
//
// Prints the throughput of both (median and best of the rounds), their ratio (goal: at
// least 0.8 of curl's) and how far the resident memory rose above the start (goal:
// under 16 MiB), read from /proc/self/status after the peak was reset.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "doubles/memory_token_store.h"
#include "hash/capped_hash_writer.h"
#include "http/http_agents.h"
#include "platform/token_store.h"
#include "session/session_store.h"
#include "testing/service_fixture.h"

extern char** environ;

namespace {

using namespace brenmar;

constexpr std::uint64_t kBytes = 100ull * 1024 * 1024;
constexpr int kRounds = 5;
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

double mib_per_s(double seconds) {
  return static_cast<double>(kBytes) / (1024.0 * 1024.0) / seconds;
}

// curl fetching the same answer into /dev/null; its own total time in seconds, or a
// negative value when it failed.
double curl_seconds(const brenmar::testing::TestServiceInfo& info) {
  const std::string url = info.api_base + std::string(kPath);
  const std::string auth = "Authorization: Bearer " + info.user_token;
  const std::string ca = info.ca_file.string();
  std::vector<std::string> args = {
      "curl",      "--silent",  "--show-error", "--http1.1",
      "--noproxy", "*",         "--cacert",     ca,
      "-H",        auth,        "-H",           "Accept: application/octet-stream, application/json",
      "-o",        "/dev/null", "-w",           "%{size_download} %{time_total}",
      url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while (rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  unsigned long long size = 0;
  double total = 0;
  if (std::sscanf(text.c_str(), "%llu %lf", &size, &total) != 2 || size != kBytes) return -1;
  return total;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string why;
  brenmar::testing::TestService::Options options;
  options.idle_timeout = std::chrono::seconds(120);
  auto service = brenmar::testing::TestService::start(options, &why);
  if (!service) {
    std::fprintf(stderr, "the test service did not start: %s\n", why.c_str());
    return 1;
  }
  const brenmar::testing::TestServiceInfo& info = service->info();
  service->set_control(R"({"rules":[{"path":"/v1/bench/blob","status":200,"bodySize":104857600,)"
                       R"("contentType":"application/octet-stream"}]})");

  const ServiceEnvironment environment{info.identity_base, info.client_id, info.api_base};
  HttpAgentsOptions agent_options;
  agent_options.ca_file = info.ca_file.string();
  SessionParts parts;
  parts.environment = environment;
  parts.transport = build_http_agents(environment, "BrenmarUI/0.1.0 (production)", agent_options);
  parts.token_store = std::make_unique<MemoryTokenStore>();
  parts.version = "0.1.0";
  SessionStore store(std::move(parts));
  {
    SessionStore::Lock held = store.lock();
    held.state().access_token = SecretText(info.user_token);
    held.state().account = AccountProfile{"bench", "Bench", std::nullopt, {Channel::Stable}, false};
    held.state().state = SignInState::Confirmed;
  }
  if (auto warm = store.service_get("/v1/me", 65'536); !warm || warm->status != 200) {
    std::fprintf(stderr, "the warm-up request failed\n");
    return 1;
  }

  reset_peak();
  const long rss_start = status_kb("VmRSS");
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < kRounds; ++round) {
    NullSink null;
    CappedHashWriter writer(null, kBytes);
    const auto start = std::chrono::steady_clock::now();
    auto answer = store.service_download(kPath, writer, kBytes);
    const double took = seconds_since(start);
    if (!answer || answer->status != 200 || writer.count() != kBytes) {
      std::fprintf(stderr, "the download failed: %s\n", answer ? "short" : std::string(answer.error().code()).c_str());
      return 1;
    }
    static_cast<void>(writer.digest());
    ours.push_back(took);
    const double curl = curl_seconds(info);
    if (curl <= 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    theirs.push_back(curl);
  }
  const long peak = status_kb("VmHWM");

  const double our_median = mib_per_s(median(ours));
  const double curl_median = mib_per_s(median(theirs));
  const double ratio = our_median / curl_median;
  const double rise_mib = static_cast<double>(peak - rss_start) / 1024.0;
  std::printf("100 MiB download, %d rounds, HTTPS over loopback from the test service\n", kRounds);
  std::printf("  session download into SHA-256: median %7.1f MiB/s, best %7.1f MiB/s\n", our_median,
              mib_per_s(*std::min_element(ours.begin(), ours.end())));
  std::printf("  curl to /dev/null:              median %7.1f MiB/s, best %7.1f MiB/s\n", curl_median,
              mib_per_s(*std::min_element(theirs.begin(), theirs.end())));
  std::printf("  ratio of the medians: %.2f (goal: at least 0.80) %s\n", ratio, ratio >= 0.8 ? "met" : "MISSED");
  std::printf("  resident memory: %.1f MiB at the start, peak %.1f MiB, rise %.1f MiB (goal: under 16) %s\n",
              static_cast<double>(rss_start) / 1024.0, static_cast<double>(peak) / 1024.0, rise_mib,
              rise_mib < 16.0 ? "met" : "MISSED");
  return 0;
}
