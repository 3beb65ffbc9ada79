/*
 * Exercises the checks that turn a signed plan or add-on line into a verified result. Tests of
 * whole documents start from a sound DocumentCase, edit its fields, and let run_plan or run_line
 * build the body and verify it for the flavor, channel and time held in the case. The two refusal
 * tests keep a list of changes and a parallel list of errors and hand both to check_refusal_order.
 * The later tests call the readers of single add-ons, GitHub downloads and sources directly, with
 * tables of accepted and refused values. Errors are compared whole, so both kind and detail are
 * part of what is tested.
 */
#include "signed_documents/plan_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/base64.h"
#include "file_names/file_name_rules.h"
#include "hash/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "signed_documents/document_case.h"
#include "signed_documents/parsed_json.h"
#include "signed_documents/plan_fixture.h"
#include "signed_documents/refusal_order.h"
#include "signed_documents/release_manifest.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::attestation_member;
using testing::CaseChange;
using testing::check_refusal_order;
using testing::document_member;
using testing::DocumentCase;
using testing::JsonStep;
using testing::kDetailsSha;
using testing::kDetailsUrl;
using testing::manifest_member;
using testing::object;
using testing::plan_keyring;

// The flavor and channel passed here are what the caller asks for. They are separate from the ones
// written in the document, the attestation and the statement, which is how a test can make them
// disagree. The body is built anew on each call, so edits made to the case beforehand take effect.
std::expected<VerifiedPlan, VerifyError> run_plan(const DocumentCase& c) {
  return verify_channel_manifest(c.trust, c.body(), c.flavor_key, c.channel, c.now);
}

// An add-on line takes no flavor argument, unlike a plan; only the channel and the time come from
// the caller.
std::expected<AddonLine, VerifyError> run_line(const DocumentCase& c) {
  return verify_addon_line(c.trust, c.body(), c.channel, c.now);
}

using testing::parse;

// The first half of the pair is the label shown when a check fails, the second is the edit applied
// to a sound case.
CaseChange change(std::string name, std::function<void(DocumentCase&)> f) {
  return {std::move(name), std::move(f)};
}

// Changes that break the body, the keys, the attestation and the release signature,
// shared by both documents.
CaseChange no_usable_keys() {
  // Only the attestation keys are removed. Verification then gives NotAvailable, which stands
  // first in both lists of refusals, ahead of anything about the body.
  return change("no usable attestation key", [](DocumentCase& c) { c.trust.attestation_keys.clear(); });
}
CaseChange body_too_large() {
  return change("body over 2 MiB", [](DocumentCase& c) {
    // Adding as many blanks as the whole limit to a body that is not empty must exceed it,
    // whatever the body's own length. Blanks after a JSON value are legal, so size is the only
    // thing wrong.
    c.body_edits.push_back([](std::string& body) { body.append(kJsonDocumentBytes, ' '); });
  });
}
CaseChange body_not_json() {
  // A comma after the complete top-level value is trailing text, which the JSON grammar does not
  // allow.
  return change("body not JSON",
                [](DocumentCase& c) { c.body_edits.push_back([](std::string& body) { body += ","; }); });
}
CaseChange body_not_utf8() {
  return change("body not UTF-8", [](DocumentCase& c) {
    // The new member goes in before the last character, the closing brace, so the text stays well
    // formed apart from the byte 0xFF, which never occurs in UTF-8. The refusal is the same "not
    // JSON" as for a syntax error.
    c.body_edits.push_back([](std::string& body) { body.insert(body.size() - 1, ",\"\xff\":1"); });
  });
}

TEST(VerifyChannelManifest, AcceptsAValidPlan) {
  const auto& keys = plan_keyring();
  const DocumentCase c = testing::plan_case(keys);
  auto plan = run_plan(c);
  ASSERT_TRUE(plan) << static_cast<int>(plan.error().kind) << " " << plan.error().detail;
  EXPECT_EQ(plan->flavor, "retail");
  // The digest covers the manifest text exactly as sent, not a rewritten form of it.
  EXPECT_EQ(plan->manifest_digest, sha256_hex(c.manifest_sent()));
  EXPECT_EQ(plan->release_key_id, keys.release.key_id);
  EXPECT_EQ(plan->attestation_key_id, keys.attestation.key_id);
  EXPECT_EQ(plan->release, 7);
  EXPECT_EQ(plan->expires_at, testing::kCaseExpires);
  EXPECT_EQ(plan->channel, Channel::Stable);
  // The default case sends the manifest in the writer's own layout, so writing the parsed
  // statement again has to give back the same text.
  EXPECT_EQ(json_write(plan->statement.value), c.manifest_sent());
  // The order of the add-ons is part of the comparison. Entries that cannot be downloaded stay in
  // the plan, each with a reason and a link, instead of being dropped.
  const std::vector<PlanAddon> addons = {
      PlanDownload{"details", kDetailsUrl, "details.zip", kDetailsSha, 1234},
      PlanNotDownloadable{"plater", "https://www.curseforge.com/wow/addons/plater",
                          NotDownloadableReason::CurseForgeNotIntegrated},
      PlanNotDownloadable{"weakauras", "https://example.org/weakauras", NotDownloadableReason::ManualAddon},
  };
  EXPECT_EQ(plan->addons, addons);

  // The beta channel and the forever flavor, asked for and attested alike.
  DocumentCase beta = testing::plan_case(keys);
  // The request, the attestation and the document have to name the same channel and flavor, and
  // the statement the same flavor. Leaving one of these edits out would run into a refusal that
  // the next test expects, such as AttestedForOther or DocumentDisagrees.
  beta.channel = Channel::Beta;
  beta.flavor_key = "forever";
  testing::edit_json(beta.attestation, {"channel"}, JsonValue("beta"));
  testing::edit_json(beta.attestation, {"flavor"}, JsonValue("forever"));
  testing::edit_json(beta.manifest, {"flavor", "id"}, JsonValue("forever"));
  testing::edit_json(beta.document, {"channel"}, JsonValue("beta"));
  testing::edit_json(beta.document, {"flavor"}, JsonValue("forever"));
  auto beta_plan = run_plan(beta);
  ASSERT_TRUE(beta_plan) << static_cast<int>(beta_plan.error().kind);
  EXPECT_EQ(beta_plan->flavor, "forever");
  EXPECT_EQ(beta_plan->channel, Channel::Beta);

  // No sources, and a statement in another layout, are fine.
  DocumentCase bare = testing::plan_case(keys);
  // The statement still holds a download here, so sources need not list each download; those that
  // are listed have to match.
  testing::edit_json(bare.document, {"sources"}, JsonValue(JsonArray{}));
  // Blanks are fine in the manifest because its signature and digest are taken over the text as
  // sent. The attestation is stricter: blanks there end in AttestationNotCanonical.
  bare.manifest_text = testing::with_blanks(bare.manifest);
  EXPECT_TRUE(run_plan(bare));
}

