/*
 * Makes Ed25519 key pairs, signs texts with them and writes the trust table that lists their
 * public halves. A key from make_test_key goes through key_object into trust_table, and
 * trust_keys_of hands that text to load_trust_keys, so tests use keys that came in through the
 * real loader. The object helpers build and change the JSON values; trouble shows up as a test
 * failure, not as an error for the caller.
 */
#include "net/signed_kit.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "hash/base64.h"
#include "json/json_writer.h"

namespace brenmar::testing {

TestKey make_test_key(KeyList list, Environment environment, KeyStatus status) {
  // libsodium has to be initialised before other calls to it, so this comes ahead of the key
  // generation.
  EXPECT_TRUE(sodium_ready());
  TestKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  // The id is worked out from the public key, so the pair must exist first.
  key.key_id = check_key_id(list, environment, key.public_key);
  key.status = status;
  return key;
}

std::array<std::uint8_t, 64> sign_bytes(const TestKey& key, std::string_view text) {
  std::array<std::uint8_t, 64> signature{};
  // A detached Ed25519 signature has a fixed length of 64 bytes, so the length output is passed as
  // null.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       key.secret_key.data());
  return signature;
}

std::string sign_text(const TestKey& key, std::string_view text) { return base64_encode(sign_bytes(key, text)); }

JsonValue key_object(const TestKey& key) {
  return object({{"keyId", key.key_id},
                 {"publicKey", base64_encode(key.public_key)},
                 {"since", "2025-01-01"},
                 {"status", std::string(key_status_name(key.status))}});
}

std::string trust_table(Environment environment, const std::vector<TestKey>& release,
                        const std::vector<TestKey>& attestation) {
  JsonArray release_list;
  for (const TestKey& k : release) release_list.push_back(key_object(k));
  JsonArray attestation_list;
  for (const TestKey& k : attestation) attestation_list.push_back(key_object(k));
  return json_write(object({{std::string(environment_name(environment)),
                             object({{"attestation", attestation_list}, {"release", release_list}})}}));
}

TrustKeys trust_keys_of(Environment environment, const std::vector<TestKey>& release,
                        const std::vector<TestKey>& attestation) {
  auto keys = load_trust_keys(trust_table(environment, release, attestation), environment);
  EXPECT_TRUE(keys) << (keys ? std::string() : keys.error().front());
  // EXPECT_TRUE does not stop the function, so a failed load has to return an empty TrustKeys
  // here.
  return keys ? *keys : TrustKeys{};
}

JsonValue object(std::vector<JsonMember> members) {
  auto value = json_object(std::move(members));
  EXPECT_TRUE(value) << "repeated member";
  return value ? *value : JsonValue(JsonObject{});
}

void set_member(JsonValue& target, std::string_view key, JsonValue value) {
  JsonObject* members = target.as_object();
  // ASSERT_NE returns from this void function, so a non-object is left as it was and the null
  // pointer is not followed.
  ASSERT_NE(members, nullptr);
  for (JsonMember& m : *members) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  members->push_back({std::string(key), std::move(value)});
}

void remove_member(JsonValue& target, std::string_view key) {
  JsonObject* members = target.as_object();
  ASSERT_NE(members, nullptr);
  std::erase_if(*members, [key](const JsonMember& m) { return m.key == key; });
}

}  // namespace brenmar::testing
