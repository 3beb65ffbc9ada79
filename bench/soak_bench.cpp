// Soak benchmark: the real program (brenmar-ui-soak) left polling with a 150-add-on
// pack installed, for 10 minutes (--minutes N for a shorter try).
//
// It starts the local test service offering the pack and an nginx serving the add-on
// archives, installs the pack into a game folder inside a Wine prefix of a temporary
// HOME (through the install run, as the whole-pack benchmark does), then starts the
// program through WebKitWebDriver with `--automation`, clicks the sign-in button, takes
// the authorize link from the opened-link file, requests it and follows its redirect to
// the program's loopback listener, as a browser would, and waits for the Install tab
// with the pack's rows. From then on nothing touches the program: the page polls as it
// does for a user who leaves the window open.
//
// Every process of the program (itself, WebKitWebProcess, WebKitNetworkProcess, found
// below it through /proc) is sampled each minute: resident (VmRSS), private
// (Private_Clean + Private_Dirty) and proportional (Pss) set size, and CPU time
// (utime + stime). The table compares the samples at 1 minute and at the end. Goals:
// resident and private growth at most 5 MiB per process and summed; CPU over that
// window under 1 % of one core, summed.
//
// Run it under a display and a session bus, in the background (it takes the minutes
// asked for plus about half a minute):
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/bench/soak_bench
//       [--minutes N] [--screenshot FILE.png] > soak.txt 2>&1 &
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addons/installed_record.h"
#include "bench_nginx.h"
#include "encoding/base64.h"
#include "files/file_ops.h"
#include "install/e2e/e2e_core.h"
#include "install/install_run.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "pack_fixture.h"
#include "process_tree.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace brenmar;
namespace fs = std::filesystem;
namespace bt = brenmar::testing;
using Steady = std::chrono::steady_clock;

// 150 add-ons of 3 files of 16 KiB: the rows are what the polling reads, not the bytes.
constexpr bench::PackShape kShape{150, 3, 16 * 1024};
constexpr double kGrowthGoalMiB = 5.0;
constexpr double kCpuGoalPercent = 1.0;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "soak_bench: %s\n", why.c_str());
  std::exit(1);
}

// --- processes -------------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Standard output of a program (at most 1 MiB); none when it did not exit 0.
std::optional<std::string> output_of(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while (rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0 && out.size() < (1u << 20)) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The fields of /proc/<pid>/stat after the command name; empty when it is gone.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

std::string exe_name(pid_t pid) {
  std::error_code failed;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
  return failed ? std::string() : exe.filename().string();
}

// VmRSS of /proc/<pid>/status in MiB; 0 when it cannot be read.
double rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup in MiB: the memory only
// this process holds, which other processes starting or ending do not move (its Pss
// does: the shared library pages are divided among whoever maps them).
double private_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      total += std::atof(line.c_str() + line.find(':') + 1) / 1024.0;
    }
  }
  return total;
}

struct Sample {
  double rss = 0;   // MiB
  double priv = 0;  // MiB
  double pss = 0;   // MiB
  double cpu = 0;   // seconds of utime + stime
};

std::optional<Sample> sample(pid_t pid) {
  const auto fields = stat_fields(pid);
  if (fields.size() < 13) return std::nullopt;
  static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  Sample s;
  s.cpu = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
  s.rss = rss_mib(pid);
  s.priv = private_mib(pid);
  s.pss = bench::pss_mib(pid);
  return s;
}

// --- WebDriver over loopback HTTP --------------------------------------------------

struct Answer {
  int status = 0;
  std::string body;
};

