// Whole-pack installs of 10, 40 and 160 real-like add-ons (pack_fixture.h: about 4.8
// MiB of archive an add-on, of deflated Lua, XML and texture-like files, which the TOCs
// list) through the install run, beside the same work done by the tools a user would
// reach for and by those tools' engines, in one run:
//   - the tools one after the other, each used well: one curl for every address over
//     one kept connection, one `openssl dgst -sha256` over the archives, a bsdtar for
//     each archive and one mv of every folder into AddOns;
//   - each add-on's steps (curl, openssl, bsdtar, mv) as one job, 6 jobs at a time
//     (`xargs -P6`), each curl with a connection of its own;
//   - the floor (whole_pack_floor.cpp): libcurl, OpenSSL's SHA-256 and libarchive in
//     the run's shape, six downloads over kept connections hashing as the archive
//     arrives and six extractions, each followed by the flush of every staged file and
//     folder that the run does too, and the move. The tools' rows flush nothing.
// The sizes are the arguments (10 40 160 when there are none): an update of a few
// add-ons is the common case, where the run's fixed start (the plan's fetch and check,
// the maker's add-ons, the CurseForge answers) weighs most.
//
// The plan, the add-on line and the CurseForge answers come from the local test
// service; the archives come from an nginx started here in a temporary prefix (it also
// passes every other request on to the service), so that the server is not what is
// measured. Each round installs into an empty game folder and the others into empty
// folders of their own; which row goes first turns from round to round. The run's time
// is split by its file operations into download (to the first file of the extraction),
// extract (to the last), verify (the folders' fingerprints, to the first move) and move
// (the moves into AddOns and the record), a split that means something only while the
// run does one add-on after another; the writer's share is the time from each group
// commit's intent to its removal (the moves, the flush of AddOns and the record).
//
// Prints, for each size, the medians of wall time and of CPU seconds (user and system
// of the whole process tree: the run's own process, the tools' and the floor's
// children), the ratios (goals: the run within 1.0 times the floor and within 1.0
// times the tools 6 at a time) and, for each add-on, when the first byte of its
// download arrived: for the run counted from the moment its plan was verified (its
// first look for the kept setup text, which follows the check), since nothing may be
// downloaded before, and for the sequential curl from its start (goal: no later than
// curl's). Curl's times come from its own clock (-w), each transfer starting where the
// one before it ended; the time curl takes to start is left out, in its favour.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "addons/installed_record.h"
#include "addons/pack_lua_before.h"
#include "bench_nginx.h"
#include "doubles/faulty_file_ops.h"
#include "files/forwarding_file_ops.h"
#include "install/e2e/e2e_core.h"
#include "install/forwarding_ops.h"
#include "install/install_run.h"
#include "load_average.h"
#include "pack_fixture.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace brenmar;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
namespace bt = brenmar::testing;

// 38 Lua files of 200 KiB on average, their embeds and frames XML, and 6 textures of
// 512 KiB: about 4.8 MiB of archive an add-on, 11 MiB unpacked. The add-ons of the
// largest size are made; a smaller size installs the first of them.
constexpr bench::PackShape kShape{0, 40, 200 * 1024, 6, 512 * 1024};
constexpr int kSizes[] = {10, 40, 160};
constexpr int kRounds = 3;
constexpr int kJobs = 6;

double seconds(Steady::duration d) {
  return std::chrono::duration<double>(d).count();
}

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// Wall and CPU seconds of a stretch of work.
struct Cost {
  double wall = 0, cpu = 0;
};

// Measures from its making: of this process (the run) or of its waited-for children
// and their descendants (the tools).
class CostClock {
 public:
  explicit CostClock(int who) : who_(who), start_(Steady::now()), cpu_(cpu_seconds(who)) {}
  Cost now() const { return {seconds(Steady::now() - start_), cpu_seconds(who_) - cpu_}; }

