// The test service's signed documents, fetched through the transport and checked by
// the program's own verifiers: the service signs in the form the program reads, and
// each signing fault it offers is refused for its own reason.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "http/http_agents.h"
#include "json/json_reader.h"
#include "session/service_request.h"
#include "signed_documents/plan_documents.h"
#include "signed_documents/signed_statement.h"
#include "signed_documents/trust_keys.h"
#include "testing/service_fixture.h"

namespace brenmar {
namespace {

// The verifiers take the current time as an argument, in milliseconds since the Unix epoch. It has
// to come from the system clock: an attestation's window is compared with real time, and a steady
// clock has no fixed epoch.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each test gets its own transport and its own trust keys. A test fetches a document's text
// through the transport, then hands that text with keys_ and now_ms() to a verifier, so fetching
// and checking stay separate steps.
class SignedDocumentsTest : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ServiceSuite::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // lines below would go on to use a service that may not have started.
    if (HasFatalFailure()) return;
    const auto& info = service_->info();
    HttpAgentsOptions options;
    options.ca_file = info.ca_file.string();
    env_ = {info.identity_base, info.client_id, info.api_base};
    transport_ = build_http_agents(env_, "BrenmarUI/0.1.0 (test)", options);
    // The keys are loaded for Production, so a statement marked "preprod" is a mismatch here, as
    // one row of the fault table expects.
    auto keys = load_trust_keys(info.trust_keys, Environment::Production);
    ASSERT_TRUE(keys.has_value());
    keys_ = *keys;
  }

  // Fetches a document that must be there: any status but 200 fails the test. The checks are
  // non-fatal because a fatal one cannot be used in a function that returns a value. After a
  // failed exchange the caller gets an empty string. The cap is 2 << 20, which is 2,097,152 bytes.
  std::string get(std::string_view path, std::string_view token) {
    auto answer = send_service_request(*transport_, env_, RequestKind::Get, path, std::nullopt, token, 2 << 20);
    EXPECT_TRUE(answer.has_value());
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << answer->body_text();
    return std::string(answer->body_text());
  }

  ServiceEnvironment env_;
  std::unique_ptr<HttpAgents> transport_;
  TrustKeys keys_;
};

TEST_F(SignedDocumentsTest, PlansAndAddOnLinesVerify) {
  const std::string user = service_->info().user_token;
  // The flavor and channel are given twice, in the query and to the verifier, so the verifier
  // checks the document against what was asked for and not against what it says of itself.
  auto plan =
      verify_channel_manifest(keys_, get("/v1/plan/retail?channel=stable", user), "retail", Channel::Stable, now_ms());
  ASSERT_TRUE(plan.has_value()) << static_cast<int>(plan.error().kind) << " " << plan.error().detail;
  EXPECT_EQ(plan->flavor, "retail");
  EXPECT_EQ(plan->release, 1);
  EXPECT_EQ(plan->addons.size(), 1u);

  auto line = verify_addon_line(keys_, get("/v1/addons?channel=stable", user), Channel::Stable, now_ms());
  ASSERT_TRUE(line.has_value()) << static_cast<int>(line.error().kind) << " " << line.error().detail;
  const JsonValue* builds = json_member(line->statement.value, "builds");
  ASSERT_NE(builds, nullptr);
  EXPECT_TRUE(builds->is_array());

  // A channel the account lacks is refused by the service itself.
  auto beta = send_service_request(*transport_, env_, RequestKind::Get, "/v1/plan/retail?channel=beta", std::nullopt,
                                   user, 2 << 20);
  // A 403 is still an answer, so the result holds a value and the refusal is in its status. The
  // get() helper would not do here, since it expects 200.
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->status, 403);
}

