// The add-on line and plan fetches against the local test service, which signs its
// documents with keys the test loads as the trust keys.
#include <gtest/gtest.h>

#include <string>

#include "hash/sha256.h"
#include "json/json_writer.h"
#include "session/plan_fetch.h"
#include "session_e2e_kit.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::E2eStore;
using testing::logged_text;
using testing::shared_service;
using testing::signed_in_store;

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_service().clear_control();
    shared_service().clear_requests();
  }
  void control(std::string_view json) { shared_service().set_control(json); }
  // Unlike a path, the target includes the query, so the tests can also check which channel was
  // asked for.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const JsonValue& r : shared_service().requests()) out.push_back(logged_text(r, "target"));
    return out;
  }
};

TEST_F(DocumentsTest, VerifiedDocumentsAreAnsweredAndThePlanIsKept) {
  E2eStore e = signed_in_store("user");
  // Signing in has already fetched the account. Clearing the log leaves only the document requests
  // for the comparison at the end.
  shared_service().clear_requests();
  auto line = fetch_catalog(*e.store, Channel::Stable);
  ASSERT_TRUE(line) << line.error().code();
  EXPECT_EQ(line->release, 1);
  EXPECT_EQ(line->channel, Channel::Stable);
  const JsonValue* builds = json_member(line->statement.value, "builds");
  ASSERT_NE(builds, nullptr);
  // The service reports the builds it serves when it starts, and the fetched line must carry the
  // same ones in full.
  EXPECT_EQ(json_write(*builds), json_write(*json_member(shared_service().info().ready, "builds")));

  auto retail = fetch_plan(*e.store, "retail", Channel::Stable);
  ASSERT_TRUE(retail) << retail.error().code();
  EXPECT_EQ(retail->flavor, "retail");
  EXPECT_EQ(retail->release, 1);
  ASSERT_EQ(retail->addons.size(), 1u);
  EXPECT_EQ(retail->addons[0].id, "sample");
  auto forever = fetch_plan(*e.store, "forever", Channel::Stable);
  ASSERT_TRUE(forever) << forever.error().code();

  // A fetch that verifies also leaves its plan with the store, where it is looked up by flavor and
  // channel. Beta was never fetched, so that lookup further down finds nothing although stable is
  // kept.
  auto kept = find_verified_plan(*e.store, "retail", Channel::Stable);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->flavor, "retail");
  EXPECT_EQ(kept->release, 1);
  EXPECT_EQ(kept->release_key_id, *json_member(shared_service().info().ready, "releaseKeyId")->as_string());
  // A SHA-256 digest has 32 bytes, which makes 64 hex digits.
  EXPECT_EQ(kept->manifest_digest.size(), 64u);
  // The expiry is compared with the store's own clock, the one a test can shift.
  EXPECT_GT(kept->expires_at, e.clock->now_ms());
  EXPECT_TRUE(find_verified_plan(*e.store, "forever", Channel::Stable));
  EXPECT_FALSE(find_verified_plan(*e.store, "retail", Channel::Beta));

  // A channel the account lacks is refused before anything is sent.
  EXPECT_EQ(testing::error_of(fetch_plan(*e.store, "retail", Channel::Beta)).code(), "channel_not_allowed");
  EXPECT_EQ(testing::error_of(fetch_catalog(*e.store, Channel::Beta)).code(), "channel_not_allowed");
  // Three requests for three allowed fetches show that neither the lookups nor the two refused
  // beta calls sent anything.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/addons?channel=stable", "/v1/plan/retail?channel=stable",
                                                 "/v1/plan/forever?channel=stable"}));
}

TEST_F(DocumentsTest, AnAdminFetchesTheBetaPlan) {
  E2eStore e = signed_in_store("admin");
  auto beta = fetch_plan(*e.store, "forever", Channel::Beta);
  ASSERT_TRUE(beta) << beta.error().code();
  EXPECT_EQ(beta->channel, Channel::Beta);
  EXPECT_TRUE(find_verified_plan(*e.store, "forever", Channel::Beta));
}

