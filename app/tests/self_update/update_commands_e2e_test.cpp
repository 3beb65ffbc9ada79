// The update commands through the dispatcher, over a Core whose updater talks to the
// local test service and installs into a temporary install folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/command_dispatcher.h"
#include "files/file_ops.h"
#include "http/http_agents.h"
#include "json/json_value.h"
#include "platform/spawn.h"
#include "self_update/self_update.h"
#include "state/test_core.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// The whole state before any pass has finished, which is also the state of a Core without an
// updater. It is compared as text, so the order of the members counts.
constexpr std::string_view kNothingYet =
    R"({"ready":null,"last":null,"checkedAt":null,"protected":null,"updating":false})";

// Gives an empty string when the member is missing or is not a string.
std::string ready_member(const testing::TestServiceInfo& info, std::string_view name) {
  const JsonValue* value = json_member(info.ready, name);
  return value != nullptr && value->is_string() ? *value->as_string() : std::string();
}

// Each test gets its own copy of the first program, then calls make_core, which has to come before
// call because it creates the dispatcher. Commands run through that dispatcher, and what the
// updater does to the process is caught in started_ and ended_.
class UpdateCommandsE2e : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ServiceSuite::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the set-up would go on without a working service.
    if (HasFatalFailure()) return;
    // The install replaces the program at this path, so it works on a copy and the fixture stays
    // as it was for the other tests.
    fs::copy_file(FIXTURE_V1, executable_);
    fs::permissions(executable_, fs::perms(0755));
  }

  // A Core with or without the updater; with it, the updater reaches the service.
  void make_core(bool configured) {
    CoreParts parts = testing::fake_core_parts(harness_);
    parts.updater_configured = configured;
    harness_.core = build_core(std::move(parts));
    dispatcher_ = std::make_unique<CommandDispatcher>(harness_.core, pool_, poster_);
    // Without an updater no transport is built and no update services are set on the Core.
    if (!configured) return;
    const auto& info = service_->info();
    HttpAgentsOptions options;
    options.ca_file = info.ca_file.string();
    transport_ =
        build_http_agents({info.identity_base, info.client_id, info.api_base}, "BrenmarUI/1.0.0 (test)", options);
    UpdaterSettings settings;
    settings.endpoints = {ready_member(info, "updateEndpoint")};
    settings.public_key = ready_member(info, "updatePublicKey");
    ExecutableInstallSeams seams;
    // Really starts the installed program, and keeps its process id so the test can wait for it.
    seams.start = [this](const SpawnRequest& request) {
      auto pid = spawn_process(request);
      if (pid) started_ = *pid;
      return pid;
    };
    // Records the exit code where the running program would end, since ending here would take the
    // test process with it.
    seams.end = [this](int code) { ended_ = code; };
    set_update_services(
        *harness_.core,
        make_update_services(*transport_, *harness_.clock, "1.0.0", settings,
                             {executable_, {executable_.string(), "--report", report_.string()}, {}}, ops_, seams));
  }

  CommandOutcome call(std::string_view name) {
    std::optional<CommandOutcome> answer;
    EXPECT_TRUE(dispatcher_->invoke(name, "{}", [&answer](CommandOutcome o) { answer = std::move(o); }));
    // A command may answer inside invoke or post its answer. In the second case exactly one posted
    // task is run here, while the local that the callback writes to still exists.
    if (!answer) poster_.run_exactly(1);
    EXPECT_TRUE(answer.has_value());
    // With no answer the check above has already failed the test; the internal error only gives
    // the caller something to hold.
    return answer ? std::move(*answer) : CommandOutcome(CommandError::internal());
  }

  testing::TempDir dir_;
  // This path and the next are built from dir_ while the members are initialised, so dir_ has to
  // stay declared before them.
  fs::path executable_ = dir_ / "brenmar-ui";
  fs::path report_ = dir_ / "report";
  testing::CoreHarness harness_;
  WorkerPool pool_;
  QueuedPoster poster_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  std::unique_ptr<HttpAgents> transport_;
  SystemFileOps ops_;
  std::optional<pid_t> started_;
  std::optional<int> ended_;
};

