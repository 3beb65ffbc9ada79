// The browser sign-in through the commands against the local test service: the test
// plays the browser, which follows the identity host's redirect to the program's real
// loopback listener, served by the wait thread that sign_in_start left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "commands/dispatch.h"
#include "commands/fake_window.h"
#include "http/http_agents.h"
#include "session_e2e_kit.h"
#include "state/test_core.h"

namespace brenmar {
namespace {

using namespace std::chrono_literals;

class SignInCommandsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::shared_service().clear_control();
    CoreParts parts = testing::fake_core_parts(harness_);
    HttpAgentsOptions options;
    options.ca_file = testing::shared_service().info().ca_file.string();
    parts.session.trust_keys = testing::service_trust_keys();
    parts.session.environment = testing::service_environment();
    parts.session.transport = build_http_agents(parts.session.environment, "BrenmarUI/0.1.0 (production)", options);
    harness_.core = build_core(std::move(parts));
    harness_.core->main_window.set(window_);
    call_ = std::make_unique<testing::Dispatch>(harness_.core);
  }

  std::uint16_t waiting_port() {
    SessionStore::Lock held = harness_.core->session.lock();
    return held.state().waiting ? held.state().waiting->listener()->port() : 0;
  }

  testing::CoreHarness harness_;
  std::shared_ptr<testing::FakeWindow> window_ = std::make_shared<testing::FakeWindow>();
  std::unique_ptr<testing::Dispatch> call_;
};

TEST_F(SignInCommandsE2e, ABrowserSignInEndsWithTheWindowShownAndTheAccountConfirmed) {
  const std::string started = (*call_)("sign_in_start");
  ASSERT_NE(started.find(R"("state":"signing_in")"), std::string::npos) << started;
  const std::uint16_t port = waiting_port();
  ASSERT_NE(port, 0);
  ASSERT_EQ(harness_.opener->links().size(), 1u);

  const testing::HttpsAnswer at_identity = testing::browser_get(harness_.opener->links()[0]);
  ASSERT_EQ(at_identity.status, 302) << at_identity.body;
  const std::string page =
      testing::loopback_exchange(port, testing::loopback_request(port, testing::callback_target(at_identity.location)));
  EXPECT_NE(page.find("You're signed in."), std::string::npos) << page;

  // Shown (which also unminimizes and focuses) even from the tray, posted by the wait thread.
  ASSERT_TRUE(window_->wait_for("show", 60s));
  EXPECT_EQ(window_->acts(), std::vector<std::string>{"show"});
  const std::string state = (*call_)("session_state");
  EXPECT_NE(state.find(R"("state":"supporter")"), std::string::npos) << state;
}

TEST_F(SignInCommandsE2e, ACancelledSignInLeavesTheWindowAlone) {
  ASSERT_NE((*call_)("sign_in_start").find(R"("signing_in")"), std::string::npos);
  const std::uint16_t port = waiting_port();
  const testing::HttpsAnswer at_identity = testing::browser_get(harness_.opener->links()[0]);
  ASSERT_NE((*call_)("sign_in_cancel").find(R"("state":"signed_out")"), std::string::npos);
  // The listener closed with the cancel: the browser's redirect finds nobody.
  EXPECT_EQ(
      testing::loopback_exchange(port, testing::loopback_request(port, testing::callback_target(at_identity.location))),
      "<refused>");
  EXPECT_TRUE(window_->acts().empty());
}

}  // namespace
}  // namespace brenmar
