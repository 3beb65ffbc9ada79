// The built program as a user starts it, under this test's display and session bus:
// a second start hands over to the running instance, which shows its window again,
// and exits 0; without a session bus every start runs on its own. The launcher, copied
// beside a stand-in window program, shows which starts it hands over itself and which
// become the window program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brenmar {
namespace {

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> texts;
  for (char** at = environ; *at != nullptr; ++at) {
    bool replaced = false;
    for (const std::string& entry : extra) {
      const auto name = entry.substr(0, entry.find('=') + 1);
      replaced = replaced || std::string_view(*at).starts_with(name);
    }
    if (!replaced) texts.emplace_back(*at);
  }
  texts.insert(texts.end(), extra.begin(), extra.end());
  return texts;
}

// Starts `argv` with the environment; its standard output (or `stream`) is captured
// when asked.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int* output = nullptr,
            int stream = STDOUT_FILENO) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env_texts = env;
  std::vector<char*> envp;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  if (output != nullptr && pipe(pipe_fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], stream);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    close(pipe_fds[1]);
    *output = pipe_fds[0];
  }
  return pid;
}

// What a command prints (on `stream`), once it has ended; its wait status to `status`.
std::string output_of(std::vector<std::string> argv, int stream = STDOUT_FILENO, int* status = nullptr) {
  int out = -1;
  const pid_t pid = spawn(std::move(argv), environment_with({}), &out, stream);
  std::string text;
  char chunk[256];
  ssize_t n = 0;
  while ((n = read(out, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(out);
  waitpid(pid, status, 0);
  return text;
}

// How long a start may take on a loaded machine; it only bounds a failure.
constexpr std::chrono::seconds kStartLimit{90};

// The ids of the program's windows that are shown (of one process when `pid` is
// given); with `wait`, waits up to kStartLimit for one, as xdotool's --sync waits. Each
// look is a fresh xdotool run, since a window that GTK drops during its walk of the
// tree ends that run with an X error.
std::vector<std::string> shown_windows(bool wait, pid_t pid = 0) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    std::vector<std::string> args{"timeout", std::to_string(std::max<long>(left.count(), 1)), "xdotool", "search"};
    if (wait) args.push_back("--sync");
    args.push_back("--onlyvisible");
    if (pid > 0) args.insert(args.end(), {"--pid", std::to_string(pid)});
    args.insert(args.end(), {"--name", "^Brenmar UI$"});
    std::istringstream lines(output_of(args));
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    if (!wait || !ids.empty() || std::chrono::steady_clock::now() >= deadline) return ids;
  }
}

class Program {
 public:
  explicit Program(const std::filesystem::path& home, std::vector<std::string> extra = {},
                   std::vector<std::string> argv = {BRENMAR_PROGRAM}) {
    extra.push_back("HOME=" + home.string());
    extra.push_back("XDG_DATA_HOME=" + (home / "data").string());
    extra.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    pid_ = spawn(std::move(argv), environment_with(extra));
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && !ended_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t pid() const { return pid_; }
  // The exit status once it ended by itself within `limit`; none otherwise.
  std::optional<int> exit_within(std::chrono::seconds limit) {
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (handle < 0) return std::nullopt;
    pollfd ended{handle, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(limit.count() * 1000));
    close(handle);
    int status = 0;
    if (ready != 1 || waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

std::filesystem::path fresh_home(const std::string& tag) {
  const auto home = std::filesystem::temp_directory_path() / ("brenmar-instance-" + std::to_string(getpid()) + tag);
  std::filesystem::create_directories(home);
  return home;
}

// Starts the program, hides its window and starts `second`: that start must exit 0
// and bring the running window back.
void expect_second_start_shows_the_window(const std::string& tag, std::vector<std::string> second,
                                          std::vector<std::string> environment = {}) {
  const auto home = fresh_home(tag);
  Program first(home);
  const auto shown = shown_windows(true);
  ASSERT_EQ(shown.size(), 1u) << "the first start shows no window";
  output_of({"xdotool", "windowunmap", "--sync", shown[0]});
  ASSERT_TRUE(shown_windows(false).empty());

  Program again(home, std::move(environment), std::move(second));
  EXPECT_EQ(again.exit_within(kStartLimit), 0);
  EXPECT_EQ(shown_windows(true), shown) << "the running window did not come back";
  EXPECT_TRUE(first.running());
}

TEST(SingleInstance, ASecondStartShowsTheRunningWindowAndExits) {
  expect_second_start_shows_the_window("a", {BRENMAR_PROGRAM});
}

TEST(SingleInstance, WithoutASessionBusEachStartRuns) {
  const auto home = fresh_home("b");
  Program first(home, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  ASSERT_EQ(shown_windows(true, first.pid()).size(), 1u);
  Program second(home, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  EXPECT_EQ(shown_windows(true, second.pid()).size(), 1u) << "the second start shows no window of its own";
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

TEST(SingleInstance, TwoFirstStartsAtOnceEndWithOneInstance) {
  const auto home = fresh_home("c");
  Program one(home);
  Program two(home);
  const auto shown = shown_windows(true);
  EXPECT_EQ(shown.size(), 1u);
  // The one that lost the race hands over and ends; the other keeps running.
  const int handles[] = {static_cast<int>(syscall(SYS_pidfd_open, one.pid(), 0)),
                         static_cast<int>(syscall(SYS_pidfd_open, two.pid(), 0))};
  pollfd ended[] = {{handles[0], POLLIN, 0}, {handles[1], POLLIN, 0}};
  const int ready = poll(ended, 2, static_cast<int>(std::chrono::milliseconds(kStartLimit).count()));
  for (const int handle : handles) close(handle);
  ASSERT_EQ(ready, 1) << "not exactly one of the two starts ended";
  Program& loser = (ended[0].revents & POLLIN) != 0 ? one : two;
  Program& winner = &loser == &one ? two : one;
  EXPECT_EQ(loser.exit_within(std::chrono::seconds(1)), 0);
  EXPECT_TRUE(winner.running());
  EXPECT_EQ(shown_windows(true), shown);
}

// A copy of the launcher beside a stand-in window program that records its arguments
// in `record` and exits 7.
struct LauncherCopy {
  std::filesystem::path folder;
  std::filesystem::path launcher;
  std::filesystem::path record;

  explicit LauncherCopy(const std::string& tag, bool with_window_program = true) {
    folder = fresh_home("launcher-" + tag);
    launcher = folder / "brenmar-ui";
    record = folder / "record";
    std::filesystem::copy_file(BRENMAR_PROGRAM, launcher, std::filesystem::copy_options::overwrite_existing);
    if (!with_window_program) return;
    const auto stand_in = folder / "brenmar-ui-window";
    std::FILE* file = std::fopen(stand_in.c_str(), "w");
    std::fputs("#!/bin/sh\nprintf '%s\\n' \"$@\" \"$BRENMAR_TEST_MARK\" > \"$(dirname \"$0\")/record\"\nexit 7\n",
               file);
    std::fclose(file);
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
  }
  // The stand-in's arguments and then the marker variable; none when it never ran.
  std::optional<std::string> recorded() const {
    std::FILE* file = std::fopen(record.c_str(), "r");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char chunk[256];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return text;
  }
};

TEST(Launcher, HandsASecondStartOverWithoutTheWindowProgram) {
  const LauncherCopy copy("hand-over");
  expect_second_start_shows_the_window("d", {copy.launcher.string(), "ignored"},
                                       {"DESKTOP_STARTUP_ID=brenmar-test_TIME0"});
  EXPECT_EQ(copy.recorded(), std::nullopt) << "the launcher ran the window program";
}

// A start the launcher cannot hand over becomes the window program, with the same
// arguments and environment, and the window program's exit code is the start's.
void expect_passed_on(const std::filesystem::path& home, const std::string& tag, std::vector<std::string> arguments,
                      std::vector<std::string> environment) {
  SCOPED_TRACE(tag);
  const LauncherCopy copy(tag);
  std::vector<std::string> argv{copy.launcher.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  environment.push_back("BRENMAR_TEST_MARK=passed-on");
  Program start(home, environment, argv);
  EXPECT_EQ(start.exit_within(kStartLimit), 7);
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(copy.recorded(), expected + "passed-on\n");
}

TEST(Launcher, PassesOnEveryStartItCannotHandOver) {
  const auto home = fresh_home("e");
  expect_passed_on(home, "nothing-runs", {"z"}, {});
  Program running(home);
  ASSERT_EQ(shown_windows(true, running.pid()).size(), 1u);
  expect_passed_on(home, "automation", {"--automation"}, {});
  expect_passed_on(home, "automation-among-others", {"x", "--automation", "y"}, {});
  expect_passed_on(home, "no-bus", {}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  EXPECT_TRUE(running.running());
}

TEST(Launcher, WithoutItsWindowProgramStopsWithTheStartUpFailure) {
  const LauncherCopy copy("alone", false);
  int status = 0;
  const std::string text = output_of({copy.launcher.string()}, STDERR_FILENO, &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_TRUE(text.starts_with("Brenmar UI could not start: ")) << text;
  EXPECT_NE(text.find((copy.folder / "brenmar-ui-window").string()), std::string::npos) << text;
}

}  // namespace
}  // namespace brenmar
