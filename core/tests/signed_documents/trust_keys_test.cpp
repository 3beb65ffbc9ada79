/*
 * Tests how a JSON table of Ed25519 public keys, split into release and attestation lists, becomes
 * a TrustKeys value or a list of error texts. Some tables are built from generated test keys
 * turned into JSON objects, others are raw literals, and one is the table built into the program.
 * They go through load_trust_keys together with the environment the caller expects, and the
 * results are then fed to the usable-key counts and to verification_available. The shared rule
 * behind many cases is that a key's id is derived from its list, its environment and its bytes, so
 * moving a key elsewhere makes the load fail.
 */
#include "signed_documents/trust_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_constants.h"
#include "encoding/base64.h"
#include "json/json_writer.h"
#include "signed_documents/signed_kit.h"

namespace brenmar {
namespace {

using testing::make_test_key;
using testing::object;
using testing::TestKey;

// Pins the embedded table itself: one active key in each list, both with ids for production.
// Replacing the built-in keys with a table of another length, or adding a key for rotation, means
// updating this test too.
TEST(TrustKeys, BuiltInTableLoadsForProduction) {
  // The exact length catches an accidental edit of the constant, and the canonical check catches a
  // table whose JSON was written in some other but equivalent form.
  EXPECT_EQ(build::kTrustKeys.size(), 332u);
  EXPECT_TRUE(is_canonical_json(build::kTrustKeys));
  auto keys = load_trust_keys(build::kTrustKeys, Environment::Production);
  ASSERT_TRUE(keys) << keys.error().front();
  ASSERT_EQ(keys->release_keys.size(), 1u);
  ASSERT_EQ(keys->attestation_keys.size(), 1u);
  EXPECT_EQ(keys->release_keys[0].status, KeyStatus::Active);
  EXPECT_EQ(keys->attestation_keys[0].status, KeyStatus::Active);
  EXPECT_TRUE(keys->release_keys[0].key_id.starts_with("release-production-"));
  EXPECT_TRUE(keys->attestation_keys[0].key_id.starts_with("attestation-production-"));
  EXPECT_TRUE(verification_available(*keys));
  // The same table is not another environment's.
  auto other = load_trust_keys(build::kTrustKeys, Environment::Local);
  // A table made for one environment is refused for another as a whole, with a single error,
  // instead of loading as an empty set of keys.
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), std::vector<std::string>{"the embedded keys are not local's alone"});
}

// The id is the list's name, the environment's name and the first twelve hex digits, that is six
// bytes, of the SHA-256 of the raw public key. The three calls share one key, so the differences
// between their results come from the list and the environment alone.
TEST(TrustKeys, KeyIdRule) {
  Ed25519PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  // SHA-256 of the bytes 0..31 begins 630dcd2966c4.
  EXPECT_EQ(check_key_id(KeyList::Release, Environment::Production, key), "release-production-630dcd2966c4");
  EXPECT_EQ(check_key_id(KeyList::Attestation, Environment::Preprod, key), "attestation-preprod-630dcd2966c4");
  EXPECT_EQ(check_key_id(KeyList::Release, Environment::Local, key), "release-local-630dcd2966c4");
}

// Statuses are given in a mixed order, so a loader that sorted or grouped keys by status would
// fail the comparison by index below. The revoked key must also survive loading: it stays in the
// list and is left out later, when usable keys are counted.
TEST(TrustKeys, LoadsTheTableInOrderWithEveryStatus) {
  const std::vector<TestKey> release = {make_test_key(KeyList::Release, Environment::Local, KeyStatus::Retired),
                                        make_test_key(KeyList::Release, Environment::Local, KeyStatus::Active),
                                        make_test_key(KeyList::Release, Environment::Local, KeyStatus::Upcoming),
                                        make_test_key(KeyList::Release, Environment::Local, KeyStatus::Revoked)};
  const std::vector<TestKey> attestation = {make_test_key(KeyList::Attestation, Environment::Local)};
  auto keys = load_trust_keys(testing::trust_table(Environment::Local, release, attestation), Environment::Local);
  ASSERT_TRUE(keys) << keys.error().front();
  EXPECT_EQ(keys->environment, Environment::Local);
  ASSERT_EQ(keys->release_keys.size(), 4u);
  for (std::size_t i = 0; i < release.size(); ++i) {
    EXPECT_EQ(keys->release_keys[i].key_id, release[i].key_id);
    EXPECT_EQ(keys->release_keys[i].public_key, release[i].public_key);
    EXPECT_EQ(keys->release_keys[i].status, release[i].status);
  }
  // Retired, active and upcoming release keys count, the revoked one does not: 4 - 1 = 3.
  EXPECT_EQ(count_usable_release_keys(*keys), 3u);
  EXPECT_EQ(count_usable_attestation_keys(*keys), 1u);
  EXPECT_TRUE(verification_available(*keys));
}

