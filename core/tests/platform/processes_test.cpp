/*
 * Checks how running programs are matched to a folder: first with made-up lists of executables,
 * then with made-up /proc trees, then with real child processes. ProcReader turns a /proc tree
 * into executable paths, placing Wine programs inside their prefix, and process_state_in_folder
 * tells whether one of them lies in the folder. A reader keeps what it learned between looks, so
 * the tests of a second look use the same reader and change the tree or the child in between.
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/fake_processes.h"
#include "testing/temp_dir.h"

// Declared outside the namespaces so that it names the C library's variable; inside them it would
// be another one, defined nowhere.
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
  // Whole components are compared: "/Games/WoWClassic" begins with the folder's text but is a
  // different folder. A path equal to the folder is not inside it, and a relative path does not
  // match. Repeated slashes and "." make no difference.
  for (const Case& c :
       {Case{"/games/wow/Wow.exe", true}, Case{"/GAMES/WOW/_retail_/Wow.exe", true},
        Case{"/Games//./WoW/Wow.exe", true}, Case{"/Games/WoWClassic/x.exe", false}, Case{"/Games/WoW", false},
        Case{"/Games", false}, Case{"/Other/WoW/Wow.exe", false}, Case{"Games/WoW/Wow.exe", false}}) {
    FakeProcesses processes;
    // The first entry lies outside the folder, so the search has to go on past it.
    processes.executables = std::vector<fs::path>{"/usr/bin/bash", c.exe};
    EXPECT_EQ(process_state_in_folder(processes, folder), c.want ? RunState::Running : RunState::NotRunning) << c.exe;
    EXPECT_EQ(program_running_in_folder(processes, folder), c.want) << c.exe;
  }
  FakeProcesses unicode;
  // The literals are split because a hex escape takes every hex digit that follows: B and E, or b
  // and e, would otherwise become part of the escape.
  unicode.executables = std::vector<fs::path>{
      "/Spiele/\xC3\x9C"
      "BER/x.exe"};  // ÜBER
  EXPECT_EQ(process_state_in_folder(unicode,
                                    "/spiele/\xC3\xBC"
                                    "ber"),
            RunState::Running);  // über
  // A list that was read and is empty means NotRunning; the next test sets it apart from a list
  // that could not be read.
  FakeProcesses none;
  EXPECT_EQ(process_state_in_folder(none, folder), RunState::NotRunning);
}

TEST(ProgramRunningInFolder, UnreadableListIsUnknownAndCountsAsNotRunning) {
  FakeProcesses processes;
  processes.executables = std::nullopt;
  EXPECT_EQ(process_state_in_folder(processes, "/Games/WoW"), RunState::Unknown);
  // The yes-or-no form has no third answer and turns Unknown into false.
  EXPECT_FALSE(program_running_in_folder(processes, "/Games/WoW"));
  EXPECT_EQ(process_state_in_folder(ProcReader(ProcessEnvironment(), "/no/such/proc"), "/Games/WoW"),
            RunState::Unknown);
}

// A /proc tree with a Linux process, two Wine processes and entries to pass over.
struct ProcTree {
  // Must stay the first member: the paths below are made from it as the members are initialised in
  // order.
  testing::TempDir dir;
  fs::path proc = dir / "proc";
  fs::path own_prefix = dir / "own-pfx";
  fs::path game_prefix = dir / "game-pfx";

  // Lays out a prefix as Wine does, with the drive letter as a link in dosdevices. Its target is
  // relative, so it is resolved from dosdevices and leads to drive_c beside it.
  static void make_prefix(const fs::path& prefix) {
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  }
  // Writes one entry of the tree. A null exe leaves out the link; the link's target need not
  // exist, since only its text is needed. The views carry their NULs, which end each argument and
  // variable as in the real files.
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
    // This process names a prefix of its own, so its drive C is the one in game_prefix. The
    // closing NUL is built from a view, because a string made from the plain literal would be
    // empty.
    process("200", "/usr/lib/wine/wine64-preloader",
            "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0-launch\0"sv,
            std::string("HOME=/root\0WINEPREFIX="sv) + game_prefix.native() + std::string("\0"sv));
    // Names no prefix, so it is expected in the reader's own. Its folder is written in other
    // letters than on disk, which tests that the path is found without regard to case.
    process("300", "/usr/lib/wine/wine64-preloader", "c:\\PROGRAM FILES (X86)\\Tool.exe\0"sv, "HOME=/root\0"sv);
    process("400", nullptr, ""sv, ""sv);
    // The second character is not a colon, so this is no path on a drive, though the rest looks
    // like one.
    process("500", "/usr/bin/env", "Cx\\Games\\Wow.exe\0"sv, ""sv);
    // Neither "self" nor "sys" is a number, so they are entries to pass over.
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
  // A Wine process adds two paths: the loader that its exe link names and the Windows program from
  // its command line.
  EXPECT_TRUE(has("/usr/lib/wine/wine64-preloader"));
  EXPECT_TRUE(has(t.game_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "Wow.exe"));
  // The folder comes back as it is spelled on disk, not as the command line had it. Tool.exe is
  // not on disk and keeps the spelling it was given.
  EXPECT_TRUE(has(t.own_prefix / "drive_c" / "Program Files (x86)" / "Tool.exe"));
  // The game belongs to the prefix its process named; the same folder exists here too, so
  // existence alone must not count.
  EXPECT_FALSE(has(t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "Wow.exe"));

  struct Case {
    fs::path folder;
    RunState want;
  };
  // The second case reaches the folder through the c: link and still matches, so links in the
  // folder asked about are resolved too.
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
  // The command line and the prefix would put the game in own_prefix, so the missing exe link
  // alone keeps it from counting.
  t.process("600", nullptr, "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0"sv,
            std::string("WINEPREFIX="sv) + t.own_prefix.native() + std::string("\0"sv));
  ProcReader reader(ProcessEnvironment({{"WINEPREFIX", t.own_prefix.native()}}), t.proc);
  EXPECT_EQ(process_state_in_folder(reader, t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft"),
            RunState::NotRunning);
  EXPECT_EQ(process_state_in_folder(reader, t.game_prefix / "drive_c"), RunState::Running) << "the others still count";
}

// /proc/<pid>/stat as the kernel writes it: the name in parentheses, then fields 3 to
// 52, the start time the 22nd.
std::string stat_line(const char* pid, std::string_view name, std::uint64_t start) {
  // The state letter is field 3, so the loop starts at 4. Every field but the start time is filled
  // with 1.
  std::string line = std::string(pid) + " (" + std::string(name) + ") S";
  for (int field = 4; field <= 52; ++field) line += " " + (field == 22 ? std::to_string(start) : std::string("1"));
  return line + "\n";
}

TEST(ProcReaderTree, AProcessIsLookedAtOnceUnlessItMayHaveChanged) {
  struct Case {
    const char* what;
    const char* uptime;  // none: not there
    bool stat = true;
    std::function<void(const fs::path& entry)> change;  // none: left as it is
    RunState want = RunState::Running;
    // The second look: fresh, or as a view asks, at the uptime given (none: the same).
    bool fresh = true;
    const char* uptime_then = nullptr;
  };
  // Swaps in a new directory under the same name. The old one still exists while the copy is made,
  // so the two cannot share an inode number. Links are copied as links, because the target of exe
  // may not exist.
  const auto replace_entry = [](const fs::path& entry) {
    fs::copy(entry, entry.string() + ".new", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::rename(entry, entry.string() + ".old");
    fs::rename(entry.string() + ".new", entry);
    fs::remove_all(entry.string() + ".old");
  };
  // Keeps the directory and its stat and changes only the exe link, as when a process runs another
  // program in its place.
  const auto run_another = [](const fs::path& entry) {
    fs::remove(entry / "exe");
    fs::create_symlink("/usr/lib/wine/wine-preloader", entry / "exe");
  };
  for (const Case& c : {
           // The start time of 100 ticks is 1 s after boot. At an uptime of 1000.25 the process is
           // 999.25 s old and its first reading is kept; at 5.00 it is 4 s old and is read again.
           // When the age cannot be told, it is read again as well.
           Case{"the same process, long after it started", "1000.25 9.00\n", true, {}, RunState::NotRunning},
           Case{"a new process under its pid", "1000.25 9.00\n", true, replace_entry},
           Case{"another program run in it", "1000.25 9.00\n", true, run_another},
           Case{"moments after it started", "5.00 1.00\n", true, {}},
           Case{"no stat to tell when it started", "1000.25 9.00\n", false, {}},
           Case{"no uptime to tell the time", nullptr, true, {}},
           // A view's look trusts a settled process for a while; a new one it reads at once.
           Case{"another program run in it, a view's look soon after", "1000.25 9.00\n", true, run_another,
                RunState::NotRunning, false, "1029.00 9.00\n"},
           Case{"another program run in it, a view's look a while after", "1000.25 9.00\n", true, run_another,
                RunState::Running, false, "1030.25 9.00\n"},
           Case{"a new process under its pid, a view's look", "1000.25 9.00\n", true, replace_entry, RunState::Running,
                false},
           Case{"moments after it started, a view's look", "5.00 1.00\n", true, {}, RunState::Running, false},
           Case{"no uptime to tell the time, a view's look", nullptr, true, {}, RunState::Running, false},
       }) {
    ProcTree t;
    using namespace std::string_view_literals;
    // A Wine launcher started 1 s after boot; its command line then becomes the game's,
    // as a re-read would see.
    t.process("700", "/usr/lib/wine/wine64-preloader", "C:\\Launcher.exe\0"sv, ""sv);
    if (c.stat) testing::write_file(t.proc / "700" / "stat", stat_line("700", "Launcher.exe", 100));
    if (c.uptime != nullptr) testing::write_file(t.proc / "uptime", c.uptime);
    ProcReader reader(ProcessEnvironment({{"WINEPREFIX", t.own_prefix.native()}}), t.proc);
    const fs::path game = t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft";
    // This first look gives the reader something to keep, and shows that the launcher alone does
    // not count as the game.
    ASSERT_EQ(process_state_in_folder(reader, game), RunState::NotRunning) << c.what;

    // The command line changes in every case, so the second answer shows what the reader did:
    // Running means it read the entry again, NotRunning that it used what it had kept.
    testing::write_file(t.proc / "700" / "cmdline",
                        "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0"sv);
    if (c.change) c.change(t.proc / "700");
    if (c.uptime_then != nullptr) testing::write_file(t.proc / "uptime", c.uptime_then);
    // For a view's look, time since the first one decides: at 1029.00 it is 28.75 s and the kept
    // answer stands, even with another exe; at 1030.25 it is 30 s and the entry is read again. A
    // replaced entry is noticed at once either way.
    EXPECT_EQ(process_state_in_folder(reader, game, c.fresh), c.want) << c.what;
  }
}

TEST(ProcReaderTree, TheCommandLineIsReadWhenTheNameIsNotTheExecutables) {
  struct Case {
    const char* name;
    const char* exe;
    RunState want;
  };
  for (const Case& c : {
           // All three have the game's command line, and only the name in stat decides whether it
           // is read. "wine64-preloader" has 16 bytes and the kernel keeps 15, so the cut name
           // must still be taken as the executable's own.
           Case{"Wow.exe", "/usr/lib/wine/wine64-preloader", RunState::Running},
           Case{"wine64-preloade", "/usr/lib/wine/wine64-preloader", RunState::NotRunning},  // cut to 15 bytes
           Case{"bash", "/usr/bin/bash", RunState::NotRunning},
       }) {
    ProcTree t;
    using namespace std::string_view_literals;
    t.process("800", c.exe, "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0"sv, ""sv);
    testing::write_file(t.proc / "800" / "stat", stat_line("800", c.name, 5));
    ProcReader reader(ProcessEnvironment({{"WINEPREFIX", t.own_prefix.native()}}), t.proc);
    EXPECT_EQ(process_state_in_folder(reader, t.own_prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft"),
              c.want)
        << c.name;
  }
}

// A copy of cat in dir/bin/held-cat, and a child run with `args` (the copy's path
// appended) whose input is a pipe the test holds open, so that cat, once it runs,
// runs until the test lets go.
class HeldChild {
 public:
  explicit HeldChild(std::vector<std::string> args) {
    fs::create_directories(dir / "bin");
    fs::copy_file("/bin/cat", exe);
    fs::permissions(exe, fs::perms::owner_all);
    // With no other arguments the copy's path is the program itself; after "sh -c script" it is
    // what the script sees as $0.
    args.push_back(exe.native());
    int pipe_fds[2];
    // Close-on-exec keeps the writing end out of the child. If the child held it too, cat would
    // never see its input end. On failure pid stays -1, which the tests check.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not inherit close-on-exec, so it stays open in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    std::vector<char*> argv;
    // These pointers lead into args, which must neither grow nor go away before the spawn; that is
    // why the path was appended first.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid unspecified, so it is set back for release() not to wait for a
    // stranger.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    hold = pipe_fds[1];
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;
  // Runs before the members are destroyed, so cat has ended by the time its folder is removed.
  ~HeldChild() { release(); }

  // Lets cat end, and waits for it.
  bool release() {
    // Must come before the wait: cat ends when its input does, and waiting first would never
    // return. Both members are reset, so a later call, such as the destructor's, does nothing and
    // gives false.
    if (hold >= 0) ::close(hold);
    hold = -1;
    if (pid < 0) return false;
    const bool ended = ::waitpid(pid, nullptr, 0) == pid;
    pid = -1;
    return ended;
  }

  testing::TempDir dir;
  fs::path exe = dir / "bin" / "held-cat";
  pid_t pid = -1;
  int hold = -1;
};

TEST(ProcReaderSystem, FindsARealChildCopiedIntoAFolder) {
  HeldChild child({});
  ASSERT_GT(child.pid, 0);
  const testing::TempDir& dir = child.dir;

  ProcReader reader{ProcessEnvironment::from_process()};
  EXPECT_EQ(process_state_in_folder(reader, dir.path()), RunState::Running);
  EXPECT_EQ(process_state_in_folder(reader, dir / "bin"), RunState::Running);
  EXPECT_EQ(process_state_in_folder(reader, dir / "elsewhere"), RunState::NotRunning);

  // The wait inside release() also removes the child's entry from /proc, so the same reader has to
  // drop a program it had found.
  ASSERT_TRUE(child.release());
  EXPECT_EQ(process_state_in_folder(reader, dir.path()), RunState::NotRunning);
}

TEST(ProcReaderSystem, SeesTheProgramAProcessRunsNext) {
  // A shell that, once told, runs cat in its place (the same pid and start time).
  HeldChild child({"/bin/sh", "-c", "read line; exec \"$0\""});
  ASSERT_GT(child.pid, 0);

  ProcReader reader{ProcessEnvironment::from_process()};
  // The path of the copy stands in the shell's arguments, but the program running is /bin/sh, so
  // the folder has none running yet.
  EXPECT_EQ(process_state_in_folder(reader, child.dir.path()), RunState::NotRunning);
  ASSERT_EQ(::write(child.hold, "\n", 1), 1);
  const fs::path link = "/proc/" + std::to_string(child.pid) + "/exe";
  // The shell runs cat in its own time, so the link is polled until it names the copy. The wait
  // does not block; it ends the test if the shell has died, where the loop would otherwise go on
  // forever.
  for (std::error_code ec; fs::read_symlink(link, ec) != child.exe;) {
    ASSERT_NE(::waitpid(child.pid, nullptr, WNOHANG), child.pid) << "the shell ended";
  }
  // The pid and the start time are those of the first look, so a reader that went by these alone
  // would still answer NotRunning.
  EXPECT_EQ(process_state_in_folder(reader, child.dir.path()), RunState::Running);
  EXPECT_TRUE(child.release());
}

}  // namespace
}  // namespace brenmar
