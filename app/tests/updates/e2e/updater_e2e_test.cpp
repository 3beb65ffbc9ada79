// The updater against the local test service: its release document and program file,
// signed by the service's own key in the updater's format, and each bad input the
// service can give, through the client alone and through whole update passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "addons/work_folder.h"
#include "doubles/faulty_file_ops.h"
#include "http/http_agents.h"
#include "json/json_value.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"
#include "updates/app_updater.h"
#include "updates/update_pass.h"

namespace brenmar {
namespace {

// 1,048,576 bytes. Both oversized cases below lie beyond it: a declared length of 104,857,601 and
// a body of 3,145,728.
constexpr std::uint64_t kTestCap = 1 << 20;

// Gives each pass the same time, so the checked_at it records can be compared exactly.
class FixedClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 1'760'000'000'000; }
};

// Gives an empty string for a member that is missing or is not a string. For the public key, the
// length check in SetUp then stops the test.
std::string ready_text(const testing::TestServiceInfo& info, std::string_view member) {
  const JsonValue* value = json_member(info.ready, member);
  return value != nullptr && value->is_string() ? *value->as_string() : std::string();
}

// Holds what the clients and passes of one test share: transport, settings and clock. They are
// made anew for each test, so a test may change settings_ before it calls updater() without
// touching the others.
class UpdaterE2e : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ServiceSuite::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // lines below would go on to use a service that may not have started.
    if (HasFatalFailure()) return;
    const auto& info = service_->info();
    HttpAgentsOptions options;
    options.ca_file = info.ca_file.string();
    transport_ =
        build_http_agents({info.identity_base, info.client_id, info.api_base}, "BrenmarUI/1.0.0 (test)", options);
    settings_.endpoints = {ready_text(info, "updateEndpoint")};
    settings_.public_key = ready_text(info, "updatePublicKey");
    // The configured key is base64 of a 114-byte text: 114 / 3 * 4 = 152 characters.
    ASSERT_EQ(settings_.public_key.size(), 152u);
  }

  // Builds a new client from the settings as they stand at the call. The running version is the
  // one that offered versions are compared with, and the cap is the small test cap, so that
  // oversized files can be tried with little data.
  std::unique_ptr<HttpAppUpdater> updater(std::string running = "1.0.0") {
    HttpUpdaterOptions options;
    options.running_version = std::move(running);
    options.platform = "linux-x86_64";
    options.download_cap = kTestCap;
    return std::make_unique<HttpAppUpdater>(*transport_, settings_, options, nullptr);
  }

  // Takes writable by reference, and the lambda below keeps that reference. The caller's variable
  // must therefore outlive the services, and its value is read when the pass asks, not when the
  // services are built.
  UpdatePassServices pass_services(const bool& writable) {
    UpdatePassServices services;
    // Ignores the time-out it is handed and makes a real client for each call. It captures the
    // fixture, so the services must not be used after the test has ended.
    services.build_updater =
        [this](std::chrono::milliseconds) -> std::expected<std::unique_ptr<AppUpdater>, UpdateFailureKind> {
      return updater();
    };
    services.can_update_in_place = [&writable] { return writable; };
    services.clock = &clock_;
    // Calling front() on an empty list is undefined, so settings_ must hold at least one endpoint
    // here.
    services.first_endpoint = settings_.endpoints.front();
    return services;
  }

  std::unique_ptr<HttpAgents> transport_;
  UpdaterSettings settings_;
  FixedClock clock_;
};

// Follows one good release through the client alone: the check gives the record, the same record
// is handed to download, and the verified bytes must equal what programBase64 put into the
// service.
TEST_F(UpdaterE2e, OfferedReleaseDownloadsAndVerifies) {
  service_->set_control(R"({"appUpdate": {"version": "2.0.0", "programBase64": "f0VMRiBuZXc="}})");
  auto client = updater();
  const auto offered = client->check();
  // The result has two layers: the outer one tells whether the check itself worked, the inner one
  // whether a release is offered.
  ASSERT_TRUE(offered.has_value());
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->version, "2.0.0");
  EXPECT_TRUE((*offered)->download_url.starts_with(service_->info().api_base + "/v1/app/linux/files/"));
  const auto file = client->download(**offered);
  ASSERT_TRUE(file.has_value());
  // The literal is split after \x7f because a hex escape takes in each hex digit that follows, and
  // the E of ELF is one.
  EXPECT_EQ(std::string(file->begin(), file->end()),
            "\x7f"
            "ELF new");

  // The updater sends no token, and asks with the request time-out it was given.
  const auto requests = service_->requests();
  for (const JsonValue& request : requests) {
    EXPECT_EQ(testing::logged_header(request, "Authorization"), "");
  }
  // The release document is JSON; the program file is asked for as the file alone.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(testing::logged_header(requests[0], "Accept"), "application/json");
  EXPECT_EQ(testing::logged_header(requests[1], "Accept"), "application/octet-stream");
}

