// A second account's process for the race tests: it watches a folder with inotify and,
// the moment the program opens it, exchanges two names (renameat2 RENAME_EXCHANGE), so
// that the folder the program has just looked at is a link from then on.
//
//   swap_on_open WATCHED NAME_A NAME_B
//
// It prints "ready" once the watch is set, then waits for the first open of WATCHED,
// exchanges NAME_A and NAME_B and exits 0 (1 when a call fails).
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cstdio>

#include <array>
#include <cerrno>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int watcher = ::inotify_init1(IN_CLOEXEC);
  if (watcher < 0 || ::inotify_add_watch(watcher, argv[1], IN_OPEN) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  alignas(inotify_event) std::array<char, 4096> events{};
  while (::read(watcher, events.data(), events.size()) < 0) {
    if (errno != EINTR) return 1;
  }
  if (::renameat2(AT_FDCWD, argv[2], AT_FDCWD, argv[3], RENAME_EXCHANGE) != 0) return 1;
  return 0;
}