TEST(TrustKeys, UsableCounts) {
  // Fills TrustKeys directly and so skips the loader, which would refuse these short ids. The
  // counts therefore have to depend on the statuses alone.
  auto with = [](std::vector<KeyStatus> release, std::vector<KeyStatus> attestation) {
    TrustKeys keys;
    for (KeyStatus s : release) keys.release_keys.push_back(TrustKey{"r", {}, s});
    for (KeyStatus s : attestation) keys.attestation_keys.push_back(TrustKey{"a", {}, s});
    return keys;
  };
  struct Row {
    TrustKeys keys;
    std::size_t release;
    std::size_t attestation;
    bool available;
  };
  // The two lists treat a retired key differently: it still counts for releases but not for
  // attestations, which is why the row with two retired keys expects 1 and 0. Upcoming keys count
  // in both lists and revoked ones in neither. Verification is available when both counts are
  // above zero, so the second row, with 0 and 1, expects false.
  const Row rows[] = {
      {with({}, {}), 0, 0, false},
      {with({KeyStatus::Revoked}, {KeyStatus::Active}), 0, 1, false},
      {with({KeyStatus::Retired}, {KeyStatus::Retired}), 1, 0, false},
      {with({KeyStatus::Retired}, {KeyStatus::Upcoming}), 1, 1, true},
      {with({KeyStatus::Active, KeyStatus::Upcoming, KeyStatus::Revoked},
            {KeyStatus::Revoked, KeyStatus::Active, KeyStatus::Upcoming}),
       2, 2, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(count_usable_release_keys(row.keys), row.release);
    EXPECT_EQ(count_usable_attestation_keys(row.keys), row.attestation);
    EXPECT_EQ(verification_available(row.keys), row.available);
  }
}

// An empty object is a valid table without keys, unlike an empty array, which is an error. A
// successful load therefore doesn't mean that anything can be verified; callers have to ask
// verification_available as well.
TEST(TrustKeys, EmptyRootLoadsNoKeys) {
  auto keys = load_trust_keys("{}", Environment::Production);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->release_keys.empty());
  EXPECT_TRUE(keys->attestation_keys.empty());
  EXPECT_FALSE(verification_available(*keys));
}