TEST_F(UpdateCommandsE2e, CheckThenRestartInstallsTheNewProgram) {
  make_core(true);
  service_->set_control(std::string(R"({"appUpdate": {"version": "2.0.0", "programPath": ")") + FIXTURE_V2 + "\"}}");
  EXPECT_EQ(call("app_update_state").reply_json(), kNothingYet);

  // The check answers what the install refresh answers; its pass is in the state.
  const CommandOutcome refreshed = call("install_refresh");
  const CommandOutcome checked = call("check_for_updates");
  // Success and error are both accepted as long as the two commands agree; a successful check also
  // leads with the updater's own part.
  ASSERT_EQ(checked.kind(), refreshed.kind());
  if (checked.kind() == CommandOutcome::Kind::Error) {
    EXPECT_EQ(*checked.error(), *refreshed.error());
  } else {
    EXPECT_TRUE(checked.reply_json().starts_with(R"({"app":{"ready":"2.0.0","last":"ready",)"));
  }
  // The time of the check differs from run to run, so only the text before and after it is
  // compared.
  const std::string state = std::string(call("app_update_state").reply_json());
  EXPECT_TRUE(state.starts_with(R"({"ready":"2.0.0","last":"ready","checkedAt":)")) << state;
  EXPECT_TRUE(state.ends_with(R"(,"protected":null,"updating":false})")) << state;

  // The restart's own pass keeps the waiting release, then installs it.
  EXPECT_EQ(call("app_update_restart").reply_json(), "null");
  ASSERT_TRUE(started_.has_value());
  // The new program writes the report, so it has to have ended before the file is read.
  const auto status = wait_for_exit(*started_);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(testing::read_file(report_), "2.0.0");
  EXPECT_EQ(ended_, 0);
  // Installing uses up the waiting release, so ready is null again, while last keeps the result of
  // the pass.
  EXPECT_TRUE(call("app_update_state").reply_json().starts_with(R"({"ready":null,"last":"ready")"));
}

TEST_F(UpdateCommandsE2e, RestartWithNothingToInstallAnswersInternal) {
  make_core(true);
  service_->clear_control();  // 204: nothing offered
  const CommandOutcome answer = call("app_update_restart");
  ASSERT_NE(answer.error(), nullptr);
  EXPECT_EQ(*answer.error(), CommandError::internal());
  // Comparing the full contents shows that the program on disk was not replaced.
  EXPECT_EQ(testing::read_file(executable_), testing::read_file(FIXTURE_V1));
  EXPECT_TRUE(call("app_update_state").reply_json().starts_with(R"({"ready":null,"last":"up_to_date")"));
}

TEST_F(UpdateCommandsE2e, ABadReleaseIsNotTrustedAndTheProgramStays) {
  make_core(true);
  service_->set_control(R"({"appUpdate": {"version": "2.0.0", "tamper": true}})");
  const CommandOutcome answer = call("app_update_restart");
  ASSERT_NE(answer.error(), nullptr);
  EXPECT_EQ(*answer.error(), CommandError::internal());
  // The release is refused before anything is started, and the old program keeps its contents.
  EXPECT_FALSE(started_.has_value());
  EXPECT_EQ(testing::read_file(executable_), testing::read_file(FIXTURE_V1));
  EXPECT_TRUE(call("app_update_state").reply_json().starts_with(R"({"ready":null,"last":"not_trusted")"));
}

TEST_F(UpdateCommandsE2e, WithoutAnUpdaterNothingRuns) {
  make_core(false);
  service_->set_control(R"({"appUpdate": {"version": "2.0.0"}})");
  const CommandOutcome answer = call("app_update_restart");
  ASSERT_NE(answer.error(), nullptr);
  EXPECT_EQ(*answer.error(), CommandError::internal());
  // The answer does not matter here, only that the update state stays untouched.
  call("check_for_updates");
  EXPECT_EQ(call("app_update_state").reply_json(), kNothingYet);
  // Asking for a pass and starting the worker must both leave their flags unset when no updater is
  // configured.
  request_update_pass(*harness_.core);
  EXPECT_FALSE(harness_.core->updates.update_pass_requested.value);
  start_update_worker(harness_.core);
  EXPECT_FALSE(harness_.core->updates.update_underway.value);
  EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
}  // namespace brenmar
