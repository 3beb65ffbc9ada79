/*
 * Tests how verify_statement, verify_channel_attestation and decode_signature accept and refuse
 * signed texts. Each statement or attestation test starts from a valid case, changes some of its
 * fields, and lets a run overload serialize, sign and verify the result. Because signing happens
 * at that late point, edits to the body are covered by the signature unless a case asks otherwise.
 * The refusal tests pair a list of changes with a list of expected errors by position. The last
 * tests build signatures and keys by hand, to show that satisfying the Ed25519 equation is not
 * enough.
 */
#include "signed_documents/signed_statement.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "hash/sha256.h"
#include "json/json_writer.h"
#include "signed_documents/refusal_order.h"
#include "signed_documents/signed_kit.h"
#include "testing/expected_error.h"
#include "time/time_text.h"

namespace brenmar {
namespace {

using testing::make_test_key;
using testing::object;
using testing::set_member;
using testing::TestKey;

// A fixed time, handed to the verifier as "now", keeps the validity windows independent of the
// machine's clock.
constexpr std::int64_t kStatementNow = 1'750'000'000'000;  // 2025-06-15T15:06:40Z

using testing::check_refusal_order;
using testing::time_text;
using testing::with_blanks;
using Keys = testing::TestKeyring;

// A statement as the service would send it, and the changes a test makes to it.
struct StatementCase {
  JsonValue body;
  // Points into the test's Keys and owns nothing, so the Keys object must outlive the case.
  const TestKey* signer = nullptr;
  // Passed beside the text and separate from the body's keyId member, so a test can make the two
  // disagree.
  std::string key_id;
  std::optional<std::string> text;       // sent and signed instead of the body
  std::optional<std::string> signature;  // sent instead of the real signature
  bool altered_after_signing = false;    // the text sent is not the text signed
  bool blanks = false;                   // the body is sent with blanks (and signed so)

  std::string sent_text() const {
    // A raw text wins over both the body and `blanks`; later edits to the body then have no effect
    // on what is sent.
    if (text) return *text;
    return blanks ? with_blanks(body) : json_write(body);
  }
  std::string sent_signature() const {
    // An explicit signature wins, and the signer is then not used at all. Otherwise the signature
    // is made over what is sent, blanks included.
    if (signature) return *signature;
    std::string signed_text = sent_text();
    // Signs the body plus one trailing space while the body alone is sent. The signature is well
    // formed and from the right key, but covers other bytes, so only the signature check can
    // object.
    if (altered_after_signing) signed_text = json_write(body) + " ";
    return testing::sign_text(*signer, signed_text);
  }
};

StatementCase valid_statement(const Keys& k) {
  StatementCase c;
  c.body = object({{"purpose", std::string(kReleasePurpose)},
                   {"environment", "production"},
                   {"keyId", k.release.key_id},
                   {"schema", 1},
                   {"release", object({{"number", 7}})}});
  // The signer, the key id passed along and the body's keyId all refer to the same active key. A
  // test that switches keys and still expects success must change all three.
  c.signer = &k.release;
  c.key_id = k.release.key_id;
  return c;
}

std::expected<SignedStatement, VerifyError> run(const Keys& k, const StatementCase& c,
                                                std::string_view purpose = kReleasePurpose) {
  // Text and signature are produced anew on each call, so a case can be edited between runs
  // without signing it again.
  return verify_statement(k.trust, c.sent_text(), c.key_id, c.sent_signature(), purpose);
}

struct AttestationCase {
  JsonValue body;
  const TestKey* signer = nullptr;
  std::string key_id;
  // Part of the case because attestations expire: the time tests move this clock or the body's
  // dates.
  std::int64_t now = kStatementNow;
  std::optional<std::string> signature;
  bool altered_after_signing = false;
  bool blanks = false;

