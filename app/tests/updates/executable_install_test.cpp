/*
 * Installs a real second program over a first one in a temporary folder and checks what is left on
 * disk and what gets started. The fixture sets up version 1.0.0 before each test, and
 * install_executable is driven through seams that replace or watch the start, the end and the
 * moments before each step. To learn which version is in place, the tests run the installed file
 * and read the report it writes. The kill test does its install in a forked child, so that the
 * death of that process leaves the test itself running.
 */
#include "updates/executable_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <variant>

#include "files/files.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// A view without a copy: the string must outlive the span, so pass a named string whenever the
// span is kept beyond the call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An end that does nothing, so an install that got as far as ending would return to the test
// instead of stopping the test process. The other seams keep their defaults.
ExecutableInstallSeams ending_seams() {
  ExecutableInstallSeams seams;
  seams.end = [](int) {};
  return seams;
}

class ExecutableInstall : public ::testing::Test {
 protected:
  // The checks for empty contents matter because later comparisons use these strings: two
  // unreadable fixtures would otherwise compare equal.
  void SetUp() override {
    old_program = read_file(FIXTURE_V1);
    new_program = read_file(FIXTURE_V2);
    ASSERT_FALSE(old_program.empty());
    ASSERT_FALSE(new_program.empty());
    fs::create_directories(dir / "bin");
    fs::copy_file(FIXTURE_V1, executable);
    fs::permissions(executable, fs::perms(0755));
  }

  // Runs whatever is at the executable's path and gives the version it reports.
  std::string run_installed() {
    // Removes the report of an earlier run first; otherwise a program that writes nothing would
    // seem to report the old version.
    const fs::path report = dir / "report-of-run";
    fs::remove(report);
    const auto pid = spawn_process({executable, {executable.string(), "--report", report.string()}, {}, false});
    if (!pid) return "(not started)";
    const auto status = wait_for_exit(*pid);
    if (!status || *status != 0) return "(failed)";
    return read_file(report);
  }

  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "bin")) names.push_back(entry.path().filename().string());
    return names;
  }

  // The restarted program writes to a report of its own, apart from the one run_installed() uses,
  // so neither run can be taken for the other.
  ExecutableTarget target() {
    return {executable, {executable.string(), "--report", (dir / "report-of-restart").string()}, {}};
  }

  // Must stay declared before executable, whose initializer uses it; members are initialized in
  // the order of declaration.
  TempDir dir;
  fs::path executable = dir / "bin" / "brenmar-ui";
  std::string old_program;
  std::string new_program;
};

TEST_F(ExecutableInstall, ReplacesTheProgramStartsTheNewOneAndEnds) {
  std::optional<pid_t> started;
  std::optional<int> ended;
  ExecutableInstallSeams seams;
  seams.start = [&](const SpawnRequest& request) {
    EXPECT_TRUE(request.new_session);
    auto pid = spawn_process(request);
    if (pid) started = *pid;
    return pid;
  };
  seams.end = [&](int code) { ended = code; };

  const auto result = install_executable(target(), bytes_of(new_program), seams);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(started.has_value());
  const auto status = wait_for_exit(*started);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_file(dir / "report-of-restart"), "2.0.0");  // the new program answered
  EXPECT_EQ(ended, 0);

  EXPECT_EQ(read_file(executable), new_program);
  // The mask keeps the set-id and sticky bits along with the nine rwx bits, so an extra special
  // bit would fail the comparison as well.
  EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755));
  // The program must be the only name in its folder, so a temporary file left behind by the
  // replacement fails here.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"brenmar-ui"});
}

