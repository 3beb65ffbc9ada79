// The close and quit rules over a real Core and install lock, with a window that
// records what it was asked to do.
#include "program/close_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_accessors.h"
#include "state/install_lock_holders.h"
#include "state/test_core.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::make_test_core;

// Nearly every call appends one word to a single ordered list, and tests compare the whole list,
// so an extra, missing or reordered call fails them. The calls that return a bool report success.
class RecordingWindow final : public MainWindow {
 public:
  void show() override { record("show"); }
  void hide() override { record("hide"); }
  // record() returns void, so the comma operator runs it first and then yields true as the result.
  bool request_close() override { return record("close"), true; }
  bool minimize() override { return record("minimize"), true; }
  bool maximize() override { return record("maximize"), true; }
  bool unmaximize() override { return record("unmaximize"), true; }
  // A fixed answer that is not recorded, so asking for the state never shows up in acts().
  std::optional<bool> is_maximized() override { return false; }
  bool start_drag() override { return record("drag"), true; }
  void request_exit(int code) override { record("exit " + std::to_string(code)); }

  // Returns a copy made under the mutex, so a test can compare it while another thread is still
  // recording.
  std::vector<std::string> acts() {
    std::lock_guard held(mutex_);
    return acts_;
  }
  // Waits for an exit request (the quit-when-done thread makes it).
  bool wait_for_exit(std::chrono::seconds limit) {
    std::unique_lock held(mutex_);
    // The predicate is tested before the first sleep, so an exit recorded before this call returns
    // true at once. On timeout the result is false.
    return changed_.wait_for(held, limit, [this] {
      for (const auto& act : acts_) {
        // A prefix match accepts any exit code; callers check the exact "exit 0" through acts().
        if (act.starts_with("exit")) return true;
      }
      return false;
    });
  }

 private:
  void record(std::string act) {
    std::lock_guard held(mutex_);
    acts_.push_back(std::move(act));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> acts_;
};

using testing::InstallRunning;
using testing::mark_failed_install;

// Tries the lock from a separate thread, so the attempt is never made by a thread that already
// holds it. The join orders the write to the plain bool before the read, and the value try_take()
// returned is a temporary that ends within its own statement.
bool lock_is_free(InstallLock& lock) {
  bool free = false;
  std::thread([&] { free = lock.try_take().has_value(); }).join();
  return free;
}

// What the settings hold before the rule runs. None leaves the folder empty, Broken writes cut-off
// JSON, and NoFolder builds the core without giving it a folder.
enum class Setting { None, Keep, Quit, Broken, NoFolder };
// Held puts an InstallRunning in the fixture, which a test can end. Marked leaves nothing there to
// end, so resetting install does not free the lock.
enum class Lock { Free, Held, Marked };

// One core, window and temporary folder per case. Cases must not share a fixture, because a quit
// leaves the install lock taken.
struct Fixture {
  std::filesystem::path folder;
  testing::CoreHarness harness;
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::optional<InstallRunning> install;

