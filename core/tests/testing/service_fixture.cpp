/*
 * Runs the Python test service as a child process and gives tests access to it through files in a
 * temporary folder. Starting spawns the script, waits for a line on its stdout, then fills the
 * info from the ready file; the control file and request log named there carry all later traffic
 * between test and service. The suite fixture keeps one service for all its tests and resets both
 * files before each. Logged requests are read back as JSON, and the header helpers at the end
 * search them.
 */
#include "testing/service_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "json/json_reader.h"

extern char** environ;

namespace brenmar::testing {

namespace {

namespace fs = std::filesystem;

fs::path service_script() {
  // The source tree's root comes from the build: __FILE__ is relative when a compiler
  // cache rewrites paths, and the tests run from their own build folders.
  return fs::path(BRENMAR_SOURCE_DIR) / "tests" / "service" / "brenmar_test_service.py";
}

// A missing member and one of another type both give an empty string, so callers test for empty
// only.
std::string text_member(const JsonValue& v, std::string_view key) {
  const JsonValue* m = json_member(v, key);
  return m != nullptr && m->is_string() ? *m->as_string() : std::string();
}

std::uint16_t port_member(const JsonValue& v, std::string_view key) {
  const JsonValue* m = json_member(v, key);
  return m != nullptr && m->is_number() ? static_cast<std::uint16_t>(*m->as_number()) : 0;
}

// Folds ASCII letters only and ignores the locale, which is enough for header names.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Waits until the child writes one line to `fd` or the time runs out.
bool wait_for_line(int fd, std::chrono::milliseconds within) {
  // The deadline is fixed once, so interrupted polls and partial reads do not extend the wait.
  auto until = std::chrono::steady_clock::now() + within;
  std::string got;
  while (true) {
    // The cast truncates: with 0.6 ms left the count is 0 and the wait ends as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means that every write end is closed, as when the child exits early; the wait
    // then ends without using up its time.
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.find('\n') != std::string::npos) return true;
  }
}

}  // namespace

std::unique_ptr<TestService> TestService::start(const Options& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<TestService> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  // From here on each failed return destroys this object, which stops a child that was started and
  // removes the state folder.
  std::unique_ptr<TestService> service(new TestService());
  fs::path state = service->state_.path() / "service";
  fs::path ready = state / "ready.json";
  fs::path errors = service->state_.path() / "service.err";

  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 action below makes its stdout a
  // copy without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child's stderr goes to a file, so its output can be quoted if it never gets ready.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string script = service_script().string();
  std::string idle = std::to_string(options.idle_timeout.count());
  std::vector<std::string> args{
      "/usr/bin/python3", script,           "--state-dir", state.string(),  "--ready-file",
      ready.string(),     "--idle-timeout", idle,          "--environment", options.environment};
  // These pointers refer into the strings of args, which must stay unchanged until the spawn call
  // returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno. The parent then closes
  // its write end; while that stayed open, the child's exit would not show as end of file.
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return fail("the test service could not be started");
  }
  // Stored before the wait, so that a failure below still stops and reaps the child through the
  // destructor.
  service->pid_ = pid;
  bool ready_seen = wait_for_line(out[0], options.ready_within);
  ::close(out[0]);
  if (!ready_seen) {
    // Read before returning, because the file goes away with the service object.
    std::ifstream err(errors);
    std::stringstream why;
    why << "the test service did not get ready: " << err.rdbuf();
    return fail(why.str());
  }

  std::ifstream in(ready, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = json_parse(text, 1 << 20, 16);
  if (!doc || !doc->is_object()) return fail("the ready file is not JSON");
  TestServiceInfo& info = service->info_;
  info.identity_base = text_member(*doc, "identityBase");
  info.api_base = text_member(*doc, "apiBase");
  info.identity_port = port_member(*doc, "identityPort");
  info.api_port = port_member(*doc, "apiPort");
  info.client_id = text_member(*doc, "clientId");
  info.environment = text_member(*doc, "environment");
  info.ca_file = text_member(*doc, "caFile");
  info.request_log = text_member(*doc, "requestLog");
  info.control_file = text_member(*doc, "controlFile");
  info.trust_keys = text_member(*doc, "trustKeys");
  if (const JsonValue* tokens = json_member(*doc, "tokens")) {
    info.user_token = text_member(*tokens, "user");
    info.admin_token = text_member(*tokens, "admin");
  }
  // Moved last, since the members above, and the tokens pointer, are read out of the document.
  info.ready = std::move(*doc);
  // Only these three are required; other missing members stay empty or 0.
  if (info.api_base.empty() || info.identity_base.empty() || info.ca_file.empty()) {
    return fail("the ready file lacks its addresses");
  }
  return service;
}

