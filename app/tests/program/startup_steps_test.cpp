/*
 * Checks the helpers of a program start against real threads, descriptors and folders, so the
 * system's own answers decide each result. Tests that need environment variables build a
 * ProcessEnvironment and hand it over, which leaves the test process's own environment untouched.
 * Folders and files made on disk carry the process id in their names, so runs side by side do not
 * meet. The RunFolder part follows one object through its order of use: nothing on construction, a
 * folder on the first get, the same folder on later ones, then removal.
 */
#include "program/startup_steps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/run_folder.h"

namespace brenmar {
namespace {

TEST(StartupSteps, TheUserAgentNamesVersionAndEnvironment) {
  EXPECT_EQ(user_agent_text("0.1.48", "production"), "BrenmarUI/0.1.48 (production)");
  EXPECT_EQ(user_agent_text("1.0.0-beta.2", "preprod"), "BrenmarUI/1.0.0-beta.2 (preprod)");
}

TEST(StartupSteps, TheConfigurationThreadRunsOnItsOwnStack) {
  // Deeper than a default 8 MiB main stack would allow is not needed: a 6 MiB local
  // array fails on a small stack and fits on the configuration thread's.
  bool ran = false;
  EXPECT_TRUE(run_on_own_stack(kConfigurationStack, [&] {
                // Volatile keeps the compiler from dropping the array, and writing its first and
                // last byte makes the thread really reach across all 6291456 bytes of stack.
                volatile char big[6 * 1024 * 1024];
                big[0] = 1;
                big[sizeof big - 1] = 1;
                ran = big[0] == 1;
              }).has_value());
  EXPECT_TRUE(ran);

  // An exception that leaves a thread's function would normally end the process; here it has to
  // come back to the caller as a value.
  const auto threw = run_on_own_stack(kConfigurationStack, [] { throw std::runtime_error("no configuration"); });
  ASSERT_FALSE(threw.has_value());
  EXPECT_EQ(threw.error(), ThreadRun::Threw);

  // Half the range of size_t is more than any address space can give a stack, so the thread cannot
  // be created and the empty callable is not the cause of the failure.
  const auto refused = run_on_own_stack(std::numeric_limits<std::size_t>::max() / 2, [] {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ThreadRun::NotStarted);
}

// Lists folders and links as well as files, by path relative to the folder. Links to folders are
// not entered, and the set makes the result independent of the order in which the disk lists
// entries.
std::set<std::string> files_under(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

TEST(StartupSteps, LeftoverWritesAreRemovedAndNothingElse) {
  const auto folder = std::filesystem::temp_directory_path() / ("brenmar-leftovers-" + std::to_string(getpid()));
  // A process id can come round again, so what an earlier run may have left under this name goes
  // first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "packs");
  std::filesystem::create_directories(folder / "published");
  std::filesystem::create_directories(folder / "web");
  // Four of these must go: settings.json.part, settings.json.part.a1b2, packs/retail.json.part9
  // and published/forever.json.part. The near misses stay: packs/.json.part has nothing before
  // .json, other.json.part is not a settings file at the top, and web is not a folder that is
  // tidied.
  const char* files[] = {
      "settings.json",           "settings.json.part",        "settings.json.part.a1b2", "packs/retail.json",
      "packs/retail.json.part9", "packs/.json.part",          "packs/notes.txt",         "published/forever.json.part",
      "published/forever.json",  "web/settings.json.part.x1", "other.json.part",
  };
  for (const char* name : files) std::ofstream(folder / name) << "{}";
  // This folder and the link below have names that match a leftover write, so their survival shows
  // that the name alone does not decide.
  std::filesystem::create_directories(folder / "published" / "old.json.part.dir");
  std::filesystem::create_symlink(folder / "settings.json", folder / "settings.json.part.link");

  remove_leftover_writes(folder);

  EXPECT_EQ(
      files_under(folder),
      (std::set<std::string>{"settings.json", "settings.json.part.link", "packs", "packs/retail.json",
                             "packs/.json.part", "packs/notes.txt", "published", "published/forever.json",
                             "published/old.json.part.dir", "web", "web/settings.json.part.x1", "other.json.part"}));
  std::filesystem::remove_all(folder);
  // A folder that is not there is no failure.
  remove_leftover_writes(folder);
}

// The start-up benchmark hands the program a pipe; a number naming anything else (a
// file the program opened itself, a terminal, a socket) must never be written to.
TEST(StartupSteps, TheFirstReplyMarkGoesOnlyToAPipe) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int socket_fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_fds), 0);
  const auto file_path = std::filesystem::temp_directory_path() / ("brenmar-first-reply-" + std::to_string(getpid()));
  const int file = open(file_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  const int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  // Made after the other descriptors and closed at once, so the number is known to be free.
  // Opening anything between here and the checks could take the number again and spoil the case
  // for a closed descriptor.
  int closed_fds[2];
  ASSERT_EQ(pipe(closed_fds), 0);
  close(closed_fds[0]);
  close(closed_fds[1]);
  const int write_end = pipe_fds[1];
  const struct {
    const char* what;
    std::optional<std::string> value;
    // The answer expected: the same number for a pipe, or -1 for none. The read end is answered
    // too, so the check is for a pipe and not for the direction.
    int fd;
  } cases[] = {
      {"unset", std::nullopt, -1},
      {"the write end of a pipe", std::to_string(write_end), write_end},
      {"the read end of a pipe", std::to_string(pipe_fds[0]), pipe_fds[0]},
      {"a regular file", std::to_string(file), -1},
      {"a device", std::to_string(device), -1},
      {"a socket", std::to_string(socket_fds[0]), -1},
      {"a descriptor that is not open", std::to_string(closed_fds[1]), -1},
      {"empty", "", -1},
      {"not a number", "pipe", -1},
      {"a number with more after it", std::to_string(write_end) + "x", -1},
      {"a number with a blank before it", " " + std::to_string(write_end), -1},
      {"negative", "-1", -1},
      {"too large", "99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    // An unset variable and one set to an empty text are separate cases, so the variable is added
    // only when the case has a value.
    const ProcessEnvironment env =
        c.value ? ProcessEnvironment().with("BRENMAR_FIRST_REPLY_FD", *c.value) : ProcessEnvironment();
    EXPECT_EQ(first_reply_pipe(env), c.fd) << c.what;
  }
  // The pair in closed_fds is left out because both its ends are closed already.
  for (const int fd : {pipe_fds[0], pipe_fds[1], socket_fds[0], socket_fds[1], file, device}) close(fd);
  std::filesystem::remove(file_path);
}

TEST(StartupSteps, ARestartedProgramIsNotHandedTheFirstReplyDescriptor) {
  const ProcessEnvironment env = ProcessEnvironment()
                                     .with("HOME", "/home/player")
                                     .with("BRENMAR_FIRST_REPLY_FD", "7")
                                     .with("BRENMAR_FIRST_REPLY_FD_NOTE", "kept")
                                     .with("XDG_DATA_HOME", "/home/player/data");
  // Only the exact name is dropped: the longer name that begins with it stays. The entries come
  // out sorted by name, not in the order they were added.
  EXPECT_EQ(restart_environment(env), (std::vector<std::string>{"BRENMAR_FIRST_REPLY_FD_NOTE=kept", "HOME=/home/player",
                                                                "XDG_DATA_HOME=/home/player/data"}));
}

TEST(RunFolder, IsMadeOnFirstUseForThisUserAndRemovedWithWhatItHolds) {
  const auto temp = std::filesystem::temp_directory_path() / ("brenmar-run-folder-" + std::to_string(getpid()));
  std::filesystem::remove_all(temp);
  std::filesystem::create_directories(temp);
  const auto outside = temp / "outside.txt";
  std::ofstream(outside) << "kept";
  {
    RunFolder folder(ProcessEnvironment().with("TMPDIR", temp.string()));
    EXPECT_EQ(files_under(temp), (std::set<std::string>{"outside.txt"})) << "made before it was asked for";
    const auto made = folder.get();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->parent_path(), temp);
    EXPECT_TRUE(made->filename().string().starts_with("com.brenmar.ui-"));
    EXPECT_EQ(folder.get(), made) << "a second use makes another folder";
    // The mask leaves only the nine permission bits, so the comparison is with exactly 0700:
    // nothing for the group or others.
    EXPECT_EQ(std::filesystem::status(*made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::filesystem::create_directories(*made / "icons" / "hicolor");
    std::ofstream(*made / "icons" / "hicolor" / "icon.png") << "png";
    // A link out of the folder: removal must delete the link itself and leave outside.txt in
    // place.
    std::filesystem::create_symlink(outside, *made / "link");
    folder.remove();
    EXPECT_FALSE(std::filesystem::exists(*made));
    EXPECT_EQ(files_under(temp), (std::set<std::string>{"outside.txt"})) << "removal followed a link";
  }
  // A relative TMPDIR is not used: the folder goes to /tmp, never below the working folder.
  RunFolder relative(ProcessEnvironment().with("TMPDIR", "relative"));
  const auto made = relative.get();
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->parent_path(), std::filesystem::path("/tmp"));
  relative.remove();
  // One that cannot be made is none, and nothing is removed.
  RunFolder missing(ProcessEnvironment().with("TMPDIR", (temp / "no-such-folder").string()));
  // Only the run folder itself is made, never a missing parent, and a failure gives an empty
  // optional instead of falling back to /tmp.
  EXPECT_EQ(missing.get(), std::nullopt);
  missing.remove();
  std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace brenmar