// One request with "Connection: close"; the answer read to its end (at most 64 MiB).
std::optional<Answer> http(std::uint16_t port, const std::string& method, const std::string& path,
                           const std::string& body = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[65536];
  for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0 && raw.size() < (64u << 20);) {
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return std::nullopt;
  Answer answer;
  answer.status = std::atoi(raw.c_str() + 9);
  std::string head = raw.substr(0, head_end);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string rest = raw.substr(head_end + 4);
  if (head.find("transfer-encoding: chunked") == std::string::npos) {
    answer.body = std::move(rest);
    return answer;
  }
  for (std::size_t at = 0;;) {
    const auto line_end = rest.find("\r\n", at);
    if (line_end == std::string::npos) return std::nullopt;
    const std::size_t size = std::strtoul(rest.c_str() + at, nullptr, 16);
    if (size == 0) break;
    if (line_end + 2 + size > rest.size()) return std::nullopt;
    answer.body.append(rest, line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  return answer;
}

std::string quoted(const std::string& text) {
  return json_write(JsonValue(text));
}

class WebDriver {
 public:
  explicit WebDriver(std::uint16_t port) : port_(port) {}

  bool ready() const {
    const auto answer = http(port_, "GET", "/status");
    return answer && answer->status == 200;
  }

  // The "value" of the answer; none on a failure or an error answer.
  std::optional<JsonValue> call(const std::string& method, const std::string& path, const std::string& body = "") {
    const std::string full = session_.empty() ? path : "/session/" + session_ + path;
    const auto answer = http(port_, method, full, method == "POST" && body.empty() ? "{}" : body);
    if (!answer || answer->status != 200) return std::nullopt;
    auto parsed = json_parse(answer->body, 64u << 20, 64);
    if (!parsed) return std::nullopt;
    const JsonValue* value = json_member(*parsed, "value");
    if (value == nullptr) return std::nullopt;
    return *value;
  }

  bool start(const std::string& program) {
    const std::string capabilities = R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":)" +
                                     quoted(program) + R"(,"args":["--automation"]}}}})";
    const auto value = call("POST", "/session", capabilities);
    const std::string* id = value ? member_text(*value, "sessionId") : nullptr;
    if (id == nullptr) return false;
    session_ = *id;
    return true;
  }

  std::optional<std::string> find(const std::string& xpath) {
    const auto value = call("POST", "/element", R"({"using":"xpath","value":)" + quoted(xpath) + "}");
    if (!value || !value->is_object() || value->as_object()->empty()) return std::nullopt;
    const JsonValue& reference = value->as_object()->front().value;
    if (!reference.is_string()) return std::nullopt;
    return *reference.as_string();
  }

  bool go(const std::string& address) { return call("POST", "/url", R"({"url":)" + quoted(address) + "}").has_value(); }

  bool click(const std::string& element) { return call("POST", "/element/" + element + "/click").has_value(); }

  std::optional<std::string> text_of_page() {
    const auto value = call("POST", "/execute/sync", R"({"script":"return document.body.innerText","args":[]})");
    if (!value || !value->is_string()) return std::nullopt;
    return *value->as_string();
  }

  bool screenshot(const fs::path& file) {
    // Two animation frames first, so that the picture shows the last render.
    call(
        "POST", "/execute/async",
        R"({"script":"const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));","args":[]})");
    const auto value = call("GET", "/screenshot");
    if (!value || !value->is_string()) return false;
    const auto png = base64_decode(*value->as_string());
    if (!png) return false;
    bt::write_file(file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    return true;
  }

  void end() {
    if (session_.empty()) return;
    http(port_, "DELETE", "/session/" + session_);
    session_.clear();
  }

 private:
  std::uint16_t port_;
  std::string session_;
};

// Polls `done` every 200 ms for at most `limit`.
template <typename F>
bool wait_for(std::chrono::seconds limit, F done) {
  const auto until = Steady::now() + limit;
  while (Steady::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// --- the run ------------------------------------------------------------------------

struct Options {
  int minutes = 10;
  std::optional<fs::path> screenshot;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--minutes" && i + 1 < argc) {
      options.minutes = std::atoi(argv[++i]);
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options.screenshot = fs::path(argv[++i]);
    } else {
      die("usage: soak_bench [--minutes N (2 or more; 10)] [--screenshot FILE.png]");
    }
  }
  if (options.minutes < 2) die("--minutes must be 2 or more: the first sample is taken at 1 minute");
  return options;
}

// The environment of the driver, and so of the program it starts.
std::vector<std::string> program_environment(const fs::path& home, const bt::TestServiceInfo& info,
                                             const std::string& api_base, const fs::path& opened_log) {
  std::vector<std::string> env;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view entry(*at);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("WINEPREFIX=") ||
        entry.starts_with("BRENMAR_")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("GDK_BACKEND=x11");
  env.push_back("BRENMAR_HOST_IDENTITY_BASE=" + info.identity_base);
  env.push_back("BRENMAR_HOST_API_BASE=" + api_base);
  env.push_back("BRENMAR_HOST_CLIENT_ID=" + info.client_id);
  env.push_back("BRENMAR_HOST_CA_FILE=" + info.ca_file.string());
  env.push_back("BRENMAR_HOST_TRUST_KEYS=" + info.trust_keys);
  env.push_back("BRENMAR_HOST_OPENED_LOG=" + opened_log.string());
  return env;
}

// Installs the whole pack into `game` with the app data the program then reads.
void install_pack(const bt::TestServiceInfo& info, const std::string& api_base, const fs::path& app_data,
                  const fs::path& game, std::size_t count) {
  bt::write_file(game / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
  fs::create_directories(game / "Interface" / "AddOns");
  fs::create_directories(app_data);
  bt::E2eSetup setup{info.identity_base, api_base,        info.client_id, info.ca_file,
                     info.trust_keys,    info.user_token, app_data,       game};
  CoreHandle core = bt::build_e2e_core(setup, std::make_unique<SystemFileOps>());
  if (core == nullptr) die("the installing core could not be built");
  const auto view = install_all_addons(*core);
  if (!view.has_value()) die("the pack install failed: " + std::string(view.error().code()));
  if (read_installed_record(game).size() != count) die("the pack install left add-ons out");
}

// Ends the run with the page's text, to show where it stood.
[[noreturn]] void die_showing(WebDriver& driver, const std::string& why) {
  const auto text = driver.text_of_page();
  std::fprintf(stderr, "the page shows:\n%s\n", text ? text->c_str() : "(nothing: the page does not answer)");
  die(why);
}

// Signs the program in: the page's sign-in button, then the authorize link as a browser
// would follow it.
void sign_in(WebDriver& driver, const fs::path& opened_log, const fs::path& ca_file) {
  std::optional<std::string> button;
  if (!wait_for(std::chrono::seconds(60), [&] {
        button = driver.find("//button[starts-with(normalize-space(.), 'Sign in with')]");
        return button.has_value();
      })) {
    die_showing(driver, "the sign-in button never showed");
  }
  if (!driver.click(*button)) die_showing(driver, "the sign-in button could not be clicked");
  std::string link;
  if (!wait_for(std::chrono::seconds(30), [&] {
        std::istringstream lines(bt::read_file(opened_log));
        for (std::string line; std::getline(lines, line);) {
          if (line.find("/oauth/authorize?") != std::string::npos) link = line;
        }
        return !link.empty();
      })) {
    die_showing(driver, "the program opened no authorize link");
  }
  const auto callback =
      output_of({"curl", "-s", "--cacert", ca_file.string(), "-o", "/dev/null", "-w", "%{redirect_url}", link});
  if (!callback || !callback->starts_with("http://127.0.0.1:"))
    die_showing(driver, "the authorize link did not redirect");
  if (!output_of({"curl", "-s", "-o", "/dev/null", *callback}))
    die_showing(driver, "the loopback listener did not answer");
}

struct Process {
  pid_t pid;
  std::string name;
};

std::vector<Process> processes_of(pid_t program) {
  std::vector<Process> out;
  for (pid_t pid : bench::process_tree(program))
    out.push_back({pid, pid == program ? "brenmar-ui-soak" : exe_name(pid)});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  if (std::getenv("DISPLAY") == nullptr) die("no DISPLAY: run it under xvfb-run and dbus-run-session");

  std::string why;
  bt::TestService::Options service_options;
  service_options.idle_timeout = std::chrono::seconds(options.minutes * 60 + 600);
  auto service = bt::TestService::start(service_options, &why);
  if (!service) die("the test service did not start: " + why);
  const bt::TestServiceInfo& info = service->info();
  bt::TempDir dir;
  const std::vector<bench::BenchAddon> addons = bench::make_bench_addons(dir.path() / "nginx", kShape);
  service->set_control(bench::pack_control(addons));
  bench::NginxOptions nginx_options;
  nginx_options.prefix = dir.path() / "nginx";
  nginx_options.tls_folder = info.ca_file.parent_path();
  nginx_options.server_lines = bench::pack_server_lines(nginx_options.prefix, info.api_port);
  auto started = bench::BenchNginx::start(nginx_options);
  if (!started) die(started.error());
  const bench::BenchNginx& nginx = **started;

  const fs::path home = dir.path() / "home";
  const fs::path game = home / ".wine/drive_c/Program Files (x86)/World of Warcraft/_retail_";
  install_pack(info, nginx.base(), home / ".local/share/com.brenmar.ui", game, addons.size());

  const fs::path opened_log = dir.path() / "opened.log";
  const std::uint16_t port = bench::free_loopback_port();
  const pid_t driver_pid = spawn({"WebKitWebDriver", "--port=" + std::to_string(port)},
                                 program_environment(home, info, nginx.base(), opened_log), dir.path() / "driver.log");
  if (driver_pid < 0) die("WebKitWebDriver did not start (webkit2gtk-driver)");
  WebDriver driver(port);
  if (!wait_for(std::chrono::seconds(20), [&] { return driver.ready(); })) die("WebKitWebDriver does not answer");
  if (!driver.start(BRENMAR_SOAK_PROGRAM)) die("the WebDriver session did not start the program");
  // The session's own view starts empty; the program's window shows the page already.
  if (!driver.go("brenmar://app/index.html")) die("the session's view did not load the page");
  sign_in(driver, opened_log, info.ca_file);
  const std::string last_row = addons.back().folder;
  if (!wait_for(std::chrono::seconds(60), [&] {
        const auto text = driver.text_of_page();
        return text && text->find(last_row) != std::string::npos;
      })) {
    die_showing(driver, "the Install tab never showed the pack's rows");
  }
  if (options.screenshot && !driver.screenshot(*options.screenshot)) die("the screenshot failed");
  // From here only the program's own window polls, as for a user: the session's view
  // is emptied.
  if (!driver.go("about:blank")) die("the session's view did not leave the page");

  pid_t program = -1;
  for (const auto& [pid, parent] : bench::process_parents()) {
    if (parent == driver_pid && exe_name(pid) == "brenmar-ui-soak") program = pid;
  }
  if (program < 0) die("the program's process was not found below the driver");

  // Minute 0 is the moment the Install tab shows; the window measured is [1, minutes].
  const Steady::time_point zero = Steady::now();
  std::vector<Process> processes;
  std::map<pid_t, Sample> first;
  std::map<pid_t, Sample> last;
  std::printf("soak of %d minutes: %d add-ons installed, the program signed in on the Install tab\n", options.minutes,
              kShape.addons);
  std::printf("minute  summed RSS MiB  summed private MiB  summed PSS MiB  summed CPU s\n");
  for (int minute = 1; minute <= options.minutes; ++minute) {
    std::this_thread::sleep_until(zero + std::chrono::minutes(minute));
    if (kill(program, 0) != 0) die("the program ended during the soak");
    for (const Process& p : processes_of(program)) {
      if (std::none_of(processes.begin(), processes.end(), [&](const Process& q) { return q.pid == p.pid; })) {
        processes.push_back(p);
      }
    }
    Sample sum;
    for (const Process& p : processes) {
      const auto s = sample(p.pid);
      if (!s) continue;
      if (minute == 1) first[p.pid] = *s;
      last[p.pid] = *s;
      sum.rss += s->rss;
      sum.priv += s->priv;
      sum.pss += s->pss;
      sum.cpu += s->cpu;
    }
    std::printf("%6d  %14.1f  %18.1f  %14.1f  %12.2f\n", minute, sum.rss, sum.priv, sum.pss, sum.cpu);
    std::fflush(stdout);
  }
  const double window = 60.0 * (options.minutes - 1);
  // Still signed in, and the page still answers: the session's view shows it again.
  const bool signed_in = driver.go("brenmar://app/index.html") && wait_for(std::chrono::seconds(30), [&] {
                           const auto text = driver.text_of_page();
                           return text && text->find(last_row) != std::string::npos;
                         });

  std::printf("\nfrom minute 1 to minute %d (%.0f s)\n", options.minutes, window);
  // Growth is judged on resident and private memory; Pss is shown, but it moves with
  // whatever else on the machine maps the same libraries.
  std::printf("%-22s %7s %8s %8s %7s %8s %8s %7s %8s %8s %7s %7s %7s\n", "process", "pid", "RSS@1", "RSS@end", "growth",
              "priv@1", "priv@end", "growth", "PSS@1", "PSS@end", "growth", "CPU s", "% core");
  Sample sum_first, sum_last;
  bool growth_met = true;
  const auto row = [&](const std::string& name, const std::string& pid, const Sample& a, const Sample& b) {
    std::printf("%-22s %7s %8.1f %8.1f %7.1f %8.1f %8.1f %7.1f %8.1f %8.1f %7.1f %7.2f %7.2f\n", name.c_str(),
                pid.c_str(), a.rss, b.rss, b.rss - a.rss, a.priv, b.priv, b.priv - a.priv, a.pss, b.pss, b.pss - a.pss,
                b.cpu - a.cpu, 100.0 * (b.cpu - a.cpu) / window);
    growth_met = growth_met && b.rss - a.rss <= kGrowthGoalMiB && b.priv - a.priv <= kGrowthGoalMiB;
  };
  for (const Process& p : processes) {
    const Sample a = first.contains(p.pid) ? first[p.pid] : Sample{};
    if (!last.contains(p.pid)) continue;
    const Sample b = last[p.pid];
    sum_first.rss += a.rss, sum_first.priv += a.priv, sum_first.pss += a.pss, sum_first.cpu += a.cpu;
    sum_last.rss += b.rss, sum_last.priv += b.priv, sum_last.pss += b.pss, sum_last.cpu += b.cpu;
    row(p.name, std::to_string(p.pid), a, b);
  }
  const double cpu_percent = 100.0 * (sum_last.cpu - sum_first.cpu) / window;
  row("summed", "", sum_first, sum_last);
  std::printf("growth goal (<= %.0f MiB per process and summed): %s\n", kGrowthGoalMiB, growth_met ? "met" : "MISSED");
  std::printf("CPU goal (< %.0f %% of one core, summed): %s\n", kCpuGoalPercent,
              cpu_percent < kCpuGoalPercent ? "met" : "MISSED");
  std::printf("page still shows the pack at the end: %s\n", signed_in ? "yes" : "NO");

  const std::set<pid_t> tree = bench::process_tree(driver_pid);
  driver.end();
  kill(driver_pid, SIGTERM);
  waitpid(driver_pid, nullptr, 0);
  // The web and network processes outlive the program by a second or two.
  wait_for(std::chrono::seconds(10),
           [&] { return std::none_of(tree.begin(), tree.end(), [](pid_t pid) { return kill(pid, 0) == 0; }); });
  for (pid_t pid : tree) kill(pid, SIGKILL);
  return growth_met && cpu_percent < kCpuGoalPercent && signed_in ? 0 : 3;
}