TestService::~TestService() {
  stop();
}

void TestService::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop: pid_ is -1 once
  // the child is reaped.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Bounded wait through a process descriptor; a service that does not stop is killed.
  bool ended = false;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, 5000);
    } while (r < 0 && errno == EINTR);
    // A process descriptor becomes readable when its process ends, so 0 from poll means that 5
    // seconds passed without an exit.
    ended = r > 0;
    ::close(pidfd);
  }
  // The child is not reaped until waitpid below, so its pid cannot yet belong to another process.
  // If no descriptor could be opened, this kill follows SIGTERM directly.
  if (!ended) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Writes a sibling file and renames it over the control file, so a reader sees the old or the new
// text, never a part. The inner scope closes the stream first, which flushes it before the rename.
void TestService::set_control(std::string_view json) const {
  fs::path temp = info_.control_file;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
  }
  fs::rename(temp, info_.control_file);
}

std::vector<JsonValue> TestService::requests() const {
  std::vector<JsonValue> out;
  std::ifstream in(info_.request_log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Lines that do not parse are left out, so the result can be shorter than the log.
    auto v = json_parse(line, 64 << 20, 16);
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

void TestService::clear_requests() const {
  // The service appends each line with O_APPEND, so emptying the file in place is safe.
  std::ofstream(info_.request_log, std::ios::binary | std::ios::trunc);
}

TestService* ServiceSuite::service_ = nullptr;

void ServiceSuite::SetUpTestSuite() {
  std::string why;
  // The static pointer takes ownership, and TearDownTestSuite deletes it.
  service_ = TestService::start(&why).release();
  ASSERT_NE(service_, nullptr) << why;
}

void ServiceSuite::TearDownTestSuite() {
  delete service_;
  service_ = nullptr;
}

void ServiceSuite::SetUp() {
  // A fatal failure in SetUp keeps the test body from running, so tests can use service_ without a
  // null check.
  ASSERT_NE(service_, nullptr);
  service_->clear_control();
  service_->clear_requests();
}

std::string logged_text(const JsonValue& request, std::string_view member) {
  return text_member(request, member);
}

namespace {
// Calls f with each matching value until f returns false; entries that are not a pair of strings
// are skipped.
template <class F>
void each_header(const JsonValue& request, std::string_view name, F f) {
  const JsonValue* headers = json_member(request, "headers");
  if (headers == nullptr || !headers->is_array()) return;
  for (const JsonValue& h : *headers->as_array()) {
    const JsonArray* pair = h.as_array();
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_string()) continue;
    if (equals_ignoring_case(*(*pair)[0].as_string(), name) && !f(*(*pair)[1].as_string())) return;
  }
}
}  // namespace

// Returning false stops at the first match: for X-A: 1 followed by x-a: 2 this gives 1, while
// logged_header_count gives 2.
std::string logged_header(const JsonValue& request, std::string_view name) {
  std::string value;
  each_header(request, name, [&](const std::string& v) {
    value = v;
    return false;
  });
  return value;
}

std::size_t logged_header_count(const JsonValue& request, std::string_view name) {
  std::size_t n = 0;
  each_header(request, name, [&](const std::string&) {
    ++n;
    return true;
  });
  return n;
}

}  // namespace brenmar::testing
