// A whole-pack install of 40 add-ons (about 200 MiB of archives) through the install
// run, beside the same work done by curl, sha256sum, bsdtar and mv, in one run.
//
// The plan, the add-on line and the CurseForge answers come from the local test
// service; the archives come from an nginx started here in a temporary prefix (it also
// passes every other request on to the service), so that the server is not what is
// measured. Each round installs into an empty game folder. The run's time is split
// by its file operations into download (to the first file of the extraction), extract
// (to the last), verify (the folders' fingerprints, to the first move) and move (the
// moves into AddOns and the record). The baseline downloads each archive with curl,
// checks it with sha256sum, extracts it with bsdtar and moves its folder with mv.
//
// Prints the medians of both and their ratio (goal: the run within 1.2 times the
// baseline).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "addons/installed_record.h"
#include "bench_nginx.h"
#include "doubles/faulty_file_ops.h"
#include "install/e2e/e2e_core.h"
#include "install/forwarding_ops.h"
#include "install/install_run.h"
#include "pack_fixture.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace brenmar;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
namespace bt = brenmar::testing;

// 4 x 1.25 MiB = 5 MiB an add-on.
constexpr bench::PackShape kShape{40, 4, 1'310'720};
constexpr int kRounds = 3;

double seconds(Steady::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `args` with its output to /dev/null; its exit status, or -1.
int run(std::vector<std::string> args) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = bench::spawn_program(std::move(args), null);
  if (null >= 0) ::close(null);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The phases of the run, told apart by its file operations.
struct PhaseClock {
  fs::path downloads;
  fs::path staging;
  enum class Phase { Idle, Download, Extract, Move } phase = Phase::Idle;
  Steady::time_point since{};
  Steady::time_point last_extract{};
  double download = 0, extract = 0, verify = 0, move = 0;

  void close_phase(Steady::time_point now) {
    if (phase == Phase::Download) download += seconds(now - since);
    if (phase == Phase::Move) move += seconds(now - since);
  }
  void on(FileOp op, const fs::path& path) {
    const Steady::time_point now = Steady::now();
    const std::string text = path.string();
    if (op == FileOp::CreateFile && path.parent_path() == downloads) {
      close_phase(now);
      phase = Phase::Download;
      since = now;
    } else if (text.starts_with(staging.string()) && op != FileOp::Rename && phase != Phase::Move) {
      if (phase == Phase::Download) {
        close_phase(now);
        phase = Phase::Extract;
        since = now;
      }
      last_extract = now;
    } else if (op == FileOp::Rename && phase == Phase::Extract) {
      extract += seconds(last_extract - since);
      verify += seconds(now - last_extract);
      phase = Phase::Move;
      since = now;
    }
  }
};

}  // namespace

