// The install-tab commands through the dispatcher, with JSON arguments as the page
// sends them.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "commands/command_dispatcher.h"
#include "install/install_fixture.h"

namespace brenmar {
namespace {

class InstallCommands : public testing::InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    dispatcher_ = std::make_unique<CommandDispatcher>(h_.core, pool_, poster_);
  }
  // Turns the dispatcher's callback into a return value. `answer` lives on this frame and is
  // captured by reference, which holds because get() blocks until the callback has set it. A
  // command that didn't answer would hang the test here, not fail it.
  std::string call(std::string_view name, std::string args = "{}") {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    dispatcher_->invoke(name, std::move(args),
                        [&answer](CommandOutcome outcome) { answer.set_value(envelope_text(outcome)); });
    return future.get();
  }
  WorkerPool pool_;
  DirectPoster poster_;
  // Declared after the pool and the poster it is built with, so it is destroyed before them.
  std::unique_ptr<CommandDispatcher> dispatcher_;  // over the Core SetUp makes
};

TEST_F(InstallCommands, ProgressIsNullWhileNothingIsWritten) {
  EXPECT_EQ(call("install_progress"), R"({"ok":null})");
}

TEST_F(InstallCommands, ProgressShowsTheAddonAndItsPercent) {
  // 150 of 200 gives 75 percent; the 1 of 3 add-ons doesn't enter into it.
  core().progress_slot.set(InstallProgressState{"Alpha", 1, 3, 150, 200, true});
  EXPECT_EQ(call("install_progress"), R"({"ok":{"done":1,"total":3,"key":"Alpha","percent":75}})");
  // With 0 of 0 there is nothing to divide, so the percent is null and not 0.
  core().progress_slot.set(InstallProgressState{"brenmarui", 0, 1, 0, 0, false});
  EXPECT_EQ(call("install_progress"), R"({"ok":{"done":0,"total":1,"key":"brenmarui","percent":null}})");
}

TEST_F(InstallCommands, ArgumentsAreCheckedBeforeAnyWorkInTheirOrder) {
  struct Case {
    std::string name;
    std::string args;
    std::string missing_or_wrong;
  };
  // The first case has both arguments wrong, a missing `addon` and a string for `selected`, and
  // the answer names `addon`: that one is checked first. A number doesn't pass for a boolean, and
  // null is refused as a wrong type is.
  for (const Case& c : {Case{"install_select_addon", R"({"selected":"true"})", "`addon`"},
                        Case{"install_select_addon", R"({"addon":"Alpha","selected":1})", "`selected`"},
                        Case{"install_state", "{}", "`rescan`"}, Case{"install_one", R"({"addon":7})", "`addon`"},
                        Case{"install_uninstall", R"({"addon":null})", "`addon`"}}) {
    const std::string answer = call(c.name, c.args);
    EXPECT_TRUE(answer.starts_with(R"({"reject":"invalid args )" + c.missing_or_wrong)) << c.name << " " << answer;
  }
  EXPECT_TRUE(h_.transport->sent().empty());
}

TEST_F(InstallCommands, AnswersWithoutAGameOrAPlan) {
  EXPECT_EQ(call("install_icons"), R"({"ok":{}})");
  // This fixture stores no game folder, so the lookup of the game is what fails.
  EXPECT_EQ(call("install_one", R"({"addon":"brenmarui"})"),
            R"({"error":{"code":"game_not_found","message":"The game wasn't found on this computer."}})");
  EXPECT_EQ(call("install_open_page", R"({"addon":"Alpha"})"),
            R"({"error":{"code":"invalid_request","message":"That request isn't one this app makes."}})");
  EXPECT_EQ(call("install_select_addon", R"({"addon":"Alpha","selected":true})"),
            R"({"error":{"code":"nothing_to_install","message":"Nothing to install yet."}})");
  const std::string state = call("install_state", R"({"rescan":false})");
  EXPECT_TRUE(state.starts_with(R"({"ok":{"game":"retail","state":"not_found")")) << state;
}

}  // namespace
}  // namespace brenmar
