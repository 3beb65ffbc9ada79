// Starting other programs without a shell.
//
// A program is started with posix_spawn from its full path and an argument vector, so
// every argument reaches it as one argument, whatever characters it holds. The child
// gets the given environment, standard input and output on /dev/null, an empty signal
// mask and default signal handling (an ignored SIGPIPE is not passed on); it may be
// put into a session of its own, detached from this one.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_environment.h"

namespace brenmar {

struct SpawnRequest {
  std::filesystem::path program;         // a full path
  std::vector<std::string> arguments;    // the whole argument vector, its first element included
  std::vector<std::string> environment;  // "NAME=value" entries
  bool new_session = false;
};

// The child's process id, or the errno of a start that failed (exec failures too).
std::expected<pid_t, int> spawn_process(const SpawnRequest& request);

// Waits for the child to end: its exit status, or -1 when a signal ended it; the
// errno when waiting failed.
std::expected<int, int> wait_for_exit(pid_t pid);

// The first executable file named `name` in the folders of the environment's PATH
// (the system's default folders when PATH is not set); none when there is none. A
// name holding "/" is not searched for.
std::optional<std::filesystem::path> find_program(const ProcessEnvironment& env, std::string_view name);

// Children started without waiting for them, collected once they have ended so that
// none stays behind as a zombie. Safe to use from several threads.
class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  ~ChildReaper();

  void adopt(pid_t pid);
  // Collects the children that have ended; never blocks.
  void collect();

 private:
  std::mutex mutex_;
  std::vector<pid_t> children_;
};

// Starts programs without waiting for them: the seam through which the platform starts
// other programs, so that a test can record what would have been started.
class Spawner {
 public:
  virtual ~Spawner() = default;
  // The errno of a start that failed.
  virtual std::expected<void, int> start_detached(const SpawnRequest& request) = 0;
};

// spawn_process, with every child collected once it has ended.
class ProcessSpawner final : public Spawner {
 public:
  std::expected<void, int> start_detached(const SpawnRequest& request) override;

 private:
  ChildReaper children_;
};

}  // namespace brenmar
