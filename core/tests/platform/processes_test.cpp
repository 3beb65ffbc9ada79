#include "platform/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "doubles/fake_processes.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace brenmar {
namespace {

namespace fs = std::filesystem;

TEST(ProgramRunningInFolder, ComparesPathComponentsWithoutLetterCase) {
  struct Case {
    const char* exe;
    bool want;
  };
  const fs::path folder = "/Games/WoW";
  for (const Case& c :
       {Case{"/games/wow/Wow.exe", true}, Case{"/GAMES/WOW/_retail_/Wow.exe", true},
        Case{"/Games//./WoW/Wow.exe", true}, Case{"/Games/WoWClassic/x.exe", false}, Case{"/Games/WoW", false},
        Case{"/Games", false}, Case{"/Other/WoW/Wow.exe", false}, Case{"Games/WoW/Wow.exe", false}}) {
    FakeProcesses processes;
    processes.executables = std::vector<fs::path>{"/usr/bin/bash", c.exe};
    EXPECT_EQ(process_state_in_folder(processes, folder), c.want ? RunState::Running : RunState::NotRunning) << c.exe;
    EXPECT_EQ(program_running_in_folder(processes, folder), c.want) << c.exe;
  }
  FakeProcesses unicode;
  unicode.executables = std::vector<fs::path>{
      "/Spiele/\xC3\x9C"
      "BER/x.exe"};  // ÜBER
  EXPECT_EQ(process_state_in_folder(unicode,
                                    "/spiele/\xC3\xBC"
                                    "ber"),
            RunState::Running);  // über
  FakeProcesses none;
  EXPECT_EQ(process_state_in_folder(none, folder), RunState::NotRunning);
}

TEST(ProgramRunningInFolder, UnreadableListIsUnknownAndCountsAsNotRunning) {
  FakeProcesses processes;
  processes.executables = std::nullopt;
  EXPECT_EQ(process_state_in_folder(processes, "/Games/WoW"), RunState::Unknown);
  EXPECT_FALSE(program_running_in_folder(processes, "/Games/WoW"));
  EXPECT_EQ(process_state_in_folder(ProcReader(ProcessEnvironment(), "/no/such/proc"), "/Games/WoW"),
            RunState::Unknown);
}

// A /proc tree with a Linux process, two Wine processes and entries to pass over.
struct ProcTree {
  testing::TempDir dir;
  fs::path proc = dir / "proc";
  fs::path own_prefix = dir / "own-pfx";
  fs::path game_prefix = dir / "game-pfx";

  static void make_prefix(const fs::path& prefix) {
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  }
  void process(const char* pid, const char* exe, std::string_view cmdline, std::string_view environ_block) {
    fs::create_directories(proc / pid);
    if (exe != nullptr) fs::create_symlink(exe, proc / pid / "exe");
    testing::write_file(proc / pid / "cmdline", cmdline);
    testing::write_file(proc / pid / "environ", environ_block);
  }

  ProcTree() {
    make_prefix(own_prefix);
    make_prefix(game_prefix);
    using namespace std::string_view_literals;
    process("100", "/usr/bin/bash", "bash\0-c\0true\0"sv, "HOME=/root\0"sv);
    process("200", "/usr/lib/wine/wine64-preloader",
            "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0-launch\0"sv,
            std::string("HOME=/root\0WINEPREFIX="sv) + game_prefix.native() + std::string("\0"sv));
    process("300", "/usr/lib/wine/wine64-preloader", "c:\\PROGRAM FILES (X86)\\Tool.exe\0"sv, "HOME=/root\0"sv);
    process("400", nullptr, ""sv, ""sv);
    process("500", "/usr/bin/env", "Cx\\Games\\Wow.exe\0"sv, ""sv);
    fs::create_symlink("100", proc / "self");
    fs::create_directories(proc / "sys");
  }
};

TEST(ProcReaderTree, SeesWineProgramsThroughTheirPrefix) {
  ProcTree t;
  ProcReader reader(ProcessEnvironment({{"WINEPREFIX", t.own_prefix.native()}}), t.proc);
  auto exes = reader.running_executables();
  ASSERT_TRUE(exes);
  const auto has = [&](const fs::path& p) { return std::find(exes->begin(), exes->end(), p) != exes->end(); };
  EXPECT_TRUE(has("/usr/bin/bash"));
  EXPECT_TRUE(has("/usr/lib/wine/wine64-preloader"));
  EXPECT_TRUE(has(t.game_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "Wow.exe"));
  EXPECT_TRUE(has(t.own_prefix / "drive_c" / "Program Files (x86)" / "Tool.exe"));
  EXPECT_FALSE(has(t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "Wow.exe"));

  struct Case {
    fs::path folder;
    RunState want;
  };
  for (const Case& c :
       {Case{t.game_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft", RunState::Running},
        Case{t.game_prefix / "dosdevices" / "c:" / "Program Files (x86)", RunState::Running},
        Case{t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft", RunState::NotRunning},
        Case{t.own_prefix / "drive_c", RunState::Running}, Case{"/opt", RunState::NotRunning}}) {
    EXPECT_EQ(process_state_in_folder(reader, c.folder), c.want) << c.folder;
  }
}

TEST(ProcReaderTree, AnEntryWithoutAnExecutableIsReadNoFurther) {
  // As a kernel thread shows, or a process that ended while /proc was listed.
  ProcTree t;
  using namespace std::string_view_literals;
  t.process("600", nullptr, "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0"sv,
            std::string("WINEPREFIX="sv) + t.own_prefix.native() + std::string("\0"sv));
  ProcReader reader(ProcessEnvironment({{"WINEPREFIX", t.own_prefix.native()}}), t.proc);
  EXPECT_EQ(process_state_in_folder(reader, t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft"),
            RunState::NotRunning);
  EXPECT_EQ(process_state_in_folder(reader, t.game_prefix / "drive_c"), RunState::Running) << "the others still count";
}

TEST(ProcReaderSystem, FindsARealChildCopiedIntoAFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  const fs::path exe = dir / "bin" / "held-cat";
  fs::copy_file("/bin/cat", exe);
  fs::permissions(exe, fs::perms::owner_all);

  // cat waits on a pipe that the test holds open, so it runs until the test lets go.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  std::string arg0 = exe.native();
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);

  ProcReader reader{ProcessEnvironment::from_process()};
  EXPECT_EQ(process_state_in_folder(reader, dir.path()), RunState::Running);
  EXPECT_EQ(process_state_in_folder(reader, dir / "bin"), RunState::Running);
  EXPECT_EQ(process_state_in_folder(reader, dir / "elsewhere"), RunState::NotRunning);

  ::close(pipe_fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(process_state_in_folder(reader, dir.path()), RunState::NotRunning);
}

}  // namespace
}  // namespace brenmar
