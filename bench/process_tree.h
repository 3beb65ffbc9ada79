// What the benchmarks that run the program read of its processes in /proc: the process
// and every process below it (the web and network processes), and their proportional
// set size.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace brenmar::bench {

// Each running process's parent.
std::map<pid_t, pid_t> process_parents();

// `root` and every process below it now.
std::set<pid_t> process_tree(pid_t root);

// One field of /proc/<pid>/smaps_rollup ("Pss", "Pss_Anon", ...) in MiB; 0 when it
// cannot be read.
double rollup_mib(pid_t pid, std::string_view field);

// Pss of /proc/<pid>/smaps_rollup in MiB; 0 when it cannot be read.
double pss_mib(pid_t pid);

// The processes of the machine now: the entries of /proc that are processes.
std::size_t process_count();

// Idle processes (cat, each waiting on a pipe this object holds) started until the
// machine has at least `at_least` processes, as a desktop with a browser and a
// game launcher has a few hundred; they end with this object, or with the program
// that made it.
class IdleProcesses {
 public:
  explicit IdleProcesses(std::size_t at_least);
  ~IdleProcesses();
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;
  std::size_t started() const { return pids_.size(); }

 private:
  int hold_ = -1;  // the pipe's write end
  std::vector<pid_t> pids_;
};

}  // namespace brenmar::bench