  std::string sent_text() const { return blanks ? with_blanks(body) : json_write(body); }
  std::string sent_signature() const {
    if (signature) return *signature;
    // With `blanks` set, the spaced text is also the text signed. The signature therefore holds,
    // and the refusal comes from the canonical form check.
    return testing::sign_text(*signer, altered_after_signing ? json_write(body) + " " : sent_text());
  }
};

// The default window is 120,000 ms long with "now" in its middle, well inside the 300,000 ms limit
// that the edge test probes.
constexpr std::int64_t kIssued = kStatementNow - 60'000;
constexpr std::int64_t kExpires = kStatementNow + 60'000;

// Builds the attestation that the other attestation tests start from. The digest is 64 hex digits,
// and the dates come from time_text, so they carry milliseconds.
AttestationCase valid_attestation(const Keys& k) {
  AttestationCase c;
  c.body = object({{"channel", "stable"},
                   {"environment", "production"},
                   {"expiresAt", time_text(kExpires)},
                   {"flavor", "retail"},
                   {"issuedAt", time_text(kIssued)},
                   {"keyId", k.attestation.key_id},
                   {"purpose", std::string(kAttestationPurpose)},
                   {"release", 7},
                   {"releaseSha256", std::string(64, 'a')}});
  c.signer = &k.attestation;
  c.key_id = k.attestation.key_id;
  return c;
}

std::expected<ChannelAttestation, VerifyError> run(const Keys& k, const AttestationCase& c) {
  return verify_channel_attestation(k.trust, c.sent_text(), c.key_id, c.sent_signature(), c.now);
}

TEST(VerifyStatement, AcceptsAValidStatementInAnyLayout) {
  const Keys k;
  StatementCase c = valid_statement(k);
  auto s = run(k, c);
  ASSERT_TRUE(s) << static_cast<int>(s.error().kind);
  // Compared as written text, which shows that the verifier hands back the whole body, including
  // the release member.
  EXPECT_EQ(json_write(s->value), json_write(c.body));
  c.blanks = true;
  EXPECT_TRUE(run(k, c));
  // Retired and upcoming release keys still verify.
  for (const TestKey* key : {&k.release_retired, &k.release_upcoming}) {
    StatementCase other = valid_statement(k);
    other.signer = key;
    other.key_id = key->key_id;
    // Without this edit the body would still name the active key, and the run would be refused for
    // its key id member.
    set_member(other.body, "keyId", key->key_id);
    EXPECT_TRUE(run(k, other)) << key->key_id;
  }
  // The purpose asked for is the one checked.
  StatementCase addons = valid_statement(k);
  // The body and the argument change together; a mismatch between them is a refusal case in the
  // next test.
  set_member(addons.body, "purpose", std::string(kAddonsPurpose));
  EXPECT_TRUE(run(k, addons, kAddonsPurpose));
  // "schema": 1.0 is the whole number 1.
  StatementCase one = valid_statement(k);
  // Written by hand so that the spelling 1.0 reaches the parser unchanged. It also has no release
  // member, and is still expected to verify.
  one.text = R"({"purpose":"brenmar-ui/release/v1","environment":"production","keyId":")" + k.release.key_id +
             R"(","schema":1.0})";
  EXPECT_TRUE(run(k, one));
}