  Fixture(Setting setting, Lock lock) {
    // The process id separates test processes running side by side, and the counter separates
    // fixtures within one: process 4711 gets brenmar-close-4711-0, then brenmar-close-4711-1. A
    // leftover folder from an earlier process with the same id is removed first.
    folder = std::filesystem::temp_directory_path() /
             ("brenmar-close-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    harness = setting == Setting::NoFolder ? make_test_core() : make_test_core(folder);
    Core& core = *harness.core;
    core.main_window.set(window);
    if (setting == Setting::Keep) {
      // EXPECT rather than ASSERT, because googletest's fatal assertions return from the function
      // and cannot be used in a constructor.
      EXPECT_TRUE(settings_set_on_close(*core.settings, OnClose::Keep));
    }
    if (setting == Setting::Quit) {
      EXPECT_TRUE(settings_set_on_close(*core.settings, OnClose::Quit));
    }
    // The temporary stream closes at the end of this statement, so the broken text is in the file
    // before any rule reads it.
    if (setting == Setting::Broken) std::ofstream(folder / "settings.json") << "{\"onClose\":";
    if (lock == Lock::Held) install.emplace(core.install_lock);
    if (lock == Lock::Marked) mark_failed_install(core.install_lock);
  }
  ~Fixture() {
    // The install ends here, while the core whose lock it was given still exists.
    install.reset();
    std::filesystem::remove_all(folder);
  }
  Core& core() { return *harness.core; }
  std::optional<std::string> pending() { return core().pending_ask.copy(); }

  static int& counter() {
    static int n = 0;
    return n;
  }
};

// Each row runs twice on fresh fixtures: once as a close request, seen through the window and the
// pending question, and once as the command, seen through its return value.
TEST(CloseRules, ACloseRequestFollowsTheSettingAndTheInstallLock) {
  const struct {
    const char* what;
    Setting setting;
    Lock lock;
    CloseAnswer answer;
    std::optional<std::string> pending;  // after a close request
    std::vector<std::string> acts;       // of the window, for the close request
    // False for a quit that went through, which keeps the lock, and for a failed install, whose
    // mark outlasts the reset.
    bool lock_free_after;                // once the install, if any, has ended
  } cases[] = {
      {"no setting asks the page", Setting::None, Lock::Free, CloseAnswer::Ask, "close", {}, true},
      {"an unreadable file asks", Setting::Broken, Lock::Free, CloseAnswer::Ask, "close", {}, true},
      {"no app-data folder asks", Setting::NoFolder, Lock::Free, CloseAnswer::Ask, "close", {}, true},
      {"keep hides", Setting::Keep, Lock::Free, CloseAnswer::Hidden, std::nullopt, {"hide"}, true},
      {"keep hides during an install", Setting::Keep, Lock::Held, CloseAnswer::Hidden, std::nullopt, {"hide"}, true},
      {"quit ends the program and keeps the lock",
       Setting::Quit,
       Lock::Free,
       CloseAnswer::Quitting,
       std::nullopt,
       {"exit 0"},
       false},
      {"quit during an install is busy", Setting::Quit, Lock::Held, CloseAnswer::Busy, "quit_busy", {}, true},
      {"quit after a failed install is busy", Setting::Quit, Lock::Marked, CloseAnswer::Busy, "quit_busy", {}, false},
  };
  for (const auto& c : cases) {
    {
      Fixture f(c.setting, c.lock);
      on_close_requested(f.core());
      EXPECT_EQ(f.pending(), c.pending) << c.what;
      EXPECT_EQ(f.window->acts(), c.acts) << c.what;
      // Must come before the probe, or a Held row would find the lock taken by the test's own
      // install. On the other rows install is empty and this does nothing.
      f.install.reset();
      EXPECT_EQ(lock_is_free(f.core().install_lock), c.lock_free_after) << c.what;
    }
    {
      // The command answers the same and leaves no question for the page.
      Fixture f(c.setting, c.lock);
      EXPECT_EQ(window_close_rule(f.core()), c.answer) << c.what;
      EXPECT_EQ(f.pending(), std::nullopt) << c.what;
    }
  }
}

TEST(CloseRules, TheCloseChoiceIsCheckedStoredAndCarriedOut) {
  const struct {
    const char* what;
    const char* choice;
    bool remember;
    Setting setting;
    Lock lock;
    std::optional<CloseAnswer> answer;  // none: the error below
    const char* error;
    std::vector<std::string> acts;
    // The setting read back afterwards. An unremembered "quit" over Keep still reads Keep, while a
    // remembered "quit" during an install is stored although the answer is Busy.
    std::optional<OnClose> stored;
  } cases[] = {
      {"keep", "keep", false, Setting::None, Lock::Free, CloseAnswer::Hidden, "", {"hide"}, std::nullopt},
      {"keep, remembered", "keep", true, Setting::None, Lock::Free, CloseAnswer::Hidden, "", {"hide"}, OnClose::Keep},
      {"quit", "quit", false, Setting::Keep, Lock::Free, CloseAnswer::Quitting, "", {"exit 0"}, OnClose::Keep},
      {"quit during an install", "quit", true, Setting::None, Lock::Held, CloseAnswer::Busy, "", {}, OnClose::Quit},
      {"quit after a failed install",
       "quit",
       false,
       Setting::None,
       Lock::Marked,
       CloseAnswer::Busy,
       "",
       {},
       std::nullopt},
      {"letter case counts",
       "Keep",
       true,
       Setting::None,
       Lock::Free,
       std::nullopt,
       "invalid_request",
       {},
       std::nullopt},
      {"an empty choice", "", false, Setting::None, Lock::Free, std::nullopt, "invalid_request", {}, std::nullopt},
      // Nowhere to remember it: the choice holds for this run.
      {"remembered without a folder",
       "quit",
       true,
       Setting::NoFolder,
       Lock::Free,
       CloseAnswer::Quitting,
       "",
       {"exit 0"},
       std::nullopt},
      {"keep remembered without a folder",
       "keep",
       true,
       Setting::NoFolder,
       Lock::Free,
       CloseAnswer::Hidden,
       "",
       {"hide"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture f(c.setting, c.lock);
    const auto answer = window_close_choose(f.core(), c.choice, c.remember);
    if (c.answer) {
      // Stops the test here, since the next line dereferences the answer.
      ASSERT_TRUE(answer.has_value()) << c.what;
      EXPECT_EQ(*answer, *c.answer) << c.what;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.what;
      EXPECT_EQ(answer.error().code(), c.error) << c.what;
    }
    EXPECT_EQ(f.window->acts(), c.acts) << c.what;
    // Even a Busy answer leaves no pending question, unlike a close request, because the caller
    // gets the answer directly.
    EXPECT_EQ(f.pending(), std::nullopt) << c.what;
    // Without a settings object there is nothing to read back, so the row's stored value is not
    // compared.
    if (f.core().settings != nullptr) {
      EXPECT_EQ(settings_on_close(*f.core().settings), c.stored) << c.what;
    }
  }
}

// The choice is saved before it is acted on: when the save fails, no exit is requested and the
// lock is not left taken. Passing true for remember is what makes the call reach the save.
TEST(CloseRules, AFailedSaveCarriesNothingOut) {
  Fixture f(Setting::None, Lock::Free);
  // A folder where the settings file should be: the save fails.
  std::filesystem::create_directories(f.folder / "settings.json");
  const auto answer = window_close_choose(f.core(), "quit", true);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code(), "internal");
  EXPECT_TRUE(f.window->acts().empty());
  EXPECT_TRUE(lock_is_free(f.core().install_lock));
  EXPECT_EQ(testing::error_of(on_close_set(f.core(), "keep")).code(), "internal");
}

TEST(CloseRules, TheCloseSettingAloneIsStored) {
  Fixture f(Setting::None, Lock::Free);
  ASSERT_TRUE(on_close_set(f.core(), "quit").has_value());
  EXPECT_EQ(settings_on_close(*f.core().settings), OnClose::Quit);
  EXPECT_TRUE(f.window->acts().empty());
  EXPECT_EQ(testing::error_of(on_close_set(f.core(), "QUIT")).code(), "invalid_request");
  // The rejected value left the earlier one in place.
  EXPECT_EQ(settings_on_close(*f.core().settings), OnClose::Quit);
}

// A busy quit from the tray also shows the window, which a busy close request does not. Ids are
// case-sensitive, and an unknown or empty one does nothing.
TEST(CloseRules, TheTrayMenu) {
  const struct {
    const char* id;
    Lock lock;
    std::vector<std::string> acts;
    std::optional<std::string> pending;
  } cases[] = {
      {"open", Lock::Free, {"show"}, std::nullopt},
      {"check", Lock::Held, {"show"}, "check"},
      {"quit", Lock::Free, {"exit 0"}, std::nullopt},
      {"quit", Lock::Held, {"show"}, "quit_busy"},
      {"quit", Lock::Marked, {"show"}, "quit_busy"},
      {"Quit", Lock::Free, {}, std::nullopt},
      {"", Lock::Free, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture f(Setting::None, c.lock);
    on_tray_menu(f.core(), c.id);
    EXPECT_EQ(f.window->acts(), c.acts) << c.id;
    EXPECT_EQ(f.pending(), c.pending) << c.id;
  }
}

// Both calls leave a question, "check" and then "quit_busy", since Quit is set while an install
// holds the lock. The second replaces the first instead of queueing behind it.
TEST(CloseRules, TheLatestQuestionWins) {
  Fixture f(Setting::Quit, Lock::Held);
  on_tray_menu(f.core(), "check");
  on_close_requested(f.core());
  EXPECT_EQ(f.pending(), "quit_busy");
}

TEST(QuitWhenDone, HidesAtOnceAndExitsWhenTheInstallReleasesTheLock) {
  // Marked exits here too, although an ordinary quit answers Busy in that state.
  for (const Lock lock : {Lock::Held, Lock::Marked, Lock::Free}) {
    Fixture f(Setting::None, lock);
    ASSERT_TRUE(quit_when_done(f.harness.core).has_value());
    // Only a held lock pins the moment between hiding and exiting. In the other two cases the exit
    // may already be recorded by now, so checking for "hide" alone would be a race.
    if (lock == Lock::Held) {
      EXPECT_EQ(f.window->acts(), std::vector<std::string>{"hide"});
      f.install->finish();
    }
    // The limit only bounds a failing run; the wait returns as soon as an exit is recorded.
    ASSERT_TRUE(f.window->wait_for_exit(std::chrono::seconds(30)));
    EXPECT_EQ(f.window->acts(), (std::vector<std::string>{"hide", "exit 0"}));
    // The lock stays held until the process ends.
    EXPECT_FALSE(lock_is_free(f.core().install_lock));
  }
}

}  // namespace
}  // namespace brenmar
