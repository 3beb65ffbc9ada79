/*
 * Reads Linux's /proc to find process trees and memory use, and can raise the number of processes
 * with idle children. /proc is no snapshot: a process may end between the listing and the reading
 * of its files, and is then left out or counted as 0.
 */
#include "process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace brenmar::bench {

std::map<pid_t, pid_t> process_parents() {
  std::map<pid_t, pid_t> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    // atoi gives 0 for names that are not numbers, such as "self".
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name may itself contain spaces and parentheses, so the last one is sought: "12
    // (a) b) S 1" leaves "S 1".
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    out[pid] = parent;
  }
  closedir(proc);
  return out;
}

std::set<pid_t> process_tree(pid_t root) {
  const auto all = process_parents();
  std::set<pid_t> tree{root};
  // Repeats until a pass adds nothing, since a child can have a lower pid than its parent and so
  // come before it in the map.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : all) {
      if (tree.contains(parent) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

double rollup_mib(pid_t pid, std::string_view field) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  const std::string label = std::string(field) + ":";
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with(label)) return std::atof(line.c_str() + label.size()) / 1024.0;
  }
  return 0;
}

double pss_mib(pid_t pid) {
  return rollup_mib(pid, "Pss");
}

std::size_t process_count() {
  std::size_t count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* entry = readdir(proc)) {
    if (std::atoi(entry->d_name) > 0) ++count;
  }
  closedir(proc);
  return count;
}

IdleProcesses::IdleProcesses(std::size_t at_least) {
  int fds[2];
  // Close-on-exec keeps the write end out of the children; a cat holding it would never see the
  // end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  hold_ = fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  char cat[] = "cat";
  char* argv[] = {cat, nullptr};
  char* envp[] = {nullptr};
  for (std::size_t have = process_count(); have < at_least; ++have) {
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "cat", &actions, nullptr, argv, envp) != 0) break;
    pids_.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
}

IdleProcesses::~IdleProcesses() {
  ::close(hold_);  // each cat reads the end of its input and ends
  // Reaps the children, so no zombies stay in /proc.
  for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
}

}  // namespace brenmar::bench