TEST(VerifyStatement, RefusalsInCheckOrder) {
  const Keys k;
  using Change = std::function<void(StatementCase&)>;
  // Rows follow the order in which the verifier makes its checks, and row i belongs to entry i of
  // `expected`. A new check needs an entry at the same position in both lists.
  const std::vector<std::pair<std::string, Change>> changes = {
      {"empty key id", [](StatementCase& c) { c.key_id = ""; }},
      {"empty signature", [](StatementCase& c) { c.signature = ""; }},
      {"unknown key", [](StatementCase& c) { c.key_id = "release-production-000000000000"; }},
      {"an attestation key's id", [&k](StatementCase& c) { c.key_id = k.attestation.key_id; }},
      {"revoked key",
       [&k](StatementCase& c) {
         // Signed with the revoked key itself, so the signature is real and only the key's status
         // can cause the refusal. The body still names the active key, but that member is checked
         // later.
         c.signer = &k.release_revoked;
         c.key_id = k.release_revoked.key_id;
       }},
      {"signature not base64", [](StatementCase& c) { c.signature = "not base64!"; }},
      {"signature of 63 bytes",
       [](StatementCase& c) { c.signature = base64_encode(std::vector<std::uint8_t>(63, 1)); }},
      {"text altered after signing", [](StatementCase& c) { c.altered_after_signing = true; }},
      {"signed by another key", [&k](StatementCase& c) { c.signer = &k.release_retired; }},
      {"not JSON", [](StatementCase& c) { c.text = R"({"purpose":)"; }},
      {"not an object", [](StatementCase& c) { c.text = R"(["purpose"])"; }},
      {"another purpose", [](StatementCase& c) { set_member(c.body, "purpose", std::string(kAddonsPurpose)); }},
      {"purpose not a text", [](StatementCase& c) { set_member(c.body, "purpose", 1); }},
      {"another environment", [](StatementCase& c) { set_member(c.body, "environment", "local"); }},
      {"another key id inside", [&k](StatementCase& c) { set_member(c.body, "keyId", k.release_retired.key_id); }},
      {"schema a text", [](StatementCase& c) { set_member(c.body, "schema", "1"); }},
      {"schema 1.5", [](StatementCase& c) { set_member(c.body, "schema", 1.5); }},
      {"schema 2", [](StatementCase& c) { set_member(c.body, "schema", 2); }},
  };
  // Text that is not base64 and base64 of 63 bytes give the same error, because neither yields a
  // 64-byte signature. A signature of the right size that does not match gives
  // StatementSignatureBad. For the schema, "1" and 1.5 count as malformed, while the whole number
  // 2 counts as newer.
  const std::vector<VerifyError> expected = {
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::NoReleaseSignature),
      verify_error(VerifyKind::ReleaseKeyUnknown),
      verify_error(VerifyKind::ReleaseKeyUnknown),
      verify_error(VerifyKind::ReleaseKeyRevoked, "revoked"),
      verify_error(VerifyKind::StatementSignatureText),
      verify_error(VerifyKind::StatementSignatureText),
      verify_error(VerifyKind::StatementSignatureBad),
      verify_error(VerifyKind::StatementSignatureBad),
      verify_error(VerifyKind::StatementMalformed, "not JSON"),
      verify_error(VerifyKind::StatementMalformed, "not an object"),
      verify_error(VerifyKind::StatementPurpose),
      verify_error(VerifyKind::StatementPurpose),
      verify_error(VerifyKind::StatementEnvironment),
      verify_error(VerifyKind::StatementKeyIdMember),
      verify_error(VerifyKind::StatementMalformed, "schema"),
      verify_error(VerifyKind::StatementMalformed, "schema"),
      verify_error(VerifyKind::StatementSchemaNewer),
  };
  check_refusal_order(valid_statement(k), changes, expected, [&k](const StatementCase& c) { return run(k, c); });
}

TEST(VerifyStatement, TheCodesUsersSee) {
  const Keys k;
  StatementCase revoked = valid_statement(k);
  revoked.signer = &k.release_revoked;
  revoked.key_id = k.release_revoked.key_id;
  // Pins the code strings themselves, which the other tests do not: they compare error kinds, and
  // those could stay the same while the mapping to a code changed.
  EXPECT_EQ(verify_error_code(testing::error_of(run(k, revoked))), "release_not_installable");
  StatementCase newer = valid_statement(k);
  set_member(newer.body, "schema", 2);
  EXPECT_EQ(verify_error_code(testing::error_of(run(k, newer))), "update_needed");
}

TEST(VerifyAttestation, AcceptsAValidAttestation) {
  const Keys k;
  const AttestationCase c = valid_attestation(k);
  auto a = run(k, c);
  ASSERT_TRUE(a) << static_cast<int>(a.error().kind);
  // Compares the whole result at once. The expiry comes back as milliseconds, so this also covers
  // reading the text that time_text wrote.
  EXPECT_EQ(*a, (ChannelAttestation{"retail", "stable", std::string(64, 'a'), 7, kExpires}));
  // An upcoming attestation key verifies.
  AttestationCase upcoming = valid_attestation(k);
  upcoming.signer = &k.attestation_upcoming;
  upcoming.key_id = k.attestation_upcoming.key_id;
  set_member(upcoming.body, "keyId", k.attestation_upcoming.key_id);
  EXPECT_TRUE(run(k, upcoming));
}