// A kill before each step of the install leaves a whole, runnable program: the old
// one up to the rename, the new one from then on. The next install finishes and
// leaves nothing behind.
TEST_F(ExecutableInstall, KillAtEachStepLeavesARunnableProgram) {
  using Step = std::variant<ReplaceStep, ExecutableStep>;
  struct Case {
    Step at;
    const char* runs;
  };
  const Case cases[] = {
      {ReplaceStep::Create, "1.0.0"},   {ReplaceStep::Write, "1.0.0"},   {ReplaceStep::Sync, "1.0.0"},
      {ReplaceStep::Close, "1.0.0"},    {ReplaceStep::Rename, "1.0.0"},  {ReplaceStep::SyncFolder, "2.0.0"},
      {ExecutableStep::Start, "2.0.0"}, {ExecutableStep::Exit, "2.0.0"},
  };
  for (const Case& c : cases) {
    // The two enums may share numeric values, so executable steps are traced from 100 up to tell
    // them apart from replace steps.
    SCOPED_TRACE(c.at.index() == 0 ? static_cast<int>(std::get<ReplaceStep>(c.at))
                                   : 100 + static_cast<int>(std::get<ExecutableStep>(c.at)));
    // The case before ended with 2.0.0 in place, so each one has to begin by putting 1.0.0 back.
    fs::copy_file(FIXTURE_V1, executable, fs::copy_options::overwrite_existing);

    // SIGKILL cannot be caught, so the child dies on the spot with no destructor or cleanup run,
    // as in a real kill.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ExecutableInstallSeams seams;
      // The hook runs before its step. A kill at Rename therefore leaves the old 1.0.0, while a
      // kill at SyncFolder comes after the rename and leaves 2.0.0.
      seams.before_replace_step = [&](ReplaceStep s) {
        if (Step(s) == c.at) ::raise(SIGKILL);
      };
      seams.before_step = [&](ExecutableStep s) {
        if (Step(s) == c.at) ::raise(SIGKILL);
      };
      // Reports success without starting anything, so the child goes on to the Exit step, where
      // the last case kills it.
      seams.start = [](const SpawnRequest&) -> std::expected<pid_t, int> { return 1; };
      seams.end = [](int) { ::_exit(0); };
      (void)install_executable(target(), bytes_of(new_program), seams);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the hook never fired, the child would leave through one of the _exit calls and this would
    // fail, so a step that is skipped cannot pass unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(run_installed(), c.runs);

    // Runs the install again over whatever the kill left, here in the test process, so end must
    // return.
    ExecutableInstallSeams finish;
    finish.start = [](const SpawnRequest&) -> std::expected<pid_t, int> { return 1; };
    finish.end = [](int) {};
    ASSERT_TRUE(install_executable(target(), bytes_of(new_program), finish).has_value());
    EXPECT_EQ(run_installed(), "2.0.0");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"brenmar-ui"});
  }
}

TEST_F(ExecutableInstall, RefusesALinkAndChangesNothing) {
  const fs::path real = dir / "real-program";
  fs::rename(executable, real);
  fs::create_symlink(real, executable);
  const auto result = install_executable(target(), bytes_of(new_program), ending_seams());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), UpdateFailureKind::FileSystem);
  EXPECT_TRUE(fs::is_symlink(executable));
  // The program behind the link must keep its old bytes: the refusal may neither replace the link
  // nor write through it.
  EXPECT_EQ(read_file(real), old_program);
}

// The start comes after the replacement, so when it fails the new program is already in place and
// is not rolled back. The running process must not end, since nothing has taken over from it.
TEST_F(ExecutableInstall, AFailedStartKeepsTheNewProgramAndDoesNotEnd) {
  bool ended = false;
  ExecutableInstallSeams seams;
  seams.start = [](const SpawnRequest&) -> std::expected<pid_t, int> { return std::unexpected(ENOEXEC); };
  seams.end = [&](int) { ended = true; };
  const auto result = install_executable(target(), bytes_of(new_program), seams);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), UpdateFailureKind::StartFailed);
  EXPECT_FALSE(ended);
  EXPECT_EQ(run_installed(), "2.0.0");
}

}  // namespace
}  // namespace brenmar
