// Signed-document kit for the tests: Ed25519 key pairs made when the test runs, trust
// tables holding their public halves, and signatures over texts. No private key is
// ever stored anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "net/trust_keys.h"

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

// The table's key object of `key`: {"keyId", "publicKey", "since", "status"}.
JsonValue key_object(const TestKey& key);

// The canonical trust table of one environment holding these keys.
std::string trust_table(Environment environment, const std::vector<TestKey>& release,
                        const std::vector<TestKey>& attestation);

// load_trust_keys of that table; the test fails when it does not load.
TrustKeys trust_keys_of(Environment environment, const std::vector<TestKey>& release,
                        const std::vector<TestKey>& attestation);

// Builds an object from members in the order given (keys must differ).
JsonValue object(std::vector<JsonMember> members);

// The value with member `key` set (replaced in place, or appended).
void set_member(JsonValue& target, std::string_view key, JsonValue value);
// The value without member `key`.
void remove_member(JsonValue& target, std::string_view key);

}  // namespace brenmar::testing