TEST(VerifyChannelManifest, RefusalsInCheckOrder) {
  const auto& keys = plan_keyring();
  // Each entry breaks one thing, and the entries stand in the order of the checks: keys, body,
  // member types, attestation, release signature, statement, bindings between the parts, then
  // add-ons and sources. Entry n belongs to entry n of the expected list, so a change added here
  // needs its error at the same position there. Several values sit just past a limit: an
  // attestation lasting 300 001 ms, a time 120 001 ms after expiry, and a size of 104 857 601
  // bytes, one more than 100 MiB.
  const std::vector<CaseChange> changes = {
      no_usable_keys(),
      body_too_large(),
      body_not_json(),
      body_not_utf8(),
      change("body not an object",
             [](DocumentCase& c) { c.body_edits.push_back([](std::string& body) { body = "[" + body + "]"; }); }),
      document_member("flavor not a text", {"flavor"}, JsonValue(5)),
      document_member("channel null", {"channel"}, JsonValue()),
      document_member("manifest not a text", {"manifest"}, JsonValue(JsonObject{})),
      document_member("release 7.5", {"release"}, JsonValue(7.5)),
      document_member("no sources", {"sources"}, std::nullopt),
      document_member("sources an object", {"sources"}, JsonValue(JsonObject{})),
      document_member("attestation a text", {"attestation"}, JsonValue("signed")),
      document_member("attestation without a signature", {"attestation"},
                      object({{"statement", "{}"}, {"keyId", "attestation-production-000000000000"}})),
      document_member("releaseSignature key id a number", {"releaseSignature"},
                      object({{"keyId", 5}, {"signature", "AAAA"}})),
      document_member("attestation null", {"attestation"}, JsonValue()),
      document_member("no attestation", {"attestation"}, std::nullopt),
      change("attestation key unknown",
             [](DocumentCase& c) { c.attestation_key_id = "attestation-production-000000000000"; }),
      change("attestation key retired",
             [&keys](DocumentCase& c) {
               // The signer and the key id move together, so the signature really is made by the
               // key it names and the key's retirement is the only thing wrong.
               c.attestation_signer = &keys.attestation_retired;
               c.attestation_key_id = keys.attestation_retired.key_id;
             }),
      change("attestation signature of 63 bytes",
             [](DocumentCase& c) { c.attestation_signature = base64_encode(std::vector<std::uint8_t>(63, 1)); }),
      change("attestation altered after signing", [](DocumentCase& c) { c.attestation_altered = true; }),
      change("attestation not canonical", [](DocumentCase& c) { c.attestation_blanks = true; }),
      attestation_member("attestation for the release purpose", {"purpose"}, JsonValue(std::string(kReleasePurpose))),
      attestation_member("attestation for preprod", {"environment"}, JsonValue("preprod")),
      attestation_member("attestation naming another key", {"keyId"}, JsonValue("attestation-production-000000000000")),
      attestation_member("attestation window too long", {"expiresAt"},
                         JsonValue(testing::time_text(testing::kCaseIssued + 300'001))),
      // Neither time alone can move a sound window past now: the whole window moves.
      change("attestation issued ten minutes ahead",
             [](DocumentCase& c) {
               c.attestation_edits.push_back([](JsonValue& body) {
                 // Issued 600 000 ms after now and expiring at 660 000 ms, the window lasts one
                 // minute. That is short enough to pass the length check, which leaves only the
                 // start in the future to refuse.
                 testing::edit_json(body, {"issuedAt"}, JsonValue(testing::time_text(testing::kCaseNow + 600'000)));
                 testing::edit_json(body, {"expiresAt"}, JsonValue(testing::time_text(testing::kCaseNow + 660'000)));
               });
             }),
      change("attestation expired", [](DocumentCase& c) { c.now = testing::kCaseExpires + 120'001; }),
      attestation_member("attestation without releaseSha256", {"releaseSha256"}, std::nullopt),
      document_member("releaseSignature null", {"releaseSignature"}, JsonValue()),
      document_member("no releaseSignature", {"releaseSignature"}, std::nullopt),
      change("release key id empty", [](DocumentCase& c) { c.release_key_id = ""; }),
      change("release key unknown", [](DocumentCase& c) { c.release_key_id = "release-production-000000000000"; }),
      change("release key revoked",
             [&keys](DocumentCase& c) {
               // As with the retired key, signer and id change as a pair, so the refusal can only
               // come from the key's state.
               c.release_signer = &keys.release_revoked;
               c.release_key_id = keys.release_revoked.key_id;
             }),
      change("release signature not base64", [](DocumentCase& c) { c.release_signature = "===="; }),
      change("manifest altered after signing", [](DocumentCase& c) { c.manifest_altered = true; }),
      change("manifest not JSON", [](DocumentCase& c) { c.manifest_text = "{\"schema\":1"; }),
      manifest_member("another purpose", {"purpose"}, JsonValue(std::string(kAddonsPurpose))),
      manifest_member("another environment", {"environment"}, JsonValue("preprod")),
      manifest_member("another key id inside", {"keyId"}, JsonValue(keys.release_retired.key_id)),
      manifest_member("schema missing", {"schema"}, std::nullopt),
      manifest_member("schema 2", {"schema"}, JsonValue(2)),
      change("attested digest of another text", [](DocumentCase& c) { c.attested_digest = sha256_hex("other"); }),
      manifest_member("statement release 8", {"release", "number"}, JsonValue(8)),
      manifest_member("statement release not an object", {"release"}, JsonValue(7)),
      manifest_member("statement flavor classic", {"flavor", "id"}, JsonValue("classic")),
      manifest_member("statement flavor id missing", {"flavor", "id"}, std::nullopt),
      change("attested for forever, retail asked",
             [](DocumentCase& c) {
               // The attestation and the statement are changed alike, so the earlier
               // StatementFlavor check still passes. What remains is an attestation for forever
               // against a request for retail.
               testing::edit_json(c.attestation, {"flavor"}, JsonValue("forever"));
               testing::edit_json(c.manifest, {"flavor", "id"}, JsonValue("forever"));
             }),
      change("attested for beta, stable asked",
             [](DocumentCase& c) { testing::edit_json(c.attestation, {"channel"}, JsonValue("beta")); }),
      document_member("document flavor forever", {"flavor"}, JsonValue("forever")),
      document_member("document channel beta", {"channel"}, JsonValue("beta")),
      document_member("document release 8", {"release"}, JsonValue(8)),
      manifest_member("statement add-ons not an array", {"addons"}, JsonValue(JsonObject{})),
      manifest_member("an add-on's id a number", {"addons", std::size_t{0}, "id"}, JsonValue(5)),
      manifest_member("an add-on without provider", {"addons", std::size_t{0}, "provider"}, std::nullopt),
      manifest_member("a download of 100 MiB + 1", {"addons", std::size_t{0}, "provider", "size"},
                      JsonValue(104'857'601)),
      document_member("a source with another file name", {"sources", std::size_t{0}, "fileName"},
                      JsonValue("other.zip")),
  };
  // Some entries show rules that are easy to break. A null attestation counts as absent, while one
  // of the wrong shape is malformed. A malformed releaseSignature is refused along with the other
  // member types, before a missing attestation, but a missing releaseSignature is noticed only
  // after the attestation has passed. An empty release key id is treated as no signature at all. A
  // statement member of the wrong type, such as release being 7 instead of an object, gets the
  // same error as a wrong value.
  const std::vector<VerifyError> expected = {
      verify_error(VerifyKind::NotAvailable),
      verify_error(VerifyKind::BodyTooLarge),
      verify_error(VerifyKind::DocumentMalformed, "not JSON"),
      verify_error(VerifyKind::DocumentMalformed, "not JSON"),
      verify_error(VerifyKind::DocumentMalformed, "not an object"),
      verify_error(VerifyKind::DocumentMalformed, "flavor"),
      verify_error(VerifyKind::DocumentMalformed, "channel"),
      verify_error(VerifyKind::DocumentMalformed, "manifest"),
      verify_error(VerifyKind::DocumentMalformed, "release"),
      verify_error(VerifyKind::DocumentMalformed, "sources"),
      verify_error(VerifyKind::DocumentMalformed, "sources"),
      verify_error(VerifyKind::DocumentMalformed, "attestation"),
      verify_error(VerifyKind::DocumentMalformed, "attestation"),
      verify_error(VerifyKind::DocumentMalformed, "releaseSignature"),
      verify_error(VerifyKind::NoAttestation),
      verify_error(VerifyKind::NoAttestation),
      verify_error(VerifyKind::AttestationKeyUnknown),
      verify_error(VerifyKind::AttestationKeyUnusable, "retired"),
      verify_error(VerifyKind::AttestationSignatureText),
      verify_error(VerifyKind::AttestationSignatureBad),
      verify_error(VerifyKind::AttestationNotCanonical),
      verify_error(VerifyKind::AttestationPurpose),
      verify_error(VerifyKind::AttestationEnvironment),
      verify_error(VerifyKind::AttestationKeyIdMember),
      verify_error(VerifyKind::AttestationWindow, "window"),
      verify_error(VerifyKind::AttestationNotYetValid),
      verify_error(VerifyKind::AttestationExpired),
      verify_error(VerifyKind::AttestationMemberMissing, "releaseSha256"),
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::ReleaseKeyUnknown),
      verify_error(VerifyKind::ReleaseKeyRevoked, "revoked"),
      verify_error(VerifyKind::StatementSignatureText),
      verify_error(VerifyKind::StatementSignatureBad),
      verify_error(VerifyKind::StatementMalformed, "not JSON"),
      verify_error(VerifyKind::StatementPurpose),
      verify_error(VerifyKind::StatementEnvironment),
      verify_error(VerifyKind::StatementKeyIdMember),
      verify_error(VerifyKind::StatementMalformed, "schema"),
      verify_error(VerifyKind::StatementSchemaNewer),
      verify_error(VerifyKind::ManifestDigest),
      verify_error(VerifyKind::ReleaseNumber),
      verify_error(VerifyKind::ReleaseNumber),
      verify_error(VerifyKind::StatementFlavor),
      verify_error(VerifyKind::StatementFlavor),
      verify_error(VerifyKind::AttestedForOther),
      verify_error(VerifyKind::AttestedForOther),
      verify_error(VerifyKind::DocumentDisagrees),
      verify_error(VerifyKind::DocumentDisagrees),
      verify_error(VerifyKind::DocumentDisagrees),
      verify_error(VerifyKind::StatementMalformed, "addons"),
      verify_error(VerifyKind::StatementMalformed, "an addon's id"),
      verify_error(VerifyKind::StatementMalformed, "an addon's provider"),
      verify_error(VerifyKind::DownloadMalformed, "details"),
      verify_error(VerifyKind::SourceUnmatched, "details"),
  };
  check_refusal_order(testing::plan_case(keys), changes, expected, run_plan);
}

// A plan whose signatures and bindings hold is still refused when its release manifest
// is malformed; a sound one reads with each add-on's own delivery entry.
TEST(VerifyChannelManifest, TheReleaseManifestIsReadFromTheVerifiedPlan) {
  const auto& keys = plan_keyring();
  const WindowsFileNameRules rules;
  // Chains the two stages: a plan that fails verification returns its own error, and one that
  // passes is moved into plan_with_manifest, which either adds the manifest or refuses. The lambda
  // holds rules by reference, so it must not outlive this test.
  auto read = [&rules](const DocumentCase& c) -> std::expected<PlanWithManifest, VerifyError> {
    auto plan = run_plan(c);
    if (!plan) return std::unexpected(plan.error());
    return plan_with_manifest(rules, std::move(*plan));
  };
  auto sound = read(testing::plan_case(keys));
  ASSERT_TRUE(sound) << sound.error().detail;
  EXPECT_EQ(sound->manifest.release_key_id, keys.release.key_id);
  EXPECT_EQ(sound->manifest.expires_at, testing::kCaseExpires);
  // Equal sizes are asserted first, because the loop below would pass without checking anything if
  // the manifest had no add-ons.
  ASSERT_EQ(sound->manifest.addons.size(), sound->plan.addons.size());
  // A delivery entry carries its own add-on id, so this catches deliveries attached to the wrong
  // add-on.
  for (const ReleaseAddon& addon : sound->manifest.addons) EXPECT_EQ(plan_addon_id(addon.delivery), addon.id);

  struct Row {
    CaseChange change;
    std::string_view phrase;
  };
  // These edits touch only parts that plan verification does not object to. The phrase is the
  // detail expected from the second stage.
  const Row rows[] = {
      {manifest_member("no variants", {"variants"}, std::nullopt), "variants"},
      {manifest_member("a profile of an unknown add-on", {"profiles", std::size_t{0}, "addon"}, JsonValue("none")),
       "a profile of no addon in the release"},
      {manifest_member("notes that are a number", {"release", "notes"}, JsonValue(5)), "notes"},
  };
  for (const Row& row : rows) {
    // A fresh case for each row keeps one edit from leaking into the next.
    DocumentCase c = testing::plan_case(keys);
    row.change.second(c);
    // Shows that the plan alone still verifies, so the refusal below can only come from reading
    // the release manifest.
    ASSERT_TRUE(run_plan(c)) << row.change.first;
    auto refused = read(c);
    ASSERT_FALSE(refused) << row.change.first;
    // A malformed manifest has its own error kind, yet the caller sees the same code as for a bad
    // signature.
    EXPECT_EQ(refused.error(), verify_error(VerifyKind::ManifestMalformed, row.phrase)) << row.change.first;
    EXPECT_EQ(verify_error_code(refused.error()), "verification_failed") << row.change.first;
  }
}

TEST(VerifyChannelManifest, CodesOfRefusedPlans) {
  const auto& keys = plan_keyring();
  DocumentCase newer = testing::plan_case(keys);
  // A schema number above the supported one gets a code of its own, because a newer program could
  // read the document.
  testing::edit_json(newer.manifest, {"schema"}, JsonValue(2));
  EXPECT_EQ(verify_error_code(testing::error_of(run_plan(newer))), "update_needed");
  DocumentCase none = testing::plan_case(keys);
  // An empty key object loads successfully and yields no keys, so the result is dereferenced
  // directly. Verification then reports not_available instead of a failed check.
  none.trust = *load_trust_keys("{}", Environment::Production);
  EXPECT_EQ(verify_error_code(testing::error_of(run_plan(none))), "not_available");
  DocumentCase other = testing::plan_case(keys);
  // Only the request changes; the documents stay consistent among themselves for retail. They are
  // genuine but made for something else, and the code is still verification_failed.
  other.flavor_key = "forever";
  EXPECT_EQ(testing::error_of(run_plan(other)), verify_error(VerifyKind::AttestedForOther));
  EXPECT_EQ(verify_error_code(testing::error_of(run_plan(other))), "verification_failed");
}

TEST(VerifyAddonLine, AcceptsAValidLine) {
  const auto& keys = plan_keyring();
  const DocumentCase c = testing::addon_line_case(keys);
  auto line = run_line(c);
  ASSERT_TRUE(line) << static_cast<int>(line.error().kind) << " " << line.error().detail;
  EXPECT_EQ(line->release, 7);
  EXPECT_EQ(line->expires_at, testing::kCaseExpires);
  EXPECT_EQ(line->channel, Channel::Stable);
  // The line's statement is kept whole, so writing it again gives the text that was sent.
  EXPECT_EQ(json_write(line->statement.value), c.manifest_sent());
}

TEST(VerifyAddonLine, RefusalsInCheckOrder) {
  const auto& keys = plan_keyring();
  // This order differs from a plan's. Both signed parts must be present before either is read, so
  // a missing releaseSignature is refused ahead of a null attestation. The members of the
  // releaseSignature, however, are read only after the attestation has been verified. A line
  // belongs to no single game flavor here: an attestation for retail is refused although the
  // caller names no flavor.
  const std::vector<CaseChange> changes = {
      no_usable_keys(),
      body_too_large(),
      body_not_json(),
      change("body an array",
             [](DocumentCase& c) { c.body_edits.push_back([](std::string& body) { body = "[" + body + "]"; }); }),
      document_member("line a number", {"line"}, JsonValue(5)),
      document_member("no channel", {"channel"}, std::nullopt),
      document_member("manifest null", {"manifest"}, JsonValue()),
      document_member("release a text", {"release"}, JsonValue("7")),
      document_member("no attestation", {"attestation"}, std::nullopt),
      document_member("no releaseSignature", {"releaseSignature"}, std::nullopt),
      document_member("attestation null", {"attestation"}, JsonValue()),
      document_member("attestation key id a number", {"attestation", "keyId"}, JsonValue(5)),
      document_member("attestation without signature", {"attestation", "signature"}, std::nullopt),
      change("attestation key unknown", [](DocumentCase& c) { c.attestation_key_id = "x"; }),
      change("attestation altered after signing", [](DocumentCase& c) { c.attestation_altered = true; }),
      change("attestation not yet valid", [](DocumentCase& c) { c.now = testing::kCaseIssued - 120'001; }),
      document_member("releaseSignature a list", {"releaseSignature"}, JsonValue(JsonArray{})),
      document_member("releaseSignature without signature", {"releaseSignature", "signature"}, std::nullopt),
      change("release signature empty", [](DocumentCase& c) { c.release_signature = ""; }),
      change("release key unknown", [](DocumentCase& c) { c.release_key_id = "release-production-000000000000"; }),
      change("manifest altered after signing", [](DocumentCase& c) { c.manifest_altered = true; }),
      manifest_member("the release purpose", {"purpose"}, JsonValue(std::string(kReleasePurpose))),
      manifest_member("schema 3", {"schema"}, JsonValue(3)),
      change("attested digest of another text", [](DocumentCase& c) { c.attested_digest = std::string(64, '0'); }),
      manifest_member("statement release 6", {"release", "number"}, JsonValue(6)),
      change("attested for retail",
             [](DocumentCase& c) { testing::edit_json(c.attestation, {"flavor"}, JsonValue("retail")); }),
      change("attested for beta",
             [](DocumentCase& c) { testing::edit_json(c.attestation, {"channel"}, JsonValue("beta")); }),
      document_member("another line", {"line"}, JsonValue("catalog")),
      document_member("document channel beta", {"channel"}, JsonValue("beta")),
      document_member("document release 8", {"release"}, JsonValue(8)),
  };
  // Position n answers change n above. A body that is an array gives "line", the same as a wrong
  // line member, because no separate object check is reported. A null attestation is malformed
  // here, not absent as in a plan, and the detail is the first member that could not be read:
  // "statement" for null, "keyId" when only that is wrong. An empty release signature counts as no
  // signature.
  const std::vector<VerifyError> expected = {
      verify_error(VerifyKind::NotAvailable),
      verify_error(VerifyKind::BodyTooLarge),
      verify_error(VerifyKind::DocumentMalformed, "not JSON"),
      verify_error(VerifyKind::DocumentMalformed, "line"),
      verify_error(VerifyKind::DocumentMalformed, "line"),
      verify_error(VerifyKind::DocumentMalformed, "channel"),
      verify_error(VerifyKind::DocumentMalformed, "manifest"),
      verify_error(VerifyKind::DocumentMalformed, "release"),
      verify_error(VerifyKind::NoAttestation),
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::DocumentMalformed, "statement"),
      verify_error(VerifyKind::DocumentMalformed, "keyId"),
      verify_error(VerifyKind::DocumentMalformed, "signature"),
      verify_error(VerifyKind::AttestationKeyUnknown),
      verify_error(VerifyKind::AttestationSignatureBad),
      verify_error(VerifyKind::AttestationNotYetValid),
      verify_error(VerifyKind::DocumentMalformed, "keyId"),
      verify_error(VerifyKind::DocumentMalformed, "signature"),
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::ReleaseKeyUnknown),
      verify_error(VerifyKind::StatementSignatureBad),
      verify_error(VerifyKind::StatementPurpose),
      verify_error(VerifyKind::StatementSchemaNewer),
      verify_error(VerifyKind::ManifestDigest),
      verify_error(VerifyKind::ReleaseNumber),
      verify_error(VerifyKind::AttestedForOther),
      verify_error(VerifyKind::AttestedForOther),
      verify_error(VerifyKind::DocumentDisagrees),
      verify_error(VerifyKind::DocumentDisagrees),
      verify_error(VerifyKind::DocumentDisagrees),
  };
  // The same driver as for plans; only the starting case and the function under test differ.
  check_refusal_order(testing::addon_line_case(keys), changes, expected, run_line);
}

TEST(VerifyAddonLine, AnExpiredLineBlamesAWrongClock) {
  const auto& keys = plan_keyring();
  DocumentCase c = testing::addon_line_case(keys);
  // One hour, or 3 600 000 ms, after expiry, so the attestation is refused as expired whatever the
  // cause.
  c.now = testing::kCaseExpires + 3'600'000;
  const VerifyError error = testing::error_of(run_line(c));
  // The kind is settled first, since the codes below are about telling an expired attestation from
  // a wrong local clock.
  ASSERT_EQ(error.kind, VerifyKind::AttestationExpired);
  // The service's clock agrees with the attestation: the local clock is an hour ahead.
  EXPECT_EQ(verify_error_code(error, "Sun, 15 Jun 2025 15:06:40 GMT", c.now), "clock_wrong");
  // Without a time from the service nothing shows that the local clock is wrong, so the same error
  // falls back to the general code.
  EXPECT_EQ(verify_error_code(error, std::nullopt, c.now), "verification_failed");
}

// An entry without delivery "manual" needs a provider member. If it is missing, the statement is
// malformed; if it is null, unknown or spelled "GitHub", the add-on is just not available. A
// github provider whose url, sha256, asset or size is missing or empty (size 0, an empty url, a
// null digest) is also not available. Only when all four are filled in does a bad value count as a
// malformed download, as in the last row with "u", "s" and "x".
TEST(ReadPlanAddon, Entries) {
  // The raw pieces end and begin inside a JSON string, so the constants land between the quotes
  // unescaped and must contain no quote or backslash.
  const std::string provider = std::string(R"({"name":"github","project":"maker/details","url":")") + kDetailsUrl +
                               R"(","asset":"details.zip","sha256":")" + kDetailsSha + R"(","size":1234})";
  struct Row {
    std::string entry;
    std::expected<PlanAddon, VerifyError> read;
  };
  // Wraps the value in the same expected type that the reader returns, so a row can hold either
  // outcome and be compared in one step.
  auto nd = [](std::string id, std::optional<std::string> link, NotDownloadableReason reason) {
    return std::expected<PlanAddon, VerifyError>(PlanNotDownloadable{std::move(id), std::move(link), reason});
  };
  auto fail = [](VerifyKind kind, std::string detail) {
    return std::expected<PlanAddon, VerifyError>(std::unexpected(verify_error(kind, detail)));
  };
  // The fragment ends in a comma and so has to be followed by another member.
  const std::string web = R"("websiteUrl":"https://w.example",)";
  // The link depends on the kind of entry. A manual add-on prefers manualUrl and takes websiteUrl
  // when manualUrl is null or missing, but a manualUrl of the wrong type, such as 5, gives no link
  // even though a website is there. A curseforge add-on prefers websiteUrl and takes manualUrl
  // only without it. Delivery "manual" is decided before the provider is looked at, so a provider
  // of 5 does no harm, while delivery "auto" does not excuse a missing one.
  const Row rows[] = {
      {R"({"id":"a","provider":)" + provider + "}", PlanDownload{"a", kDetailsUrl, "details.zip", kDetailsSha, 1234}},
      {R"({"id":"a","delivery":"manual"})", nd("a", std::nullopt, NotDownloadableReason::ManualAddon)},
      {R"({"id":"a",)" + web + R"("delivery":"manual"})",
       nd("a", "https://w.example", NotDownloadableReason::ManualAddon)},
      {R"({"id":"a",)" + web + R"("manualUrl":null,"delivery":"manual"})",
       nd("a", "https://w.example", NotDownloadableReason::ManualAddon)},
      {R"({"id":"a",)" + web + R"("manualUrl":5,"delivery":"manual"})",
       nd("a", std::nullopt, NotDownloadableReason::ManualAddon)},
      {R"({"id":"a",)" + web + R"("manualUrl":"https://m.example","delivery":"manual"})",
       nd("a", "https://m.example", NotDownloadableReason::ManualAddon)},
      {R"({"id":"a","delivery":"manual","provider":5})", nd("a", std::nullopt, NotDownloadableReason::ManualAddon)},
      {R"({"id":"a","delivery":"auto"})", fail(VerifyKind::StatementMalformed, "an addon's provider")},
      {R"({"id":"a"})", fail(VerifyKind::StatementMalformed, "an addon's provider")},
      {R"({"id":5,"delivery":"manual"})", fail(VerifyKind::StatementMalformed, "an addon's id")},
      {R"({"delivery":"manual"})", fail(VerifyKind::StatementMalformed, "an addon's id")},
      {R"(["a"])", fail(VerifyKind::StatementMalformed, "an addon's id")},
      {R"({"id":"a","provider":null})", nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"wago"}})", nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"GitHub"}})", nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{}})", nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a",)" + web + R"("manualUrl":"https://m.example","provider":{"name":"curseforge"}})",
       nd("a", "https://w.example", NotDownloadableReason::CurseForgeNotIntegrated)},
      {R"({"id":"a","manualUrl":"https://m.example","provider":{"name":"curseforge"}})",
       nd("a", "https://m.example", NotDownloadableReason::CurseForgeNotIntegrated)},
      {R"({"id":"a","provider":{"name":"github","url":"u","sha256":"s","asset":"x","size":0}})",
       nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"github","url":"","sha256":"s","asset":"x","size":1}})",
       nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"github","url":"u","sha256":null,"asset":"x","size":1}})",
       nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"github","url":"u","sha256":"s","asset":false,"size":1}})",
       nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"github","url":"u","sha256":"s","size":1}})",
       nd("a", std::nullopt, NotDownloadableReason::NotAvailable)},
      {R"({"id":"a","provider":{"name":"github","url":"u","sha256":"s","asset":"x","size":1}})",
       fail(VerifyKind::DownloadMalformed, "a")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read_plan_addon(parse(row.entry)), row.read) << row.entry;
  }
}

