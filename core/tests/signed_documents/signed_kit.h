// Signed-document kit for the tests: Ed25519 key pairs made when the test runs, trust
// tables holding their public halves, and signatures over texts. No private key is
// ever stored anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_value.h"
#include "signed_documents/trust_keys.h"

namespace brenmar::testing {

struct TestKey {
  Ed25519PublicKey public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  std::string key_id;
  KeyStatus status = KeyStatus::Active;
};

// A fresh key pair for `list` in `environment`, with the id the table rule gives.
TestKey make_test_key(KeyList list, Environment environment, KeyStatus status = KeyStatus::Active);

// The 64-byte detached signature over `text`, and its standard base64 text.
std::array<std::uint8_t, 64> sign_bytes(const TestKey& key, std::string_view text);
std::string sign_text(const TestKey& key, std::string_view text);

// The signature with the group order L added to its scalar half: s + L passes a lax
// check (it is s modulo L) but is not the canonical scalar.
std::array<std::uint8_t, 64> with_scalar_plus_order(std::array<std::uint8_t, 64> signature);

// The table's key object of `key`: {"keyId", "publicKey", "since", "status"}.
JsonValue key_object(const TestKey& key);

// The canonical trust table of one environment holding these keys.
std::string trust_table(Environment environment, const std::vector<TestKey>& release,
                        const std::vector<TestKey>& attestation);

// load_trust_keys of that table; the test fails when it does not load.
TrustKeys trust_keys_of(Environment environment, const std::vector<TestKey>& release,
                        const std::vector<TestKey>& attestation);

// A key of every status in both lists of the production environment, and the trust
// keys holding all of them (one active key per list, so verification is available).
struct TestKeyring {
  TestKey release = make_test_key(KeyList::Release, Environment::Production, KeyStatus::Active);
  TestKey release_retired = make_test_key(KeyList::Release, Environment::Production, KeyStatus::Retired);
  TestKey release_revoked = make_test_key(KeyList::Release, Environment::Production, KeyStatus::Revoked);
  TestKey release_upcoming = make_test_key(KeyList::Release, Environment::Production, KeyStatus::Upcoming);
  TestKey attestation = make_test_key(KeyList::Attestation, Environment::Production, KeyStatus::Active);
  TestKey attestation_retired = make_test_key(KeyList::Attestation, Environment::Production, KeyStatus::Retired);
  TestKey attestation_revoked = make_test_key(KeyList::Attestation, Environment::Production, KeyStatus::Revoked);
  TestKey attestation_upcoming = make_test_key(KeyList::Attestation, Environment::Production, KeyStatus::Upcoming);
  TrustKeys trust =
      trust_keys_of(Environment::Production, {release, release_retired, release_revoked, release_upcoming},
                    {attestation, attestation_retired, attestation_revoked, attestation_upcoming});
};

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a time after 1970.
std::string time_text(std::int64_t ms);

// The canonical text of `value` with a blank after each colon: JSON, not canonical.
std::string with_blanks(const JsonValue& value);

// Builds an object from members in the order given (keys must differ).
JsonValue object(std::vector<JsonMember> members);

// The value with member `key` set (replaced in place, or appended).
void set_member(JsonValue& target, std::string_view key, JsonValue value);
// The value without member `key`.
void remove_member(JsonValue& target, std::string_view key);

// A step into a document: a member name or an array index.
using JsonStep = std::variant<std::string, std::size_t>;

// Sets (or, with none, removes) the value at `path` inside `root`. Does nothing when a
// step on the way is missing or of another kind, so that changes made for one check
// can be stacked on a document that other changes have already broken.
void edit_json(JsonValue& root, const std::vector<JsonStep>& path, std::optional<JsonValue> value);

}  // namespace brenmar::testing
