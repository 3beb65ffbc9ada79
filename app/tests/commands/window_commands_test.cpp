// The window commands over a real Core and install lock with a fake window: the acts
// of window_control, and the words that window_close and a close request leave for
// window_asks under each close setting and install-lock state.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dispatch.h"
#include "fake_window.h"
#include "program/close_rules.h"
#include "settings/settings_accessors.h"
#include "state/install_lock_holders.h"
#include "state/test_core.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

using testing::Dispatch;
using testing::error_envelope;

TEST(WindowControl, EachActAsksTheWindowAndAnswersTheMaximizedFlag) {
  const std::string invalid = error_envelope(CommandError::invalid_request());
  const std::string internal = error_envelope(CommandError::internal());
  struct ActCase {
    const char* what;
    std::string args;
    // The window's flag before the act. Unless state_unknown is set, the answer is the flag after
    // it, so "drag" on a maximized window answers true.
    bool maximized;
    // Names of acts the fake window turns down. It still records them, so a refused minimize
    // appears in acts although the answer is an internal error.
    std::set<std::string> refused;
    bool state_unknown;
    std::string envelope;
    std::vector<std::string> acts;
  };
  // A toggle asks for the opposite of the current flag and answers the new one: maximized gives
  // "unmaximize" and false. An unknown state counts as not maximized, so "maximize" is asked for,
  // and the answer is false because the flag still cannot be read. Unknown words are an invalid
  // request and a wrong type is a reject; neither reaches the window.
  const ActCase cases[] = {
      {"state asks nothing", R"({"act":"state"})", true, {}, false, R"({"ok":true})", {}},
      {"state of a window that cannot tell", R"({"act":"state"})", true, {}, true, R"({"ok":false})", {}},
      {"toggle restores a maximized window",
       R"({"act":"toggle_maximize"})",
       true,
       {},
       false,
       R"({"ok":false})",
       {"unmaximize"}},
      {"toggle maximizes a normal window",
       R"({"act":"toggle_maximize"})",
       false,
       {},
       false,
       R"({"ok":true})",
       {"maximize"}},
      {"toggle when the state is unknown maximizes",
       R"({"act":"toggle_maximize"})",
       false,
       {},
       true,
       R"({"ok":false})",
       {"maximize"}},
      {"minimize", R"({"act":"minimize"})", false, {}, false, R"({"ok":false})", {"minimize"}},
      {"drag", R"({"act":"drag"})", true, {}, false, R"({"ok":true})", {"drag"}},
      {"close", R"({"act":"close"})", false, {}, false, R"({"ok":false})", {"close"}},
      {"a refused request is internal", R"({"act":"minimize"})", false, {"minimize"}, false, internal, {"minimize"}},
      {"a refused drag is internal", R"({"act":"drag"})", false, {"drag"}, false, internal, {"drag"}},
      {"letter case counts", R"({"act":"Close"})", false, {}, false, invalid, {}},
      {"capitals", R"({"act":"MINIMIZE"})", false, {}, false, invalid, {}},
      {"empty", R"({"act":""})", false, {}, false, invalid, {}},
      {"an act of another kind",
       R"({"act":1})",
       false,
       {},
       false,
       R"({"reject":"invalid args `act` for command `window_control`: invalid type: integer `1`, expected a string"})",
       {}},
  };
  for (const ActCase& c : cases) {
    testing::CoreHarness h = testing::make_test_core();
    auto window = std::make_shared<testing::FakeWindow>(c.maximized);
    window->refused = c.refused;
    window->state_unknown = c.state_unknown;
    h.core->main_window.set(window);
    Dispatch call(h.core);
    EXPECT_EQ(call("window_control", c.args), c.envelope) << c.what;
    EXPECT_EQ(window->acts(), c.acts) << c.what;
  }
}

TEST(WindowControl, ToggleTwiceGivesTrueThenFalse) {
  testing::CoreHarness h = testing::make_test_core();
  // The default window is not maximized, and the same one serves all three calls, so the second
  // toggle starts from the flag the first one left.
  auto window = std::make_shared<testing::FakeWindow>();
  h.core->main_window.set(window);
  Dispatch call(h.core);
  EXPECT_EQ(call("window_control", R"({"act":"toggle_maximize"})"), R"({"ok":true})");
  EXPECT_EQ(call("window_control", R"({"act":"toggle_maximize"})"), R"({"ok":false})");
  EXPECT_EQ(call("window_control", R"({"act":"state"})"), R"({"ok":false})");
}

