// The install-tab commands through the dispatcher, with JSON arguments as the page
// sends them.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "commands/command_dispatcher.h"
#include "install/install_fixture.h"

namespace brenmar {
namespace {

class InstallCommands : public testing::InstallTest {
 protected:
  std::string call(std::string_view name, std::string args = "{}") {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    dispatcher_.invoke(name, std::move(args),
                       [&answer](CommandOutcome outcome) { answer.set_value(envelope_text(outcome)); });
    return future.get();
  }
  WorkerPool pool_;
  DirectPoster poster_;
  CommandDispatcher dispatcher_{h_.core, pool_, poster_};
};

TEST_F(InstallCommands, ProgressIsNullWhileNothingIsWritten) {
  EXPECT_EQ(call("install_progress"), R"({"ok":null})");
}

TEST_F(InstallCommands, ProgressShowsTheAddonAndItsPercent) {
  core().progress_slot.set(InstallProgressState{"Alpha", 1, 3, 150, 200, true});
  EXPECT_EQ(call("install_progress"), R"({"ok":{"done":1,"total":3,"key":"Alpha","percent":75}})");
  core().progress_slot.set(InstallProgressState{"brenmarui", 0, 1, 0, 0, false});
  EXPECT_EQ(call("install_progress"), R"({"ok":{"done":0,"total":1,"key":"brenmarui","percent":null}})");
}

}  // namespace
}  // namespace brenmar
