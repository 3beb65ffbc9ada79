// What the benchmarks that run the program read of its processes in /proc: the process
// and every process below it (the web and network processes), and their proportional
// set size.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string_view>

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

}  // namespace brenmar::bench
