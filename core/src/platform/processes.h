// Whether a program of a folder is running: the executables of the running processes,
// behind an interface with a /proc backend and a fake for tests.
//
// A process counts through its executable (/proc/<pid>/exe) and, when its command
// line begins with a Windows drive path (as a program run by Wine shows it), through
// that path mapped to Linux through the process's Wine prefix (its own WINEPREFIX,
// else the app's prefix). So a game running under Wine is seen in its game folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/process_environment.h"

namespace brenmar {

enum class RunState { Running, NotRunning, Unknown };

class ProcessReader {
 public:
  virtual ~ProcessReader() = default;
  // The executable paths of the running processes; none when the process list cannot
  // be read at all. Processes that cannot be looked at are left out.
  virtual std::optional<std::vector<std::filesystem::path>> running_executables() const = 0;
  // Whether `match` answers true for the path text of some running executable (the
  // same list); none when the list cannot be read. Readers that keep their list
  // answer without copying it. `fresh` false lets a reader trust for a while what it
  // learned of a process it has seen before (ProcReader); the list of processes is
  // read afresh either way.
  virtual std::optional<bool> any_executable(const std::function<bool(std::string_view)>& match, bool fresh) const;
};

// Reads a /proc tree (`proc_root`, "/proc" outside tests). Each call lists the tree
// afresh, but a process is looked at once: what was learned of it is kept, and a
// process is read again only when it is not the one seen before. A process is known
// by its pid and the inode of its /proc entry (which the listing gives; a new process
// under the pid gets a new one) and by its executable (a process that runs another
// program keeps both), so a fresh call reads no more than the executable's link of
// each process, and nothing of one without an executable (a kernel thread). A call
// that is not fresh (the views' game check, every few seconds while shown) reads even
// that link of a settled process only once every kLookAgainMs: a long-running process
// that runs another program is seen within that time, a new one at once. A process is
// read again at every call for kSettleMs after it started or ran another program, and
// when its start cannot be told (no stat, no uptime): Wine shows the Windows
// program's path as the command line and renames the process only once it started
// (within the first moments of its run).
// The cheapest way first: the command line is read only when the name in
// /proc/<pid>/stat is not the executable's own (a Wine process is named after its
// Windows program, its executable is Wine's loader). Safe to call from several
// threads.
class ProcReader final : public ProcessReader {
 public:
  static constexpr std::int64_t kSettleMs = 10'000;
  static constexpr std::int64_t kLookAgainMs = 30'000;

  explicit ProcReader(ProcessEnvironment env, std::filesystem::path proc_root = "/proc");
  std::optional<std::vector<std::filesystem::path>> running_executables() const override;
  std::optional<bool> any_executable(const std::function<bool(std::string_view)>& match, bool fresh) const override;

 private:
  struct Seen {
    ino_t entry = 0;  // of /proc/<pid>
    bool no_executable = false;
    std::optional<std::string> exe;
    std::int64_t settled_at = 0;     // since boot: read at every call until then
    std::int64_t look_again_at = 0;  // since boot: a call that is not fresh trusts it until then
    std::vector<std::string> executables;
    std::uint64_t sweep = 0;  // the last call that found it
  };
  // Lists the tree and brings seen_ up to date; false when it cannot be listed. The
  // caller holds mutex_.
  bool sweep(bool fresh) const;
  // What a process counts through, its executable read already (none when it could
  // not be) and its name from its stat when that was read.
  std::vector<std::string> read_process(int proc_fd, const std::string& pid, const std::optional<std::string>& exe,
                                        const std::string* name) const;

  std::optional<std::filesystem::path> default_prefix_;
  std::filesystem::path proc_root_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<pid_t, Seen> seen_;
  mutable std::uint64_t sweeps_ = 0;
};

// Running when some executable lies strictly inside the folder: both are split into
// components (the root "/" and each name; empty and "." names give none), each
// lower-cased with full Unicode lower-casing, and the folder's components must equal
// the executable's first ones and be fewer. The folder also counts in its resolved
// form (links followed), and so do mapped Wine paths. Unknown when the list cannot
// be read. `fresh` as any_executable takes it: what writes to the game asks fresh,
// a view that asks every few seconds does not.
RunState process_state_in_folder(const ProcessReader& processes, const std::filesystem::path& folder,
                                 bool fresh = true);

// process_state_in_folder with Unknown as not running.
bool program_running_in_folder(const ProcessReader& processes, const std::filesystem::path& folder, bool fresh = true);

}  // namespace brenmar