// Every fault of a table is reported, in the table's texts, release list first.
TEST(TrustKeys, FaultsAreCollected) {
  const TestKey release = make_test_key(KeyList::Release, Environment::Production);
  const TestKey attestation = make_test_key(KeyList::Attestation, Environment::Production);
  const JsonValue good_release = testing::key_object(release);
  const JsonValue good_attestation = testing::key_object(attestation);
  // Takes the key object by value, so the good objects stay intact for later rows. An absent value
  // removes the member instead of setting it to null.
  auto variant = [](JsonValue key, std::string_view member, std::optional<JsonValue> value) {
    if (value) {
      testing::set_member(key, member, *value);
    } else {
      testing::remove_member(key, member);
    }
    return key;
  };
  // Wraps two lists as a production table. Rows that test the outer shape use raw text instead,
  // since this helper can't produce a missing list or a wrong root.
  auto table = [](JsonArray release_list, JsonArray attestation_list) {
    return json_write(object({{"production", object({{"attestation", attestation_list}, {"release", release_list}})}}));
  };
  // One byte too short and one too long for a 32-byte key. Base64 turns 31, 32 and 33 bytes alike
  // into 44 characters, so a check of the text's length would not tell them apart; the decoded
  // size has to be checked.
  const std::vector<std::uint8_t> k31(31, 7);
  const std::vector<std::uint8_t> k33(33, 7);
  const std::string b64 = base64_encode(release.public_key);
  // The encoding of 32 bytes ends in exactly one padding character, so this leaves 43 characters
  // that still carry the whole key.
  const std::string unpadded = b64.substr(0, b64.size() - 1);
  // A stray low bit in the last character before the padding (its two low bits carry
  // no key bits).
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string stray = b64;
  char& last = stray[stray.size() - 2];
  // Flipping the lowest bit of the alphabet index gives a neighbour, for example E (4) becomes F
  // (5). A lenient decoder would return the same 32 bytes, so the loader must insist on the one
  // exact spelling of a key.
  last = kAlphabet[kAlphabet.find(last) ^ 1];
  const std::string r = release.key_id;
  const std::string a = attestation.key_id;

  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> errors;
  };
  // A single entry yields one error, the first that applies: status, then the form of the public
  // key, then the match with its id. That is why the entry that is a plain string reports just its
  // status, and the 31-byte key isn't also reported as a mismatch. In the first row, byte 14 is
  // the end of the text, right after the colon. In the last row the malformed entry is marked
  // active beside a good active key, yet no error about two active keys is added.
  const Row rows[] = {
      {"not JSON", "{\"production\":", {"the embedded keys are not JSON: not valid JSON at byte 14"}},
      {"not an object", "[]", {"the embedded keys are not production's alone"}},
      {"another environment only",
       R"({"local":{"attestation":[],"release":[]}})",
       {"the embedded keys are not production's alone"}},
      {"a second environment",
       R"({"local":{},"production":{"attestation":[],"release":[]}})",
       {"the embedded keys are not production's alone"}},
      {"group not an object",
       R"({"production":[]})",
       {"production: no release key list", "production: no attestation key list"}},
      {"lists missing or of another type",
       R"({"production":{"release":{}}})",
       {"production: no release key list", "production: no attestation key list"}},
      {"no keyId, no status",
       table({object({{"publicKey", b64}})}, {good_attestation}),
       {"production: (no ID) has no valid status"}},
      {"keyId not a string",
       table({variant(good_release, "keyId", JsonValue(5))}, {good_attestation}),
       {"production: (no ID) does not match its public key"}},
      {"status with a capital",
       table({variant(good_release, "status", JsonValue("Active"))}, {good_attestation}),
       {"production: " + r + " has no valid status"}},
      {"element not an object",
       table({JsonValue("key")}, {good_attestation}),
       {"production: (no ID) has no valid status"}},
      {"key of 31 bytes",
       table({variant(good_release, "publicKey", base64_encode(k31))}, {good_attestation}),
       {"production: " + r + " has a malformed public key"}},
      {"key of 33 bytes",
       table({variant(good_release, "publicKey", base64_encode(k33))}, {good_attestation}),
       {"production: " + r + " has a malformed public key"}},
      {"key without its padding",
       table({variant(good_release, "publicKey", unpadded)}, {good_attestation}),
       {"production: " + r + " has a malformed public key"}},
      {"key with stray bits",
       table({variant(good_release, "publicKey", stray)}, {good_attestation}),
       {"production: " + r + " has a malformed public key"}},
      {"key missing",
       table({variant(good_release, "publicKey", std::nullopt)}, {good_attestation}),
       {"production: " + r + " has a malformed public key"}},
      {"release key under the attestation key's id",
       table({variant(good_release, "keyId", JsonValue(a))}, {good_attestation}),
       {"production: " + a + " does not match its public key"}},
      {"release key listed as an attestation key",
       table({good_release}, {good_release}),
       {"production: " + r + " does not match its public key"}},
      {"two active release keys",
       table({good_release, testing::key_object(make_test_key(KeyList::Release, Environment::Production))},
             {good_attestation}),
       {"production: more than one active release key"}},
      {"faults of both lists, in order",
       table({variant(good_release, "status", std::nullopt), good_release,
              variant(good_release, "publicKey", JsonValue(1))},
             {good_release, variant(good_attestation, "keyId", std::nullopt)}),
       {"production: " + r + " has no valid status", "production: " + r + " has a malformed public key",
        "production: " + r + " does not match its public key", "production: (no ID) does not match its public key"}},
  };
  // ASSERT ends the test at the first row that loads, because there is no error list to read after
  // a successful load.
  for (const Row& row : rows) {
    auto keys = load_trust_keys(row.text, Environment::Production);
    ASSERT_FALSE(keys) << row.name;
    EXPECT_EQ(keys.error(), row.errors) << row.name;
  }
}

// The limit of one concerns active keys: two upcoming release keys beside the active one are
// accepted. The attestation list here has no active key at all, just an upcoming one, and that is
// no fault either.
TEST(TrustKeys, OneActiveKeyBesideOthersLoads) {
  std::vector<TestKey> release = {make_test_key(KeyList::Release, Environment::Production, KeyStatus::Active)};
  for (KeyStatus s : {KeyStatus::Upcoming, KeyStatus::Upcoming, KeyStatus::Retired, KeyStatus::Revoked}) {
    release.push_back(make_test_key(KeyList::Release, Environment::Production, s));
  }
  const std::vector<TestKey> attestation = {
      make_test_key(KeyList::Attestation, Environment::Production, KeyStatus::Upcoming)};
  // Members other than the four are ignored.
  JsonValue extra = testing::key_object(attestation[0]);
  testing::set_member(extra, "comment", JsonValue("spare"));
  const std::string text = json_write(object(
      {{"production", object({{"attestation", JsonArray{extra}},
                              {"release", JsonArray{testing::key_object(release[0]), testing::key_object(release[1]),
                                                    testing::key_object(release[2]), testing::key_object(release[3]),
                                                    testing::key_object(release[4])}}})}}));
  auto keys = load_trust_keys(text, Environment::Production);
  ASSERT_TRUE(keys) << keys.error().front();
  EXPECT_EQ(keys->release_keys.size(), 5u);
  EXPECT_EQ(keys->attestation_keys.size(), 1u);
}

}  // namespace
}  // namespace brenmar