// Having nothing to offer is a success with an empty inner optional, not a failure. The last case
// is refused because a pre-release such as 1.0.0-rc.1 ranks below 1.0.0.
TEST_F(UpdaterE2e, NothingNewerIsOffered) {
  struct Case {
    const char* control;
    const char* running;
  };
  const Case cases[] = {
      {"{}", "1.0.0"},                                      // 204
      {R"({"appUpdate": {"version": "1.0.0"}})", "1.0.0"},  // the same version
      {R"({"appUpdate": {"version": "0.9.9"}})", "1.0.0"},  // lower: no downgrade
      {R"({"appUpdate": {"version": "1.0.0-rc.1"}})", "1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    service_->set_control(c.control);
    const auto offered = updater(c.running)->check();
    ASSERT_TRUE(offered.has_value());
    EXPECT_FALSE(offered->has_value());
  }
}

// Each bad input: the client's failure kind, and the word of a whole pass with and
// without a waiting release (which always survives).
TEST_F(UpdaterE2e, BadInputsGiveTheirKindAndReplaceNothing) {
  // The kind is what the client alone reports; the word is the coarser outcome of a whole pass
  // that meets the same input.
  struct Case {
    const char* name;
    const char* control;
    UpdateFailureKind kind;
    const char* word;
  };
  // Signature and signed-version faults, and a signature that is not base64, give not_trusted; the
  // rest give unreachable. The file without end sends 3,145,728 bytes in chunks with no length
  // declared, so the cap has to be applied to the bytes as they arrive. The file cut short has 12
  // bytes, from 16 base64 characters, and stops after 4.
  const Case cases[] = {
      {"tampered file", R"({"appUpdate": {"version": "2.0.0", "tamper": true}})", UpdateFailureKind::SignatureMismatch,
       "not_trusted"},
      {"wrong key id", R"({"appUpdate": {"version": "2.0.0", "wrongKeyId": true}})",
       UpdateFailureKind::SignatureMismatch, "not_trusted"},
      {"unknown key", R"({"appUpdate": {"version": "2.0.0", "stranger": true}})", UpdateFailureKind::SignatureMismatch,
       "not_trusted"},
      {"signed for another version", R"({"appUpdate": {"version": "2.0.0", "signedVersion": "2.0.1"}})",
       UpdateFailureKind::SignedVersionMismatch, "not_trusted"},
      {"signed without a version", R"({"appUpdate": {"version": "2.0.0", "signedVersion": null}})",
       UpdateFailureKind::UnsignedVersion, "not_trusted"},
      {"signature not base64", R"({"appUpdate": {"version": "2.0.0", "badBase64": true}})",
       UpdateFailureKind::InvalidBase64, "not_trusted"},
      {"version that does not parse", R"({"appUpdate": {"version": "2.0"}})", UpdateFailureKind::InvalidVersion,
       "unreachable"},
      {"no entry for this platform", R"({"appUpdate": {"version": "2.0.0", "platform": "linux-riscv64"}})",
       UpdateFailureKind::NoPlatformEntry, "unreachable"},
      {"release document not JSON", R"({"rules": [{"path": "/v1/app/linux/latest.json", "status": 200, "body": "{"}]})",
       UpdateFailureKind::InvalidReleaseDocument, "unreachable"},
      {"endpoint answers 500", R"({"rules": [{"path": "/v1/app/linux/latest.json", "status": 500, "body": ""}]})",
       UpdateFailureKind::BadStatus, "unreachable"},
      {"file answers 404",
       R"({"appUpdate": {"version": "2.0.0"},
           "rules": [{"pathPrefix": "/v1/app/linux/files/", "status": 404, "body": ""}]})",
       UpdateFailureKind::BadStatus, "unreachable"},
      {"file declared larger than the cap",
       R"({"appUpdate": {"version": "2.0.0"},
           "rules": [{"pathPrefix": "/v1/app/linux/files/", "declaredLength": 104857601}]})",
       UpdateFailureKind::TooLarge, "unreachable"},
      {"file without end",
       R"({"appUpdate": {"version": "2.0.0"},
           "rules": [{"pathPrefix": "/v1/app/linux/files/", "bodySize": 3145728, "chunked": true}]})",
       UpdateFailureKind::TooLarge, "unreachable"},
      {"file cut short",
       R"({"appUpdate": {"version": "2.0.0", "programBase64": "AAAAAAAAAAAAAAAA"},
           "rules": [{"pathPrefix": "/v1/app/linux/files/", "truncateAfter": 4}]})",
       UpdateFailureKind::Network, "unreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_->set_control(c.control);
    auto client = updater();
    auto offered = client->check();
    // A fault shows at one of two steps. A bad release document fails in check(), while a bad
    // signature or file passes the check and fails in download(). An empty offer goes to the else
    // branch and fails there, since its outer result holds a value.
    if (offered && offered->has_value()) {
      const auto file = client->download(**offered);
      ASSERT_FALSE(file.has_value());
      EXPECT_EQ(file.error(), c.kind);
    } else {
      ASSERT_FALSE(offered.has_value());
      EXPECT_EQ(offered.error(), c.kind);
    }

    // With a folder that can be written, the pass goes on to the download instead of ending as
    // protected, so the faults of the file are reached too.
    const bool writable = true;
    UpdateState fresh;
    check_app_update(fresh, pass_services(writable));
    EXPECT_EQ(update_outcome_word(*fresh.last_update_outcome.value), c.word);
    EXPECT_FALSE(fresh.pending_update.value.has_value());

    // With 1.5.0 already waiting, the failed attempt at 2.0.0 must leave its version and bytes
    // alone, and the outcome stays ready because there is still something to install.
    UpdateState waiting;
    waiting.pending_update.value = PendingUpdate{{"1.5.0", "https://x/f", "s", "{}"}, {7, 7}};
    check_app_update(waiting, pass_services(writable));
    EXPECT_EQ(update_outcome_word(*waiting.last_update_outcome.value), "ready");
    ASSERT_TRUE(waiting.pending_update.value.has_value());
    EXPECT_EQ(waiting.pending_update.value->release_record.version, "1.5.0");
    EXPECT_EQ(waiting.pending_update.value->installer_bytes, (std::vector<std::uint8_t>{7, 7}));
  }
}