TEST(ReadGithubDownload, EveryMemberIsChecked) {
  // The baseline for each row below. Its project and url belong together, so changing one of them
  // alone already makes the pair disagree.
  const JsonValue good = object({{"name", "github"},
                                 {"project", "maker/details"},
                                 {"url", kDetailsUrl},
                                 {"asset", "details.zip"},
                                 {"sha256", kDetailsSha},
                                 {"size", 1234}});
  // If the baseline itself were refused, each refusal in the table would prove nothing.
  ASSERT_TRUE(read_github_download("details", good));
  struct Row {
    const char* name;
    std::vector<JsonStep> member;
    std::optional<JsonValue> value;
    std::optional<std::string> url;  // set as well, for a project that is sound
    bool accepted;
  };
  const std::string base = "https://github.com/";
  // The project must be one owner and one repository around a single slash. A hyphen is fine in
  // both, but dots and underscores only in the repository. The url has to start with the https
  // address of exactly that project followed by its release download path, so "detailsx" does not
  // pass for "details", nor does a host that merely begins with github.com. Digests are 64
  // lower-case hex digits. Sizes are whole numbers from 1 to 104 857 600, which is 100 x 1024 x
  // 1024.
  const Row rows[] = {
      {"repository with dots and underscores",
       {"project"},
       JsonValue("maker/my_add.on-2"),
       base + "maker/my_add.on-2/releases/download/v1/a.zip",
       true},
      {"owner with a hyphen",
       {"project"},
       JsonValue("the-maker/details"),
       base + "the-maker/details/releases/download/v1/a.zip",
       true},
      {"owner with an underscore",
       {"project"},
       JsonValue("ma_ker/details"),
       base + "ma_ker/details/releases/download/v1/a.zip",
       false},
      {"owner with a dot",
       {"project"},
       JsonValue("ma.ker/details"),
       base + "ma.ker/details/releases/download/v1/a.zip",
       false},
      {"no owner", {"project"}, JsonValue("/details"), std::nullopt, false},
      {"no repository", {"project"}, JsonValue("maker/"), std::nullopt, false},
      {"two slashes",
       {"project"},
       JsonValue("maker/details/x"),
       base + "maker/details/x/releases/download/v1/a.zip",
       false},
      {"no slash", {"project"}, JsonValue("details"), std::nullopt, false},
      {"project not a text", {"project"}, JsonValue(5), std::nullopt, false},
      {"no project", {"project"}, std::nullopt, std::nullopt, false},
      {"url of another project",
       {"url"},
       JsonValue(base + "maker/other/releases/download/v1/details.zip"),
       std::nullopt,
       false},
      {"url of another host",
       {"url"},
       JsonValue("https://github.com.example/maker/details/releases/download/v1/a"),
       std::nullopt,
       false},
      {"url over http",
       {"url"},
       JsonValue("http://github.com/maker/details/releases/download/v1/a"),
       std::nullopt,
       false},
      {"url not a release download", {"url"}, JsonValue(base + "maker/details/archive/v1.zip"), std::nullopt, false},
      {"url of the project prefix only",
       {"url"},
       JsonValue(base + "maker/detailsx/releases/download/v1/a"),
       std::nullopt,
       false},
      {"url not a text", {"url"}, JsonValue(5), std::nullopt, false},
      {"sha256 in upper case", {"sha256"}, JsonValue(std::string(64, 'A')), std::nullopt, false},
      {"sha256 of 63 digits", {"sha256"}, JsonValue(std::string(63, 'a')), std::nullopt, false},
      {"asset a number", {"asset"}, JsonValue(5), std::nullopt, false},
      {"size of 100 MiB", {"size"}, JsonValue(104'857'600), std::nullopt, true},
      {"size of 100 MiB + 1", {"size"}, JsonValue(104'857'601), std::nullopt, false},
      {"size of 1", {"size"}, JsonValue(1), std::nullopt, true},
      {"size of 0", {"size"}, JsonValue(0), std::nullopt, false},
      {"size of -1", {"size"}, JsonValue(-1), std::nullopt, false},
      {"size of 1.5", {"size"}, JsonValue(1.5), std::nullopt, false},
      {"size a text", {"size"}, JsonValue("1234"), std::nullopt, false},
  };
  for (const Row& row : rows) {
    JsonValue provider = good;
    // A row without a value removes the member instead of setting it, which is how "no project" is
    // tested.
    testing::edit_json(provider, row.member, row.value);
    // When the project changes, the url follows. Otherwise "ma_ker/details" would be refused for
    // not matching the url, and the rule about owner names would go untested.
    if (row.url) testing::edit_json(provider, {"url"}, JsonValue(*row.url));
    auto read = read_github_download("details", provider);
    if (row.accepted) {
      EXPECT_TRUE(read) << row.name;
    } else {
      ASSERT_FALSE(read) << row.name;
      // The detail is the add-on id passed in, whichever member was at fault.
      EXPECT_EQ(read.error(), verify_error(VerifyKind::DownloadMalformed, "details")) << row.name;
    }
  }
}

