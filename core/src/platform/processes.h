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
#include <mutex>
#include <optional>
#include <string>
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
};

// Reads a /proc tree (`proc_root`, "/proc" outside tests). Each call lists the tree
// afresh, but a process is looked at once: what was learned of it is kept by its pid,
// its start time and its name (fields 22 and 2 of /proc/<pid>/stat), and only a
// process not seen so is read. The name is in the key because a process that runs
// another program (exec) keeps its pid and start time but takes the new program's
// name, and Wine renames its process to the Windows program's when it shows that
// program's path as its command line. The command line is read only when the name
// is not the executable's own (a Wine process is named after its Windows program,
// its executable is Wine's loader). An entry without a readable stat is read in full
// at every call. Safe to call from several threads.
class ProcReader final : public ProcessReader {
 public:
  explicit ProcReader(ProcessEnvironment env, std::filesystem::path proc_root = "/proc");
  std::optional<std::vector<std::filesystem::path>> running_executables() const override;

 private:
  struct Seen {
    std::uint64_t start = 0;
    std::string name;
    std::vector<std::filesystem::path> executables;
    std::uint64_t sweep = 0;  // the last call that found it
  };
  std::vector<std::filesystem::path> read_process(int proc_fd, const std::string& pid, const std::string* name) const;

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
// be read.
RunState process_state_in_folder(const ProcessReader& processes, const std::filesystem::path& folder);

// process_state_in_folder with Unknown as not running. The list is read afresh on
// every call, so `fresh` changes nothing; it is there for callers that ask for it.
bool program_running_in_folder(const ProcessReader& processes, const std::filesystem::path& folder, bool fresh = true);

}  // namespace brenmar