int main() {
  std::string why;
  bt::TestService::Options options;
  options.idle_timeout = std::chrono::seconds(300);
  auto service = bt::TestService::start(options, &why);
  if (!service) {
    std::fprintf(stderr, "the test service did not start: %s\n", why.c_str());
    return 1;
  }
  const bt::TestServiceInfo& info = service->info();
  bt::TempDir dir;
  const fs::path prefix = dir.path() / "nginx";
  const std::vector<bench::BenchAddon> addons = bench::make_bench_addons(prefix, kShape);
  std::uint64_t total = 0;
  for (const bench::BenchAddon& a : addons) total += a.size;
  service->set_control(bench::pack_control(addons));
  const fs::path state_dir = info.ca_file.parent_path();
  // The archives from disk, everything else from the service.
  bench::NginxOptions nginx_options;
  nginx_options.prefix = prefix;
  nginx_options.tls_folder = state_dir;
  nginx_options.workers = 2;
  nginx_options.server_lines = bench::pack_server_lines(prefix, info.api_port);
  auto started = bench::BenchNginx::start(nginx_options);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  const bench::BenchNginx& nginx = **started;
  const std::string curl_ca = info.ca_file.string();

  const fs::path game = dir.path() / "game";
  const fs::path app_data = dir.path() / "appdata";
  std::vector<double> ours, theirs, ours_download, ours_extract, ours_verify, ours_move;
  std::vector<double> curl_s, sha_s, tar_s, mv_s;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(game);
    fs::remove_all(app_data);
    bt::write_file(game / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
    fs::create_directories(game / "Interface" / "AddOns");
    fs::create_directories(app_data);
    SystemFileOps system;
    FaultyFileOps ops(system);
    PhaseClock phases{app_data / "staging", game / ".brenmar-ui" / "staging"};
    ops.before_each([&](FileOp op, const fs::path& path) { phases.on(op, path); });
    bt::E2eSetup setup{info.identity_base, nginx.base(),    info.client_id, info.ca_file,
                       info.trust_keys,    info.user_token, app_data,       game};
    CoreHandle core = bt::build_e2e_core(setup, std::make_unique<bt::ForwardingOps>(ops));
    if (core == nullptr) return 1;
    const Steady::time_point start = Steady::now();
    const auto view = install_all_addons(*core);
    const Steady::time_point end = Steady::now();
    phases.close_phase(end);
    if (!view.has_value() || read_installed_record(game).size() != addons.size()) {
      std::fprintf(stderr, "the install run failed: %s\n",
                   view.has_value() ? "not every add-on" : std::string(view.error().code()).c_str());
      return 1;
    }
    ours.push_back(seconds(end - start));
    ours_download.push_back(phases.download);
    ours_extract.push_back(phases.extract);
    ours_verify.push_back(phases.verify);
    ours_move.push_back(phases.move);

    // The same work by the tools, into a second AddOns.
    const fs::path tools = dir.path() / "tools";
    fs::remove_all(tools);
    fs::create_directories(tools / "AddOns");
    double c = 0, s = 0, t = 0, m = 0;
    for (const bench::BenchAddon& a : addons) {
      const std::string zip = (tools / (a.folder + ".zip")).string();
      const fs::path out = tools / ("x" + a.folder);
      fs::create_directories(out);
      const std::string url =
          nginx.base() + "/v1/curseforge/files/" + std::to_string(a.project) + "/" + std::to_string(a.file);
      auto t0 = Steady::now();
      const bool ok = run({"curl", "-sf", "--http1.1", "--cacert", curl_ca, "-o", zip, url}) == 0;
      auto t1 = Steady::now();
      const bool hashed = run({"sha256sum", zip}) == 0;
      auto t2 = Steady::now();
      const bool extracted = run({"bsdtar", "-xf", zip, "-C", out.string()}) == 0;
      auto t3 = Steady::now();
      const bool moved = run({"mv", (out / a.folder).string(), (tools / "AddOns" / a.folder).string()}) == 0;
      auto t4 = Steady::now();
      if (!ok || !hashed || !extracted || !moved) {
        std::fprintf(stderr, "the baseline failed for %s\n", a.folder.c_str());
        return 1;
      }
      c += seconds(t1 - t0);
      s += seconds(t2 - t1);
      t += seconds(t3 - t2);
      m += seconds(t4 - t3);
    }
    curl_s.push_back(c);
    sha_s.push_back(s);
    tar_s.push_back(t);
    mv_s.push_back(m);
    theirs.push_back(c + s + t + m);
  }

  const double ratio = median(ours) / median(theirs);
  std::printf("whole-pack install of %d add-ons, %.1f MiB of archives, %d rounds (medians)\n", kShape.addons,
              static_cast<double>(total) / 1048576.0, kRounds);
  std::printf("  install run: %6.2f s  (download %.2f, extract %.2f, verify %.2f, move and record %.2f)\n",
              median(ours), median(ours_download), median(ours_extract), median(ours_verify), median(ours_move));
  std::printf("  curl + sha256sum + bsdtar + mv: %6.2f s  (curl %.2f, sha256sum %.2f, bsdtar %.2f, mv %.2f)\n",
              median(theirs), median(curl_s), median(sha_s), median(tar_s), median(mv_s));
  std::printf("  ratio: %.2f (goal: at most 1.20) %s\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
  return 0;
}