TEST_F(SignedDocumentsTest, EachSigningFaultIsRefusedForItsReason) {
  // One row is a single member of the service's "signing" control object and the verdict it must
  // lead to.
  struct Case {
    std::string signing;
    std::optional<VerifyKind> kind;  // none: accepted
  };
  // Each member is written as JSON text, ready to be placed between braces. The time rows use
  // milliseconds: 300001 is one more than five minutes, and the offsets of 600000 shift the
  // attestation by ten minutes either way.
  const Case cases[] = {
      {"\"badReleaseSignature\":true", VerifyKind::StatementSignatureBad},
      {"\"tamperManifest\":true", VerifyKind::StatementSignatureBad},
      {"\"signingKey\":\"stranger\"", VerifyKind::StatementSignatureBad},
      {"\"releaseKeyId\":\"release-production-000000000000\"", VerifyKind::ReleaseKeyUnknown},
      {"\"omitReleaseSignature\":true", VerifyKind::NoReleaseSignature},
      {"\"environment\":\"preprod\"", VerifyKind::StatementEnvironment},
      {"\"purpose\":\"brenmar-ui/addons/v1\"", VerifyKind::StatementPurpose},
      {"\"keyId\":\"release-production-111111111111\"", VerifyKind::StatementKeyIdMember},
      {"\"schema\":2", VerifyKind::StatementSchemaNewer},
      {"\"statementLayout\":\"pretty\"", std::nullopt},
      {"\"omitAttestation\":true", VerifyKind::NoAttestation},
      {"\"badAttestationSignature\":true", VerifyKind::AttestationSignatureBad},
      {"\"attestationSigningKey\":\"stranger\"", VerifyKind::AttestationSignatureBad},
      {"\"attestationKeyId\":\"attestation-production-000000000000\"", VerifyKind::AttestationKeyUnknown},
      {"\"nonCanonicalAttestation\":true", VerifyKind::AttestationNotCanonical},
      {"\"attestationEnvironment\":\"local\"", VerifyKind::AttestationEnvironment},
      {"\"attestationWindowMs\":300001", VerifyKind::AttestationWindow},
      {"\"attestationOffsetMs\":-600000", VerifyKind::AttestationExpired},
      {"\"attestationOffsetMs\":600000", VerifyKind::AttestationNotYetValid},
      {"\"attestationSha256\":\"" + std::string(64, '0') + "\"", VerifyKind::ManifestDigest},
      {"\"attestationRelease\":7", VerifyKind::ReleaseNumber},
      {"\"attestationFlavor\":\"forever\"", VerifyKind::StatementFlavor},
      {"\"attestationChannel\":\"beta\"", VerifyKind::AttestedForOther},
  };
  const std::string user = service_->info().user_token;
  for (const Case& c : cases) {
    // The first row sends {"signing":{"badReleaseSignature":true}}. Rows rely on a new control
    // taking the place of the last one: the "pretty" row follows nine faulty ones and must still
    // be accepted.
    service_->set_control("{\"signing\":{" + c.signing + "}}");
    auto plan = verify_channel_manifest(keys_, get("/v1/plan/retail?channel=stable", user), "retail", Channel::Stable,
                                        now_ms());
    if (!c.kind) {
      // A statement verifies in any JSON layout.
      EXPECT_TRUE(plan.has_value()) << c.signing;
      continue;
    }
    // This check must be fatal, because error() may only be read when the result holds no value. A
    // row that is wrongly accepted therefore ends the test, while a wrong reason below lets the
    // other rows run.
    ASSERT_FALSE(plan.has_value()) << c.signing;
    EXPECT_EQ(plan.error().kind, *c.kind)
        << c.signing << " gave " << static_cast<int>(plan.error().kind) << " " << plan.error().detail;
  }
}

TEST_F(SignedDocumentsTest, APublishedReleaseIsASignedStatementHoldingThePack) {
  const std::string admin = service_->info().admin_token;
  auto published =
      send_service_request(*transport_, env_, RequestKind::PostJson, "/v1/admin/publish/forever/pack",
                           secret_bytes_of("{\"number\":3,\"pack\":{\"format\":11,\"id\":\"abc\"}}"), admin, 65536);
  ASSERT_TRUE(published);
  ASSERT_EQ(published->status, 201) << published->body_text();
  EXPECT_EQ(published->body_text(), "{\"number\":3}");
  // The second publish carries another pack under the same number. It is refused all the same, so
  // a release number cannot be reused to replace what was published.
  auto again = send_service_request(*transport_, env_, RequestKind::PostJson, "/v1/admin/publish/forever/pack",
                                    secret_bytes_of("{\"number\":3,\"pack\":{}}"), admin, 65536);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(again->body_text(), "{\"error\":\"number_taken\"}");

  auto release = json_parse(get("/v1/admin/releases/forever/3", admin), 2 << 20, 32);
  ASSERT_TRUE(release.has_value());
  // The answer wraps the statement: its text is a string in "manifest", next to the key id and the
  // signature. Verification thus runs on that exact text and not on JSON written out again.
  auto text = [&](std::string_view m) { return *json_member(*release, m)->as_string(); };
  // The last argument is the purpose the statement must carry. A genuine signature made for
  // another purpose does not pass, as the StatementPurpose row above shows for plans.
  auto statement = verify_statement(keys_, text("manifest"), text("keyId"), text("signature"), "brenmar-ui/release/v1");
  ASSERT_TRUE(statement.has_value()) << static_cast<int>(statement.error().kind);
  const JsonValue* pack = json_member(statement->value, "pack");
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(*json_member(*pack, "id")->as_string(), "abc");

  auto list = json_parse(get("/v1/admin/releases/forever", admin), 2 << 20, 32);
  ASSERT_TRUE(list.has_value());
  const JsonArray& releases = *json_member(*list, "releases")->as_array();
  // One entry is right after two publish calls, because the refused one must leave nothing behind.
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(*json_member(releases[0], "number")->as_number(), 3.0);

  auto stable = send_service_request(*transport_, env_, RequestKind::PutJson, "/v1/admin/channels/forever/stable",
                                     secret_bytes_of("{\"release\":3}"), admin, 65536);
  ASSERT_TRUE(stable);
  EXPECT_EQ(stable->status, 200);
  // Release 3 was accepted for stable just before. Number 9 was not published in this test, and
  // the error text is what tells this refusal from others.
  auto refused = send_service_request(*transport_, env_, RequestKind::PutJson, "/v1/admin/channels/forever/stable",
                                      secret_bytes_of("{\"release\":9}"), admin, 65536);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body_text(), "{\"error\":\"not_on_beta_yet\"}");
  // Plain accounts may not use the admin routes.
  auto user = send_service_request(*transport_, env_, RequestKind::Get, "/v1/admin/releases/forever", std::nullopt,
                                   service_->info().user_token, 65536);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->status, 403);
}

}  // namespace
}  // namespace brenmar