// The kind must be InsecureEndpoint and not Network: that shows the http scheme itself was
// refused, before a connection was tried.
TEST_F(UpdaterE2e, InsecureEndpointIsNeverAsked) {
  settings_.endpoints = {"http://127.0.0.1:1/v1/app/linux/latest.json"};
  const auto offered = updater()->check();
  ASSERT_FALSE(offered.has_value());
  EXPECT_EQ(offered.error(), UpdateFailureKind::InsecureEndpoint);
  EXPECT_TRUE(service_->requests().empty());
}

// Three passes share one state, and their order matters: the first ends protected, the second
// downloads into the same state, and the third finds that version already waiting.
TEST_F(UpdaterE2e, PassesEndReadyOrProtected) {
  service_->set_control(R"({"appUpdate": {"version": "2.0.0"}})");
  // The folder the program cannot write: the probe's create fails, as it does for a
  // user without rights to the program's folder.
  testing::TempDir folder;
  SystemFileOps real;
  FaultyFileOps denied(real);
  // Fails creates from the first one on, so the probe cannot succeed at a later try.
  denied.fail_from(FileOp::CreateFile, 1, EACCES);
  bool writable = folder_is_writable(folder.path(), denied);
  ASSERT_FALSE(writable);

  UpdateState state;
  // The release is newer but cannot be installed in place, so the pass records its version as
  // protected_version and leaves ready empty.
  check_app_update(state, pass_services(writable));
  AppUpdateState seen = read_app_update_state(state);
  EXPECT_EQ(seen.last, "protected");
  EXPECT_EQ(seen.protected_version, "2.0.0");
  EXPECT_EQ(seen.ready, std::nullopt);
  // The file lies on the endpoint's origin, so the page may offer it.
  const auto link = installer_link(state);
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->starts_with(service_->info().api_base + "/v1/app/linux/files/"));

  // The same folder is probed again through the real file operations. Each pass_services call
  // refers to this variable, so the next pass sees the new answer.
  writable = folder_is_writable(folder.path(), real);
  ASSERT_TRUE(writable);
  check_app_update(state, pass_services(writable));
  seen = read_app_update_state(state);
  EXPECT_EQ(seen.last, "ready");
  EXPECT_EQ(seen.ready, "2.0.0");
  EXPECT_EQ(seen.protected_version, "2.0.0");  // never emptied
  EXPECT_EQ(seen.checked_at, clock_.now_ms());

  // The same version again: no download.
  service_->clear_requests();
  // The log was emptied just before, so the loop below sees the requests of this pass alone. The
  // release document may be asked for again; only paths under files/ would mean a second download.
  check_app_update(state, pass_services(writable));
  for (const JsonValue& request : service_->requests()) {
    EXPECT_FALSE(testing::logged_text(request, "path").starts_with("/v1/app/linux/files/"));
  }
  EXPECT_EQ(read_app_update_state(state).ready, "2.0.0");
}

}  // namespace
}  // namespace brenmar