 private:
  int who_;
  Steady::time_point start_;
  double cpu_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `args` with its output to `output` (/dev/null when empty); whether it exited 0.
bool run(std::vector<std::string> args, const fs::path& output = {}) {
  const int out = output.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = bench::spawn_program(std::move(args), out);
  if (out >= 0) ::close(out);
  if (pid < 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folders in `folder`.
std::size_t folders_in(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_directory() ? 1 : 0;
  return n;
}

// The phases of the run, told apart by its file operations.
struct PhaseClock {
  PhaseClock(fs::path downloads_folder, fs::path staging_folder)
      : downloads(std::move(downloads_folder)), staging(std::move(staging_folder)) {}

  fs::path downloads;
  fs::path staging;
  enum class Phase { Idle, Download, Extract, Move } phase = Phase::Idle;
  Steady::time_point since{};
  Steady::time_point last_extract{};
  double download = 0, extract = 0, verify = 0, move = 0;
  // The writer's commits: from each group's intent made to its removal.
  std::optional<Steady::time_point> commit_start;
  double writer = 0;
  int groups = 0;
  std::mutex mutex;

  void close_phase(Steady::time_point now) {
    if (phase == Phase::Download) download += seconds(now - since);
    if (phase == Phase::Move) move += seconds(now - since);
  }
  void on(FileOp op, const fs::path& path) {
    const Steady::time_point now = Steady::now();
    const std::string text = path.string();
    std::lock_guard lock(mutex);
    const std::string name = path.filename().string();
    if (name.starts_with("installing-group-")) {
      if (op == FileOp::CreateFile && !commit_start) {
        commit_start = now;
        ++groups;
      } else if (op == FileOp::RemoveFile && commit_start) {
        writer += seconds(now - *commit_start);
        commit_start.reset();
      }
    }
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

// Forwards to `to`, noting when the first byte reached each file made in `folder`
// (by file name).
class FirstByteOps final : public ForwardingFileOps {
 public:
  FirstByteOps(FileOps& to, fs::path folder) : ForwardingFileOps(to), folder_(std::move(folder)) {}

  std::map<std::string, Steady::time_point> first_bytes() const {
    std::lock_guard lock(mutex_);
    return first_;
  }
  // When the run first looked for its kept setup text, right after the plan check.
  std::optional<Steady::time_point> plan_verified() const {
    std::lock_guard lock(mutex_);
    return plan_verified_;
  }

  std::expected<UniqueFd, int> create_file(const fs::path& p, CreateMode m) override {
    auto fd = inner().create_file(p, m);
    if (fd && p.parent_path() == folder_) {
      std::lock_guard lock(mutex_);
      open_[fd->get()] = p.filename().string();
    }
    return fd;
  }
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> b) override {
    {
      std::lock_guard lock(mutex_);
      if (auto it = open_.find(fd); it != open_.end()) {
        first_.emplace(it->second, Steady::now());
        open_.erase(it);
      }
    }
    return inner().write(fd, b);
  }
  std::expected<void, int> close_file(UniqueFd fd) override {
    {
      std::lock_guard lock(mutex_);
      open_.erase(fd.get());
    }
    return inner().close_file(std::move(fd));
  }
  std::expected<std::string, int> read_file(const fs::path& p, std::uint64_t cap) override {
    if (p.filename() == kPackLuaBeforeName) {
      std::lock_guard lock(mutex_);
      if (!plan_verified_) plan_verified_ = Steady::now();
    }
    return inner().read_file(p, cap);
  }

 private:
  fs::path folder_;
  mutable std::mutex mutex_;
  std::map<int, std::string> open_;
  std::map<std::string, Steady::time_point> first_;
  std::optional<Steady::time_point> plan_verified_;
};

struct RunTimes {
  Cost total;
  double download = 0, extract = 0, verify = 0, move = 0;
  double writer = 0;  // in the group commits
  int groups = 0;
  std::vector<std::optional<double>> first_byte;  // per add-on, from the plan's check
};

// The install run into an empty game folder.
std::optional<RunTimes> time_install_run(const bt::TestServiceInfo& info, const bench::BenchNginx& nginx,
                                         const fs::path& dir, const std::vector<bench::BenchAddon>& addons) {
  const fs::path game = dir / "game";
  const fs::path app_data = dir / "appdata";
  fs::remove_all(game);
  fs::remove_all(app_data);
  bt::write_file(game / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
  fs::create_directories(game / "Interface" / "AddOns");
  fs::create_directories(app_data);
  SystemFileOps system;
  FaultyFileOps phased(system);
  PhaseClock phases(app_data / "staging", game / ".brenmar-ui" / "staging");
  phased.before_each([&](FileOp op, const fs::path& path) { phases.on(op, path); });
  FirstByteOps ops(phased, app_data / "staging");
  bt::E2eSetup setup{info.identity_base, nginx.base(),    info.client_id, info.ca_file,
                     info.trust_keys,    info.user_token, app_data,       game};
  CoreHandle core = bt::build_e2e_core(setup, std::make_unique<bt::ForwardingOps>(ops));
  if (core == nullptr) return std::nullopt;
  const CostClock clock(RUSAGE_SELF);
  const Steady::time_point start = Steady::now();
  const auto view = install_all_addons(*core);
  const Cost cost = clock.now();
  const Steady::time_point end = Steady::now();
  phases.close_phase(end);
  if (!view.has_value() || read_installed_record(game).size() != addons.size()) {
    std::fprintf(stderr, "the install run failed: %s\n",
                 view.has_value() ? "not every add-on" : std::string(view.error().code()).c_str());
    return std::nullopt;
  }
  RunTimes times{cost, phases.download, phases.extract, phases.verify, phases.move, phases.writer, phases.groups, {}};
  const auto first = ops.first_bytes();
  const Steady::time_point verified = ops.plan_verified().value_or(start);
  for (const bench::BenchAddon& a : addons) {
    // The download is named after the project and the file.
    const std::string prefix = std::to_string(a.project) + "-" + std::to_string(a.file);
    const auto found =
        std::find_if(first.begin(), first.end(), [&](const auto& f) { return f.first.starts_with(prefix); });
    times.first_byte.push_back(found == first.end() ? std::nullopt
                                                    : std::optional<double>(seconds(found->second - verified)));
  }
  return times;
}

struct ToolTimes {
  Cost total;
  double curl = 0, openssl = 0, bsdtar = 0, mv = 0;
  std::vector<std::optional<double>> first_byte;  // per add-on, by curl's clock
};

// Fresh download, staging and AddOns folders for one set of tools.
void fresh_tool_folders(const fs::path& root) {
  fs::remove_all(root);
  for (const char* name : {"downloads", "staging", "AddOns"}) fs::create_directories(root / name);
}

// The tools one after the other.
std::optional<ToolTimes> time_tools_in_turn(const fs::path& root, const std::string& base, const std::string& ca,
                                            const std::vector<bench::BenchAddon>& addons) {
  fresh_tool_folders(root);
  std::vector<std::string> curl{"curl",     "-sf", "--fail-early", "--http1.1",
                                "--cacert", ca,    "-w",           "%{time_starttransfer} %{time_total}\\n"};
  std::vector<std::string> openssl{"openssl", "dgst", "-sha256"};
  std::vector<std::string> mv{"mv", "-t", (root / "AddOns").string()};
  std::vector<std::string> zips;
  for (const bench::BenchAddon& a : addons) {
    const std::string zip = (root / "downloads" / (a.folder + ".zip")).string();
    zips.push_back(zip);
    curl.insert(curl.end(), {"-o", zip, base + bench::archive_address(a)});
    openssl.push_back(zip);
    mv.push_back((root / "staging" / a.folder).string());
  }
  const fs::path curl_times = root / "curl-times";
  ToolTimes times;
  const CostClock clock(RUSAGE_CHILDREN);
  const auto t0 = Steady::now();
  const bool fetched = run(curl, curl_times);
  const auto t1 = Steady::now();
  const bool hashed = run(openssl);
  const auto t2 = Steady::now();
  bool extracted = true;
  for (const std::string& zip : zips) {
    extracted = extracted && run({"bsdtar", "-xf", zip, "-C", (root / "staging").string()});
  }
  const auto t3 = Steady::now();
  const bool moved = run(mv);
  const auto t4 = Steady::now();
  if (!fetched || !hashed || !extracted || !moved || folders_in(root / "AddOns") != addons.size()) {
    std::fprintf(stderr, "the tools one after the other failed\n");
    return std::nullopt;
  }
  times = {clock.now(), seconds(t1 - t0), seconds(t2 - t1), seconds(t3 - t2), seconds(t4 - t3), {}};
  std::ifstream in(curl_times);
  double ended = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    double first = 0, total = 0;
    if (!(fields >> first >> total)) break;
    times.first_byte.push_back(ended + first);
    ended += total;
  }
  times.first_byte.resize(addons.size());
  return times;
}

// The list of "<folder> <address>" lines of the add-ons, in `root`.
fs::path write_jobs(const fs::path& root, const std::string& base, const std::vector<bench::BenchAddon>& addons) {
  const fs::path jobs = root / "jobs";
  std::ofstream list(jobs);
  for (const bench::BenchAddon& a : addons) list << a.folder << ' ' << base << bench::archive_address(a) << '\n';
  return jobs;
}

// Each add-on's steps as one job, kJobs jobs at a time.
std::optional<Cost> time_tools_in_parallel(const fs::path& root, const std::string& base, const std::string& ca,
                                           const std::vector<bench::BenchAddon>& addons) {
  fresh_tool_folders(root);
  const fs::path jobs = write_jobs(root, base, addons);
  const std::string d = (root / "downloads").string(), s = (root / "staging").string(), a = (root / "AddOns").string();
  const std::string job = "curl -sf --http1.1 --cacert '" + ca + "' -o '" + d +
                          "'/\"$1\".zip \"$2\" && openssl dgst -sha256 '" + d +
                          "'/\"$1\".zip > /dev/null && bsdtar -xf '" + d + "'/\"$1\".zip -C '" + s + "' && mv '" + s +
                          "'/\"$1\" '" + a + "'/";
  const CostClock clock(RUSAGE_CHILDREN);
  const bool ok = run({"xargs", "-P", std::to_string(kJobs), "-L", "1", "-a", jobs.string(), "sh", "-c", job, "sh"});
  const Cost cost = clock.now();
  if (!ok || folders_in(root / "AddOns") != addons.size()) {
    std::fprintf(stderr, "the tools %d at a time failed\n", kJobs);
    return std::nullopt;
  }
  return cost;
}

// The floor: the tools' engines in the run's shape.
std::optional<Cost> time_floor(const fs::path& root, const std::string& base, const std::string& ca,
                               const std::vector<bench::BenchAddon>& addons) {
  fresh_tool_folders(root);
  const fs::path jobs = write_jobs(root, base, addons);
  const CostClock clock(RUSAGE_CHILDREN);
  const bool ok = run({BRENMAR_PACK_FLOOR, ca, jobs.string(), (root / "downloads").string(),
                       (root / "staging").string(), (root / "AddOns").string()});
  const Cost cost = clock.now();
  if (!ok || folders_in(root / "AddOns") != addons.size()) {
    std::fprintf(stderr, "the floor failed\n");
    return std::nullopt;
  }
  return cost;
}

struct Medians {
  double wall = 0, cpu = 0;
};

Medians medians(const std::vector<Cost>& costs) {
  std::vector<double> wall, cpu;
  for (const Cost& c : costs) wall.push_back(c.wall), cpu.push_back(c.cpu);
  return {median(wall), median(cpu)};
}

// Every row over the first `count` add-ons, kRounds rounds; false when a row failed.
bool measure_size(const bt::TestService& service, const bench::BenchNginx& nginx, const fs::path& dir,
                  const std::vector<bench::BenchAddon>& all, int count) {
  const bt::TestServiceInfo& info = service.info();
  const std::vector<bench::BenchAddon> addons(all.begin(), all.begin() + count);
  std::uint64_t archives = 0, unpacked = 0;
  for (const bench::BenchAddon& a : addons) archives += a.size, unpacked += a.unpacked;
  service.set_control(bench::pack_control(addons));
  const std::string ca = info.ca_file.string();

  const std::string load_start = bench::load_average();
  std::vector<Cost> ours, in_turn, parallel, floor;
  std::vector<double> download, extract, verify, move, curl, openssl, bsdtar, mv, writer, groups;
  std::vector<std::vector<double>> our_first(addons.size()), curl_first(addons.size());
  for (int round = 0; round < kRounds; ++round) {
    std::optional<RunTimes> run_times;
    std::optional<ToolTimes> tool_times;
    std::optional<Cost> parallel_cost, floor_cost;
    for (int row = 0; row < 4; ++row) {
      switch ((row + round) % 4) {
        case 0:
          run_times = time_install_run(info, nginx, dir, addons);
          if (!run_times) return false;
          break;
        case 1:
          tool_times = time_tools_in_turn(dir / "in-turn", nginx.base(), ca, addons);
          if (!tool_times) return false;
          break;
        case 2:
          parallel_cost = time_tools_in_parallel(dir / "parallel", nginx.base(), ca, addons);
          if (!parallel_cost) return false;
          break;
        default:
          floor_cost = time_floor(dir / "floor", nginx.base(), ca, addons);
          if (!floor_cost) return false;
      }
    }
    ours.push_back(run_times->total);
    download.push_back(run_times->download);
    extract.push_back(run_times->extract);
    verify.push_back(run_times->verify);
    move.push_back(run_times->move);
    writer.push_back(run_times->writer);
    groups.push_back(run_times->groups);
    in_turn.push_back(tool_times->total);
    curl.push_back(tool_times->curl);
    openssl.push_back(tool_times->openssl);
    bsdtar.push_back(tool_times->bsdtar);
    mv.push_back(tool_times->mv);
    parallel.push_back(*parallel_cost);
    floor.push_back(*floor_cost);
    for (std::size_t i = 0; i < addons.size(); ++i) {
      if (run_times->first_byte[i]) our_first[i].push_back(*run_times->first_byte[i]);
      if (tool_times->first_byte[i]) curl_first[i].push_back(*tool_times->first_byte[i]);
    }
  }
  const std::string load_end = bench::load_average();

  const Medians run = medians(ours), turn = medians(in_turn), six = medians(parallel), base = medians(floor);
  const double to_floor = run.wall / base.wall;
  const double to_parallel = run.wall / six.wall;
  std::printf(
      "\nwhole-pack install of %d add-ons: %.1f MiB of archives, %.1f MiB unpacked (%.2f times), %d rounds (medians);\n"
      "load average %s at the start, %s at the end\n",
      count, static_cast<double>(archives) / 1048576.0, static_cast<double>(unpacked) / 1048576.0,
      static_cast<double>(unpacked) / static_cast<double>(archives), kRounds, load_start.c_str(), load_end.c_str());
  std::printf("                                  wall s   CPU s\n");
  std::printf(
      "  install run:                    %6.2f  %6.2f  (download %.2f, extract %.2f, verify %.2f, move and "
      "record %.2f)\n",
      run.wall, run.cpu, median(download), median(extract), median(verify), median(move));
  std::printf("  the writer's commits: %.2f s in %.0f groups, %.2f of the run's wall time\n", median(writer),
              median(groups), median(writer) / run.wall);
  std::printf(
      "  the floor (engines, run's shape): %5.2f  %6.2f  (libcurl and SHA-256 x%d, libarchive x%d, the flushes)\n",
      base.wall, base.cpu, kJobs, kJobs);
  std::printf(
      "  the tools one after the other:  %6.2f  %6.2f  (one curl %.2f, one openssl %.2f, bsdtar each %.2f, one mv "
      "%.2f)\n",
      turn.wall, turn.cpu, median(curl), median(openssl), median(bsdtar), median(mv));
  std::printf(
      "  the tools %d add-ons at a time:  %6.2f  %6.2f  (curl, openssl, bsdtar and mv of an add-on as one job; no "
      "flush)\n",
      kJobs, six.wall, six.cpu);
  std::printf("  ratio to the floor: %.2f (goal: at most 1.00) %s; CPU %.2f of the floor's\n", to_floor,
              to_floor <= 1.0 ? "met" : "MISSED", run.cpu / base.cpu);
  std::printf("  ratio to the tools %d at a time: %.2f (goal: at most 1.00) %s\n", kJobs, to_parallel,
              to_parallel <= 1.0 ? "met" : "MISSED");
  std::printf("  ratio to the tools one after the other: %.2f\n", run.wall / turn.wall);

  std::printf(
      "  first byte of each add-on's download, seconds (the run from its plan's check / curl one after the\n"
      "  other from its start):\n");
  int later = 0, known = 0;
  double latest = 0;
  for (std::size_t i = 0; i < addons.size(); ++i) {
    const bool both = !our_first[i].empty() && !curl_first[i].empty();
    if (both) {
      const double a = median(our_first[i]), b = median(curl_first[i]);
      ++known;
      later += a > b ? 1 : 0;
      latest = std::max(latest, a - b);
      if (addons.size() <= 40) std::printf("  %2zu %5.2f/%5.2f", i + 1, a, b);
    } else if (addons.size() <= 40) {
      std::printf("  %2zu   n/a      ", i + 1);
    }
    if (addons.size() <= 40 && (i % 5 == 4 || i + 1 == addons.size())) std::printf("\n");
  }
  std::printf("  later than curl's for %d of %d add-ons, at most by %.2f s (goal: none) %s\n", later, known, latest,
              later == 0 && known == static_cast<int>(addons.size()) ? "met" : "MISSED");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.assign(std::begin(kSizes), std::end(kSizes));
  if (std::any_of(sizes.begin(), sizes.end(), [](int n) { return n < 1; })) {
    std::fprintf(stderr, "usage: whole_pack_bench [add-ons ...]\n");
    return 2;
  }
  std::string why;
  bt::TestService::Options options;
  options.idle_timeout = std::chrono::seconds(600);
  auto service = bt::TestService::start(options, &why);
  if (!service) {
    std::fprintf(stderr, "the test service did not start: %s\n", why.c_str());
    return 1;
  }
  const bt::TestServiceInfo& info = service->info();
  bt::TempDir dir;
  const fs::path prefix = dir.path() / "nginx";
  bench::PackShape shape = kShape;
  shape.addons = *std::max_element(sizes.begin(), sizes.end());
  const std::vector<bench::BenchAddon> addons = bench::make_bench_addons(prefix, shape);
  // The archives from disk, everything else from the service.
  bench::NginxOptions nginx_options;
  nginx_options.prefix = prefix;
  nginx_options.tls_folder = info.ca_file.parent_path();
  nginx_options.workers = 2;
  nginx_options.server_lines = bench::pack_server_lines(prefix, info.api_port);
  auto started = bench::BenchNginx::start(nginx_options);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  for (int size : sizes) {
    if (!measure_size(*service, **started, dir.path(), addons, size)) return 1;
  }
  return 0;
}
