// The whole road of one self-update against the test service: a pass downloads and
// verifies the signed program file, the install puts it in place of the program in a
// temporary install folder and starts it, and the new program reports its version.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/file_ops.h"
#include "http/http_agents.h"
#include "json/json_value.h"
#include "platform/spawn.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"
#include "updates/update_pass.h"
#include "updates/update_services.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// Answers the same instant on each call, so the time handed to the pass does not vary between
// runs.
class WallClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 1'760'000'000'000; }
};

// A member that is missing or is not a string gives an empty string instead of a null pointer to
// follow; the fault then shows in the checks on the pass.
std::string ready_member(const testing::TestServiceInfo& info, std::string_view name) {
  const JsonValue* value = json_member(info.ready, name);
  return value != nullptr && value->is_string() ? *value->as_string() : std::string();
}

class SelfUpdateE2e : public testing::ServiceSuite {};

TEST_F(SelfUpdateE2e, DownloadedReleaseReplacesTheProgramAndStartsIt) {
  const auto& info = service_->info();
  HttpAgentsOptions options;
  options.ca_file = info.ca_file.string();
  auto transport =
      build_http_agents({info.identity_base, info.client_id, info.api_base}, "BrenmarUI/1.0.0 (test)", options);
  // The raw string stops inside the opened quotes of programPath, and the closing quote and braces
  // come after the fixture's path. The path goes in unescaped, so it must hold no quote or
  // backslash.
  service_->set_control(std::string(R"({"appUpdate": {"version": "2.0.0", "programPath": ")") + FIXTURE_V2 + "\"}}");

  testing::TempDir dir;
  const fs::path executable = dir / "brenmar-ui";
  fs::copy_file(FIXTURE_V1, executable);
  fs::permissions(executable, fs::perms(0755));
  const fs::path report = dir / "report";

  std::optional<pid_t> started;
  std::optional<int> ended;
  ExecutableInstallSeams seams;
  // Starts the real process but keeps its pid, because the test has to wait for that program
  // before it reads the report.
  seams.start = [&](const SpawnRequest& request) {
    auto pid = spawn_process(request);
    if (pid) started = *pid;
    return pid;
  };
  // Only records the code, so the test process lives on after the install to check the results.
  seams.end = [&](int code) { ended = code; };

  UpdaterSettings settings;
  settings.endpoints = {ready_member(info, "updateEndpoint")};
  settings.public_key = ready_member(info, "updatePublicKey");
  SystemFileOps ops;
  WallClock clock;
  // The running version is 1.0.0, so the offered 2.0.0 counts as newer. The argument list begins
  // with the program's own path, and --report tells the restarted program where to write its
  // version.
  const UpdatePassServices services =
      make_update_services(*transport, clock, "1.0.0", settings,
                           {executable, {executable.string(), "--report", report.string()}, {}}, ops, seams);

  UpdateState state;
  check_app_update(state, services);
  ASSERT_EQ(state.last_update_outcome.value, UpdateOutcome::Ready);
  ASSERT_TRUE(state.pending_update.value.has_value());
  EXPECT_EQ(state.pending_update.value->release_record.version, "2.0.0");

  ASSERT_TRUE(install_pending_update_locked(state, services.build_updater));
  EXPECT_FALSE(state.pending_update.value.has_value());
  ASSERT_TRUE(started.has_value());
  // The report is written by another process, so it can be read only after that process has ended.
  const auto status = wait_for_exit(*started);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(testing::read_file(report), "2.0.0");
  // An optional that was never set differs from 0, so this also fails when the install did not ask
  // to end.
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(testing::read_file(executable), testing::read_file(FIXTURE_V2));
}

}  // namespace
}  // namespace brenmar