TEST(VerifyAttestation, RefusalsInCheckOrder) {
  const Keys k;
  using Change = std::function<void(AttestationCase&)>;
  // Name and value are captured by copy, since the returned function outlives this call and its
  // arguments.
  auto member = [](std::string name, JsonValue value) -> Change {
    return [name, value](AttestationCase& c) { set_member(c.body, name, value); };
  };
  auto without = [](std::string name) -> Change {
    return [name](AttestationCase& c) { testing::remove_member(c.body, name); };
  };
  // As in the statement test, order matters and each row pairs with the entry at the same position
  // in `expected`. Time rows are built to fail one rule: a window of 300,001 ms from kIssued still
  // contains "now", which is 60,000 ms after kIssued, so only its length is wrong.
  const std::vector<std::pair<std::string, Change>> changes = {
      {"empty key id", [](AttestationCase& c) { c.key_id = ""; }},
      {"a release key's id", [&k](AttestationCase& c) { c.key_id = k.release.key_id; }},
      {"retired key",
       [&k](AttestationCase& c) {
         // Retired attestation keys are refused, unlike retired release keys, which still verify.
         // The signature is genuine, so the status alone decides.
         c.signer = &k.attestation_retired;
         c.key_id = k.attestation_retired.key_id;
       }},
      {"revoked key",
       [&k](AttestationCase& c) {
         c.signer = &k.attestation_revoked;
         c.key_id = k.attestation_revoked.key_id;
       }},
      {"signature of 65 bytes",
       [](AttestationCase& c) { c.signature = base64_encode(std::vector<std::uint8_t>(65, 1)); }},
      {"signature without padding",
       [](AttestationCase& c) {
         // Base64 of 64 bytes has 88 characters and ends in two padding signs. Cutting them leaves
         // 86 characters that still spell the same bytes, so this row shows that padding is
         // required.
         std::string s = c.sent_signature();
         c.signature = s.substr(0, s.size() - 2);
       }},
      {"text altered after signing", [](AttestationCase& c) { c.altered_after_signing = true; }},
      {"not canonical", [](AttestationCase& c) { c.blanks = true; }},
      {"another purpose", member("purpose", std::string(kReleasePurpose))},
      {"another environment", member("environment", "preprod")},
      {"another key id inside", member("keyId", "attestation-production-000000000000")},
      {"no issuedAt", without("issuedAt")},
      {"issuedAt unreadable", member("issuedAt", "2025-06-15 15:05:40")},
      {"no expiresAt", member("expiresAt", 5)},
      {"expiresAt unreadable", member("expiresAt", "2025-06-15T15:07:40+00:00")},
      {"issuedAt equal to expiresAt", member("expiresAt", time_text(kIssued))},
      {"window of 300,001 ms", member("expiresAt", time_text(kIssued + 300'001))},
      {"not yet valid", [](AttestationCase& c) { c.now = kIssued - 120'001; }},
      {"expired", [](AttestationCase& c) { c.now = kExpires + 120'001; }},
      {"no flavor", without("flavor")},
      {"channel not a text", member("channel", JsonArray{})},
      {"release 7.5", member("release", 7.5)},
      {"release a text", member("release", "7")},
      {"no releaseSha256", without("releaseSha256")},
  };
  // An empty key id is an unknown key here, while a statement has its own error for it. A member
  // of the wrong type is reported as missing: expiresAt set to 5 gives the same error as no
  // expiresAt. The detail text names the member or the rule at fault.
  const std::vector<VerifyError> expected = {
      verify_error(VerifyKind::AttestationKeyUnknown),
      verify_error(VerifyKind::AttestationKeyUnknown),
      verify_error(VerifyKind::AttestationKeyUnusable, "retired"),
      verify_error(VerifyKind::AttestationKeyUnusable, "revoked"),
      verify_error(VerifyKind::AttestationSignatureText),
      verify_error(VerifyKind::AttestationSignatureText),
      verify_error(VerifyKind::AttestationSignatureBad),
      verify_error(VerifyKind::AttestationNotCanonical),
      verify_error(VerifyKind::AttestationPurpose),
      verify_error(VerifyKind::AttestationEnvironment),
      verify_error(VerifyKind::AttestationKeyIdMember),
      verify_error(VerifyKind::AttestationMemberMissing, "issuedAt"),
      verify_error(VerifyKind::AttestationWindow, "issuedAt"),
      verify_error(VerifyKind::AttestationMemberMissing, "expiresAt"),
      verify_error(VerifyKind::AttestationWindow, "expiresAt"),
      verify_error(VerifyKind::AttestationWindow, "window"),
      verify_error(VerifyKind::AttestationWindow, "window"),
      verify_error(VerifyKind::AttestationNotYetValid),
      verify_error(VerifyKind::AttestationExpired),
      verify_error(VerifyKind::AttestationMemberMissing, "flavor"),
      verify_error(VerifyKind::AttestationMemberMissing, "channel"),
      verify_error(VerifyKind::AttestationMemberMissing, "release"),
      verify_error(VerifyKind::AttestationMemberMissing, "release"),
      verify_error(VerifyKind::AttestationMemberMissing, "releaseSha256"),
  };
  check_refusal_order(valid_attestation(k), changes, expected, [&k](const AttestationCase& c) { return run(k, c); });
}

// The window and the clock skew are checked to the millisecond.
TEST(VerifyAttestation, WindowAndSkewEdges) {
  const Keys k;
  struct Row {
    const char* name;
    std::int64_t issued;
    std::int64_t expires;
    std::int64_t now;
    // Empty when the row must be accepted.
    std::optional<VerifyKind> refused;
  };
  const std::int64_t t = kStatementNow;
  // Rows come in pairs around each limit, both limits being inclusive. With a window from t to t +
  // 1000, a clock at t + 121,000 is accepted and one at t + 121,001 has expired. The window must
  // also be longer than zero, so 1 ms passes and equal times do not.
  const Row rows[] = {
      {"window of exactly 300,000 ms", t, t + 300'000, t, std::nullopt},
      {"window of 300,001 ms", t, t + 300'001, t, VerifyKind::AttestationWindow},
      {"window of 1 ms", t, t + 1, t, std::nullopt},
      {"empty window", t, t, t, VerifyKind::AttestationWindow},
      {"expires before it is issued", t, t - 1, t, VerifyKind::AttestationWindow},
      {"now exactly 120,000 ms before issuedAt", t, t + 1000, t - 120'000, std::nullopt},
      {"now 120,001 ms before issuedAt", t, t + 1000, t - 120'001, VerifyKind::AttestationNotYetValid},
      {"now exactly 120,000 ms after expiresAt", t, t + 1000, t + 1000 + 120'000, std::nullopt},
      {"now 120,001 ms after expiresAt", t, t + 1000, t + 1000 + 120'001, VerifyKind::AttestationExpired},
  };
  for (const Row& row : rows) {
    AttestationCase c = valid_attestation(k);
    // Both dates are set before run signs the body, so every row carries a valid signature and
    // only the times differ.
    set_member(c.body, "issuedAt", time_text(row.issued));
    set_member(c.body, "expiresAt", time_text(row.expires));
    c.now = row.now;
    auto a = run(k, c);
    if (row.refused) {
      // ASSERT guards the access to the error below, and ends the test at the first wrong row.
      ASSERT_FALSE(a) << row.name;
      EXPECT_EQ(a.error().kind, *row.refused) << row.name;
    } else {
      ASSERT_TRUE(a) << row.name << ": kind " << static_cast<int>(a.error().kind);
      // Proves that milliseconds survive the round trip: an expiry of t + 1 is sent as ".001Z" and
      // must come back as exactly t + 1.
      EXPECT_EQ(a->expires_at, row.expires) << row.name;
    }
  }
}

// A signature whose point R is the identity (small order) over `text`: s = k·a, so that
// sB = kA = R + kA holds and a check that lets small-order points through accepts it.
std::array<std::uint8_t, 64> with_identity_commitment(const TestKey& key, std::string_view text) {
  // An ordinary signature has s = r + k·a for a secret r with R = rB. Taking r = 0 makes R the
  // identity and leaves s = k·a.
  std::array<std::uint8_t, 64> signature{};
  signature[0] = 1;  // the identity point's encoding: y = 1
  std::uint8_t seed[32];
  // A libsodium secret key holds the seed followed by the public key. The signing scalar is not
  // stored, so it is derived again from the seed's SHA-512 hash.
  crypto_sign_ed25519_sk_to_seed(seed, key.secret_key.data());
  std::uint8_t expanded[64];
  crypto_hash_sha512(expanded, seed, sizeof seed);
  // The standard Ed25519 clamping: the low three bits and the top bit are cleared and bit 254 is
  // set. Without it the scalar would not match the public key.
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;
  // The reduction reads 64 bytes, least significant first, so the 32-byte scalar is extended with
  // zeros at the end.
  std::uint8_t wide[64] = {};
  std::copy(expanded, expanded + 32, wide);
  std::uint8_t a[32];
  crypto_core_ed25519_scalar_reduce(a, wide);
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  // The hash takes R, the public key and the text in that order, as a verifier does. R must
  // therefore be in the signature before this point.
  crypto_hash_sha512_update(&state, signature.data(), 32);
  crypto_hash_sha512_update(&state, key.public_key.data(), 32);
  crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::uint8_t hram[64];
  crypto_hash_sha512_final(&state, hram);
  std::uint8_t k[32];
  crypto_core_ed25519_scalar_reduce(k, hram);
  // The product is already reduced modulo L, so s is canonical. A refusal then cannot come from
  // the scalar check and must come from R.
  crypto_core_ed25519_scalar_mul(signature.data() + 32, k, a);
  // The equation holds: sB equals kA.
  std::uint8_t sb[32];
  std::uint8_t ka[32];
  // Confirms the forged values before they are used; otherwise a slip in the arithmetic would also
  // be refused and the test would pass for the wrong reason. The noclamp forms are needed because
  // clamping would alter both scalars.
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb, signature.data() + 32), 0);
  EXPECT_EQ(crypto_scalarmult_ed25519_noclamp(ka, k, key.public_key.data()), 0);
  EXPECT_EQ(std::memcmp(sb, ka, 32), 0);
  return signature;
}

TEST(StrictSignatures, RefusesMalleableAndSmallOrderForms) {
  const Keys k;
  const StatementCase statement = valid_statement(k);
  const AttestationCase attestation = valid_attestation(k);
  // Each signature below is made over this text and then set on a copy of the case. Setting it
  // does not alter sent_text, so the signed and the sent bytes agree.
  const std::string statement_text = statement.sent_text();
  const std::string attestation_text = attestation.sent_text();

  // s + L in place of s.
  StatementCase plus_order = statement;
  // Only the s half changes. The result is still 64 bytes and decodes, which is why the expected
  // error is a bad signature and not bad signature text.
  plus_order.signature = base64_encode(testing::with_scalar_plus_order(testing::sign_bytes(k.release, statement_text)));
  EXPECT_EQ(testing::error_of(run(k, plus_order)), verify_error(VerifyKind::StatementSignatureBad));
  AttestationCase att_plus_order = attestation;
  att_plus_order.signature =
      base64_encode(testing::with_scalar_plus_order(testing::sign_bytes(k.attestation, attestation_text)));
  EXPECT_EQ(testing::error_of(run(k, att_plus_order)), verify_error(VerifyKind::AttestationSignatureBad));

  // R of small order, with an s that satisfies the equation.
  StatementCase small_r = statement;
  // Signed with the real key for this text, so a verifier that checked only the equation would
  // accept it.
  small_r.signature = base64_encode(with_identity_commitment(k.release, statement_text));
  EXPECT_EQ(testing::error_of(run(k, small_r)), verify_error(VerifyKind::StatementSignatureBad));
  AttestationCase att_small_r = attestation;
  att_small_r.signature = base64_encode(with_identity_commitment(k.attestation, attestation_text));
  EXPECT_EQ(testing::error_of(run(k, att_small_r)), verify_error(VerifyKind::AttestationSignatureBad));
}

TEST(StrictSignatures, RefusesSmallOrderPublicKeys) {
  // Encodings of points of order 1, 2, 4 and 8, and a y that is not on the curve.
  auto hex_key = [](std::string_view hex) {
    Ed25519PublicKey key{};
    // The SHA-256 parser is borrowed because a digest and a public key are both 32 bytes, written
    // as 64 hex digits. If a text does not parse, the test fails and the key stays zero.
    auto digest = parse_sha256_hex(hex);
    EXPECT_TRUE(digest) << hex;
    if (digest) std::copy(digest->begin(), digest->end(), key.begin());
    return key;
  };
  const Ed25519PublicKey bad_keys[] = {
      hex_key("0100000000000000000000000000000000000000000000000000000000000000"),
      hex_key("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      hex_key("0000000000000000000000000000000000000000000000000000000000000000"),
      hex_key("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"),
      hex_key("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"),
      hex_key("0200000000000000000000000000000000000000000000000000000000000000"),
  };
  // With the identity as key, R the identity and s = 0 satisfy sB = R + kA for any text.
  std::array<std::uint8_t, 64> forged{};
  forged[0] = 1;
  for (const Ed25519PublicKey& bad : bad_keys) {
    // The secret key stays zero because nothing is signed with it. The status keeps its default,
    // Active, so the key's status is no ground for refusal.
    TestKey release;
    release.public_key = bad;
    release.key_id = check_key_id(KeyList::Release, Environment::Production, bad);
    TestKey attestation = release;
    // The same public key gets a second id, because the list is part of what the id is computed
    // from.
    attestation.key_id = check_key_id(KeyList::Attestation, Environment::Production, bad);
    // The table has to load with these keys in it, or the test fails here. The refusal under test
    // thus belongs to verification and not to loading.
    const TrustKeys trust = testing::trust_keys_of(Environment::Production, {release}, {attestation});
    // The statement is otherwise acceptable, so a forged signature that got through would make the
    // call succeed and trip the assertion below.
    const std::string statement = json_write(object({{"purpose", std::string(kReleasePurpose)},
                                                     {"environment", "production"},
                                                     {"keyId", release.key_id},
                                                     {"schema", 1}}));
    auto s = verify_statement(trust, statement, release.key_id, base64_encode(forged), kReleasePurpose);
    ASSERT_FALSE(s) << release.key_id;
    EXPECT_EQ(s.error(), verify_error(VerifyKind::StatementSignatureBad)) << release.key_id;
    // An empty object lacks every member, yet the expected error is the signature's, which shows
    // that the signature is checked before the content.
    auto a = verify_channel_attestation(trust, "{}", attestation.key_id, base64_encode(forged), kStatementNow);
    ASSERT_FALSE(a) << attestation.key_id;
    EXPECT_EQ(a.error(), verify_error(VerifyKind::AttestationSignatureBad)) << attestation.key_id;
  }
}

TEST(DecodeSignature, ExactlySixtyFourBytesOfStrictBase64) {
  const std::vector<std::uint8_t> bytes(64, 0xfb);  // "+" and "/" in standard base64
  const std::string text = base64_encode(bytes);
  // 64 bytes make 22 groups of four characters, the last group holding one byte and two padding
  // signs.
  ASSERT_EQ(text.size(), 88u);
  auto decoded = decode_signature(text);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), bytes.begin()));
  // Each text breaks one rule. Replacing the padding with "A=" gives correct base64 of 65 bytes,
  // and 63 bytes give 84 characters without padding, so both fail on length alone. The URL-safe
  // form spells the same 64 bytes with "-" and "_", and is refused for its alphabet.
  for (const std::string& bad : {std::string(), text.substr(0, 86), text + "=",
                                 text.substr(0, 86) + "A=", base64_encode(std::vector<std::uint8_t>(63, 1)), " " + text,
                                 base64_encode(bytes, Base64Form::UrlSafe)}) {
    EXPECT_FALSE(decode_signature(bad)) << bad;
  }
}

}  // namespace
}  // namespace brenmar
