/*
 * Launches programs through posix_spawn, finds them on PATH and reaps them once they end. A
 * detached start collects ended children, spawns, then hands the new pid to the reaper, whose
 * mutex-guarded list is the state kept between calls. A child can be reaped just once, so a pid
 * goes either to wait_for_exit or to the reaper.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brenmar {

namespace {

// Owns the posix_spawn attribute and file-action objects.
class SpawnSetup {
 public:
  // The two results are kept apart so that the destructor destroys just what was initialised, even
  // when one init failed.
  SpawnSetup() {
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return attr_ok_ && actions_ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

// The result points into `texts`, which must outlive it unchanged; the closing null marks the end
// for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<pid_t, int> spawn_process(const SpawnRequest& request) {
  if (request.arguments.empty()) return std::unexpected(EINVAL);
  // A C string ends at its first NUL, so "a\0b" would arrive as "a"; such an argument is refused.
  for (const auto& text : request.arguments) {
    if (text.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  }
  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(ENOMEM);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.new_session) flags |= POSIX_SPAWN_SETSID;
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (::posix_spawnattr_setflags(setup.attr(), flags) != 0 || ::posix_spawnattr_setsigmask(setup.attr(), &empty) != 0 ||
      ::posix_spawnattr_setsigdefault(setup.attr(), &all) != 0) {
    return std::unexpected(EINVAL);
  }
  // File actions run in the child in the order added: 0 to 2 are replaced here, and the close
  // below starts at 3 to spare them.
  for (int fd : {0, 1, 2}) {
    if (::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) != 0) {
      return std::unexpected(ENOMEM);
    }
  }
  // Some descriptors are opened without close-on-exec by libraries (libcurl's wake-up
  // socket pair): none of them reaches a started program.
  if (::posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3) != 0) return std::unexpected(ENOMEM);

  std::vector<std::string> args = request.arguments;
  std::vector<std::string> env = request.environment;
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, request.program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

std::expected<int, int> wait_for_exit(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait while the child still runs, so EINTR waits again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  // An exit status lies in 0 to 255, so -1 cannot be mistaken for one.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

std::optional<std::filesystem::path> find_program(const ProcessEnvironment& env, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const std::string_view search = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t pos = 0;
  // An end position equal to the size still yields one empty entry: "/a:" gives "/a", then "",
  // which is skipped.
  while (pos <= search.size()) {
    const auto end = search.find(':', pos);
    const std::string_view folder =
        search.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Only absolute folders: an empty or relative entry would mean the working folder.
    if (folder.starts_with('/')) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code ec;
      // With `ec`, an unreadable or missing folder counts as no match instead of throwing, and the
      // search moves on.
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

ChildReaper::~ChildReaper() {
  collect();
}

void ChildReaper::adopt(pid_t pid) {
  std::lock_guard lock(mutex_);
  children_.push_back(pid);
}

void ChildReaper::collect() {
  std::lock_guard lock(mutex_);
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A result of 0 means still running, so the pid stays listed; ECHILD means there is nothing
    // left to wait for, so it is dropped.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

std::expected<void, int> ProcessSpawner::start_detached(const SpawnRequest& request) {
  // Ended children are reaped at the next start, so no thread or signal handler is needed.
  children_.collect();
  auto pid = spawn_process(request);
  if (!pid) return std::unexpected(pid.error());
  children_.adopt(*pid);
  return {};
}

}  // namespace brenmar