TEST(WindowControl, WithoutAWindowIsInternal) {
  testing::CoreHarness h = testing::make_test_core();
  Dispatch call(h.core);
  // Even "state", which asks no act of the window, needs one to read the flag from.
  EXPECT_EQ(call("window_control", R"({"act":"state"})"), error_envelope(CommandError::internal()));
}

// None means that no close setting is ever stored, as opposed to storing one of the two choices.
enum class Setting { None, Keep, Quit };
enum class Lock { Free, Held, Marked };

// install is declared after h, so it is destroyed first and lets go of the install lock while the
// Core that owns the lock still exists.
struct CloseFixture {
  testing::TempDir dir;
  testing::CoreHarness h = testing::make_test_core(dir.path());
  std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();
  std::optional<testing::InstallRunning> install;
  Dispatch call{h.core};

  CloseFixture(Setting setting, Lock lock) {
    Core& core = *h.core;
    // Links the window's close request to the close rules. The capture refers to the Core itself,
    // not to the local name, so it stays valid after the constructor returns, for as long as h
    // keeps the Core.
    window->on_close_request = [&core] { on_close_requested(core); };
    core.main_window.set(window);
    if (setting != Setting::None) {
      EXPECT_TRUE(settings_set_on_close(*core.settings, setting == Setting::Keep ? OnClose::Keep : OnClose::Quit));
    }
    // Kept in the optional so that the install goes on running until the fixture ends, not just
    // until the constructor returns.
    if (lock == Lock::Held) install.emplace(core.install_lock);
    if (lock == Lock::Marked) testing::mark_failed_install(core.install_lock);
  }
};

TEST(WindowAsks, TheCloseWordsOfEachSettingAndInstallLock) {
  struct CloseCase {
    const char* what;
    Setting setting;
    Lock lock;
    std::string close_word;         // window_close's answer
    std::string asked;              // window_asks after a close request of the window
    std::vector<std::string> acts;  // of the close request
  };
  // The install lock matters only under Quit: unset always asks and Keep always hides, whatever
  // the lock. Under Quit a failed holder blocks just as a running install does, and only a free
  // lock gets as far as "exit 0".
  const CloseCase cases[] = {
      {"unset, free", Setting::None, Lock::Free, "ask", R"("close")", {"close"}},
      {"unset, held", Setting::None, Lock::Held, "ask", R"("close")", {"close"}},
      {"unset, failed holder", Setting::None, Lock::Marked, "ask", R"("close")", {"close"}},
      {"keep, free", Setting::Keep, Lock::Free, "hidden", "null", {"close", "hide"}},
      {"keep, held", Setting::Keep, Lock::Held, "hidden", "null", {"close", "hide"}},
      {"keep, failed holder", Setting::Keep, Lock::Marked, "hidden", "null", {"close", "hide"}},
      {"quit, held", Setting::Quit, Lock::Held, "busy", R"("quit_busy")", {"close"}},
      {"quit, failed holder", Setting::Quit, Lock::Marked, "busy", R"("quit_busy")", {"close"}},
      {"quit, free", Setting::Quit, Lock::Free, "quitting", "null", {"close", "exit 0"}},
  };
  for (const CloseCase& c : cases) {
    {
      // The block ends this fixture before the next one is made, so the window's close request and
      // the page's window_close each start from a fresh Core with no word left over.
      CloseFixture f(c.setting, c.lock);
      EXPECT_EQ(f.call("window_control", R"({"act":"close"})"), R"({"ok":false})") << c.what;
      EXPECT_EQ(f.window->acts(), c.acts) << c.what;
      EXPECT_EQ(f.call("window_asks"), R"({"ok":)" + c.asked + "}") << c.what;
      EXPECT_EQ(f.call("window_asks"), R"({"ok":null})") << c.what << ": a word is handed out once";
    }
    CloseFixture f(c.setting, c.lock);
    // The page gets the word as the direct answer here, so leaving it for window_asks as well
    // would make the page act on it twice.
    EXPECT_EQ(f.call("window_close"), R"({"ok":")" + c.close_word + R"("})") << c.what;
    EXPECT_EQ(f.call("window_asks"), R"({"ok":null})") << c.what << ": the page's own close leaves no word";
  }
}

TEST(WindowAsks, OnlyTheLaterOfTwoWordsIsHandedOut) {
  testing::CoreHarness h = testing::make_test_core();
  Dispatch call(h.core);
  set_pending_ask(*h.core, "check");
  // There is room for one word, so "close" replaces "check". The null on the second call shows
  // that "check" was not queued behind it.
  set_pending_ask(*h.core, "close");
  EXPECT_EQ(call("window_asks"), R"({"ok":"close"})");
  EXPECT_EQ(call("window_asks"), R"({"ok":null})");
}

}  // namespace
}  // namespace brenmar