TEST(CheckPlanSources, EachSourceMatchesADownload) {
  // One add-on that can be downloaded and one that cannot, so a source can name a known add-on and
  // still have no download to match.
  const std::vector<PlanAddon> addons = {
      PlanDownload{"details", kDetailsUrl, "details.zip", kDetailsSha, 1234},
      PlanNotDownloadable{"plater", std::nullopt, NotDownloadableReason::CurseForgeNotIntegrated},
  };
  // Repeats the fields of the download above; fileName here corresponds to asset in a provider.
  const JsonValue good = object({{"addon", "details"},
                                 {"kind", "download"},
                                 {"provider", "github"},
                                 {"url", kDetailsUrl},
                                 {"fileName", "details.zip"},
                                 {"size", 1234},
                                 {"sha256", kDetailsSha}});
  EXPECT_TRUE(check_plan_sources(addons, {}));
  // Two sources may match the same download; a match does not use it up.
  EXPECT_TRUE(check_plan_sources(addons, std::vector<JsonValue>{good, good}));
  struct Row {
    const char* name;
    std::vector<JsonStep> member;
    std::optional<JsonValue> value;
    std::optional<std::string> refused;  // the detail, or accepted
  };
  // Apart from the row with kind "manual", one differing member is enough to refuse. Values are
  // compared exactly: a single "?" added to the url differs, and so does the size 1234 written as
  // a text. The detail repeats the source's add-on name even when it is empty, and becomes
  // "(unnamed)" only when the name is missing or not a text.
  const Row rows[] = {
      {"manual, naming nothing known", {"kind"}, JsonValue("manual"), std::nullopt},
      {"another file name", {"fileName"}, JsonValue("other.zip"), "details"},
      {"another address", {"url"}, JsonValue(std::string(kDetailsUrl) + "?"), "details"},
      {"another size", {"size"}, JsonValue(1235), "details"},
      {"size as a text", {"size"}, JsonValue("1234"), "details"},
      {"another digest", {"sha256"}, JsonValue(std::string(64, 'f')), "details"},
      {"another provider", {"provider"}, JsonValue("curseforge"), "details"},
      {"kind missing", {"kind"}, std::nullopt, "details"},
      {"kind of another word", {"kind"}, JsonValue("mirror"), "details"},
      {"an add-on that is not a download", {"addon"}, JsonValue("plater"), "plater"},
      {"an unknown add-on", {"addon"}, JsonValue("nothing"), "nothing"},
      {"an empty name", {"addon"}, JsonValue(""), ""},
      {"no name", {"addon"}, std::nullopt, "(unnamed)"},
      {"a name that is no text", {"addon"}, JsonValue(5), "(unnamed)"},
  };
  for (const Row& row : rows) {
    JsonValue source = good;
    testing::edit_json(source, row.member, row.value);
    // The sound source comes first, so checking has to go on after a match to find the bad one.
    auto checked = check_plan_sources(addons, std::vector<JsonValue>{good, source});
    if (!row.refused) {
      EXPECT_TRUE(checked) << row.name;
    } else {
      ASSERT_FALSE(checked) << row.name;
      EXPECT_EQ(checked.error(), verify_error(VerifyKind::SourceUnmatched, *row.refused)) << row.name;
    }
  }
  // A source that is not an object has no name to report, so it ends up like an object without an
  // addon member. Here the bad source comes first and the sound one after it does not make up for
  // it.
  for (const JsonValue& bad : {JsonValue(JsonObject{}), JsonValue("details"), JsonValue(JsonArray{good})}) {
    auto checked = check_plan_sources(addons, std::vector<JsonValue>{bad, good});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), verify_error(VerifyKind::SourceUnmatched, "(unnamed)"));
  }
  // The first unmatched source is the one named.
  JsonValue first = good;
  // Neither "one" nor "two" names an add-on of the plan, so both sources would be refused on their
  // own.
  testing::edit_json(first, {"addon"}, JsonValue("one"));
  JsonValue second = good;
  testing::edit_json(second, {"addon"}, JsonValue("two"));
  // With the sound source in front, "one" at index 1 is reached before "two" at index 2, and
  // checking stops there.
  EXPECT_EQ(testing::error_of(check_plan_sources(addons, std::vector<JsonValue>{good, first, second})).detail, "one");
}

}  // namespace
}  // namespace brenmar
