/*
 * Runs real child processes to check spawn_process and wait_for_exit, and builds small PATH
 * folders to check find_program. The main test first puts the parent in an awkward state: SIGPIPE
 * ignored, SIGUSR1 blocked and a pipe left open across exec. It then starts a shell script that
 * writes what it inherited to a record, and compares that record with a clean start. The other
 * tests cover requests that can't start, exit statuses, and which folders and files a program
 * search passes over.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "child_output.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// Restores a signal's disposition and the thread's mask when the test ends.
class SignalState {
 public:
  SignalState() {
    struct sigaction ignore {};
    // Ignored signals and the blocked mask both survive exec, so a child would inherit these two
    // settings unless the spawn resets them.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_pipe_);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
  }
  ~SignalState() {
    ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  // A copy would put the saved state back a second time, at the end of its own life.
  SignalState(const SignalState&) = delete;
  SignalState& operator=(const SignalState&) = delete;

 private:
  struct sigaction old_pipe_ {};
  sigset_t old_mask_{};
};

// Reads one hexadecimal mask line, such as "SigIgn:", from the text of /proc/self/status.
std::uint64_t hex_mask(const std::string& status, const std::string& name) {
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
  }
  // All bits set makes the callers' "bit is clear" checks fail when the line is absent, where 0
  // would let them pass.
  return ~0ull;
}

TEST(SpawnProcess, ChildStartsCleanInANewSession) {
  SignalState ignoring_sigpipe;  // as the app does at start-up
  testing::TempDir dir;
  testing::ChildOutput out(dir / "record");
  // A descriptor some library left without close-on-exec must not reach the child.
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  // The script can't share variables with the test, so the descriptor's number is written into its
  // text.
  const std::string leaked_fd = std::to_string(leaked[1]);
  const fs::path script = dir / "report";
  testing::write_file(script,
                      "#!/bin/sh\n"
                      "{ echo \"stdin=$(readlink /proc/$$/fd/0)\";"
                      "  echo \"leaked=$(test -e /proc/$$/fd/" +
                          leaked_fd +
                          " && echo yes || echo no)\";"
                          "  echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";"
                          // The shell's own mask changes while it waits for a command; the
                          // mask a started program gets is the one exec hands on.
                          "  exec cat /proc/self/status; } > \"$RECORD_TO\"\n");
  fs::permissions(script, fs::perms::owner_all);
  auto pid =
      spawn_process(SpawnRequest{script, {"report"}, {"PATH=/usr/bin:/bin", "RECORD_TO=" + out.path().native()}, true});
  ASSERT_TRUE(pid);
  auto record = out.read_all();
  ASSERT_TRUE(record);
  EXPECT_EQ(wait_for_exit(*pid), 0);
  // Signal n is bit n - 1 of the mask: SIGPIPE is 13, so the bit is 0x1000.
  EXPECT_EQ(hex_mask(*record, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(hex_mask(*record, "SigBlk") & (1ull << (SIGUSR1 - 1)), 0u);
  ::close(leaked[0]);
  ::close(leaked[1]);
  EXPECT_NE(record->find("stdin=/dev/null"), std::string::npos);
  EXPECT_NE(record->find("leaked=no"), std::string::npos);
  // A session's id is the pid of the process that opened it. The line feed keeps pid 123 from
  // matching "sid=1234".
  EXPECT_NE(record->find("sid=" + std::to_string(*pid) + "\n"), std::string::npos);
}

TEST(SpawnProcess, StartFailuresAreErrorsAndExitStatusIsKept) {
  testing::TempDir dir;
  EXPECT_FALSE(spawn_process(SpawnRequest{dir / "missing", {"missing"}, {}, false}));
  EXPECT_FALSE(spawn_process(SpawnRequest{"/bin/true", {}, {}, false}));
  // The explicit length 3 keeps the zero byte inside the argument; a C string handed to exec would
  // end at "a".
  EXPECT_FALSE(spawn_process(SpawnRequest{"/bin/true", {std::string("a\0b", 3)}, {}, false}));
  auto failing = spawn_process(SpawnRequest{"/bin/false", {"false"}, {}, false});
  ASSERT_TRUE(failing);
  EXPECT_EQ(wait_for_exit(*failing), 1);
}

TEST(FindProgram, SearchesAbsolutePathFoldersInOrder) {
  testing::TempDir dir;
  for (const char* folder : {"a", "b"}) {
    testing::write_file(dir / folder / "tool", "#!/bin/sh\n");
    fs::permissions(dir / folder / "tool", fs::perms::owner_all);
  }
  testing::write_file(dir / "c" / "tool", "not executable");
  fs::permissions(dir / "c" / "tool", fs::perms::owner_read);
  // A folder named like the program usually has its execute bits set, so a permission check alone
  // would take it for a match.
  fs::create_directories(dir / "d" / "tool");
  const auto path_of = [&](std::string path) {
    return find_program(ProcessEnvironment(ProcessEnvironment::Variables{{"PATH", path}}), "tool");
  };
  EXPECT_EQ(path_of((dir / "a").native() + ":" + (dir / "b").native()), dir / "a" / "tool");
  // The "::" holds an empty entry, which shells read as the current folder; here the search goes
  // on to "b".
  EXPECT_EQ(path_of((dir / "d").native() + "::" + (dir / "b").native()), dir / "b" / "tool");
  EXPECT_EQ(path_of("relative:" + (dir / "d").native()), std::nullopt);
  EXPECT_EQ(path_of((dir / "c").native() + ":" + (dir / "b").native()), dir / "b" / "tool");
  EXPECT_TRUE(find_program(ProcessEnvironment(), "sh"));  // the default folders without PATH
  EXPECT_EQ(find_program(ProcessEnvironment(), "../sh"), std::nullopt);
  EXPECT_EQ(find_program(ProcessEnvironment(), ""), std::nullopt);
}

}  // namespace
}  // namespace brenmar