// Each case runs twice, once for a plan and once for the add-on line, and both must give the same
// code. The plan half also checks what happens to plans fetched earlier.
TEST_F(DocumentsTest, ARefusedDocumentAnswersItsCodeAndDropsTheKeptPlan) {
  // Both texts are unfinished rules that the cases complete. The plan rule matches by prefix and
  // so covers the plans of every flavor.
  const std::string plan_rule = R"({"rules":[{"pathPrefix":"/v1/plan/",)";
  const std::string line_rule = R"({"rules":[{"path":"/v1/addons",)";
  struct Case {
    const char* name;
    std::string plan_control;
    std::string line_control;
    std::string_view code;
    bool session_ends;
  };
  // The helper wraps the faults in the signing member, so {"schema":2} becomes
  // {"signing":{"schema":2}}.
  auto signing = [](std::string faults) { return "{\"signing\":" + faults + "}"; };
  // Most faults are the same for both documents. The flavor differs: the retail plan gets an
  // attestation for forever, and the line gets one for retail. An attestation 600000 ms old is ten
  // minutes back and counts as expired, while a service clock ten minutes ahead is reported as
  // clock_wrong. The oversized body is 2 * 1024 * 1024 + 1 = 2097153 bytes.
  const Case cases[] = {
      {"a manifest changed after signing", signing(R"({"tamperManifest":true})"), signing(R"({"tamperManifest":true})"),
       "verification_failed", false},
      {"a key the program lacks", signing(R"({"signingKey":"stranger"})"), signing(R"({"signingKey":"stranger"})"),
       "verification_failed", false},
      {"a newer schema", signing(R"({"schema":2})"), signing(R"({"schema":2})"), "update_needed", false},
      {"an attestation for another flavor", signing(R"({"attestationFlavor":"forever"})"),
       signing(R"({"attestationFlavor":"retail"})"), "verification_failed", false},
      {"an attestation for another channel", signing(R"({"attestationChannel":"beta"})"),
       signing(R"({"attestationChannel":"beta"})"), "verification_failed", false},
      {"no attestation", signing(R"({"omitAttestation":true})"), signing(R"({"omitAttestation":true})"),
       "verification_failed", false},
      {"an expired attestation", signing(R"({"attestationOffsetMs":-600000})"),
       signing(R"({"attestationOffsetMs":-600000})"), "verification_failed", false},
      {"the service's clock ten minutes ahead", R"({"clockOffsetMs":600000})", R"({"clockOffsetMs":600000})",
       "clock_wrong", false},
      {"a document that says another channel", R"({"plans":{"retail/stable":{"document":{"channel":"beta"}}}})",
       R"({"addonLine":{"document":{"channel":"beta"}}})", "verification_failed", false},
      {"busy", plan_rule + R"("status":503,"json":{"error":"busy"}}]})",
       line_rule + R"("status":503,"json":{"error":"busy"}}]})", "catalog_busy", false},
      {"nothing on the channel", plan_rule + R"("status":404,"json":{"error":"no_release_on_channel"}}]})",
       line_rule + R"("status":404,"json":{"error":"no_release_on_channel"}}]})", "no_release_on_channel", false},
      {"over 2 MiB", plan_rule + R"("status":200,"bodySize":2097153}]})",
       line_rule + R"("status":200,"bodySize":2097153}]})", "verification_failed", false},
      {"a redirect", plan_rule + R"("status":302,"body":"","location":"https://127.0.0.1:1/"}]})",
       line_rule + R"("status":302,"body":"","location":"https://127.0.0.1:1/"}]})", "catalog_unreachable", false},
      {"the sign-in ended", plan_rule + R"("status":401,"json":{"error":"unauthorized"}}]})",
       line_rule + R"("status":401,"json":{"error":"unauthorized"}}]})", "sign_in_ended", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The faults of the previous case must be gone before signing in, or the fetches that are
    // meant to succeed would meet them.
    shared_service().clear_control();
    E2eStore e = signed_in_store("user");
    // Good plans are fetched first for both flavors. Without them, finding no retail plan later
    // would prove nothing, and forever shows whether a failure reaches beyond its own plan.
    ASSERT_TRUE(fetch_plan(*e.store, "retail", Channel::Stable));
    ASSERT_TRUE(find_verified_plan(*e.store, "retail", Channel::Stable));
    ASSERT_TRUE(fetch_plan(*e.store, "forever", Channel::Stable));

    control(c.plan_control);
    auto plan = fetch_plan(*e.store, "retail", Channel::Stable);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().code(), c.code);
    // A refused fetch also drops the good plan kept earlier, so an old plan is not used in place
    // of one that failed.
    EXPECT_FALSE(find_verified_plan(*e.store, "retail", Channel::Stable));
    // A failure costs only the plan that was asked for. The 401 is the exception: it ends the
    // session, and the forever plan goes with it.
    EXPECT_EQ(find_verified_plan(*e.store, "forever", Channel::Stable).has_value(), !c.session_ends);
    EXPECT_EQ(e.store->session_snapshot().state, c.session_ends ? SignInState::SignedOut : SignInState::Confirmed);

    // The 401 has signed the store out, so the sign-in is put back before the line fetch can be
    // tried.
    if (c.session_ends) testing::confirm(*e.store);
    control(c.line_control);
    auto line = fetch_catalog(*e.store, Channel::Stable);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().code(), c.code);
  }
}

}  // namespace
}  // namespace brenmar
