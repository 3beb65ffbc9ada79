/*
 * Builds keys, signatures, trust tables and JSON documents for tests. make_test_key gives a key
 * pair with its id, key_object and trust_table turn keys into JSON text, and trust_keys_of passes
 * that text to load_trust_keys. Signatures cover exact bytes, so a caller must sign the same text
 * it later sends. Of the JSON helpers, object, set_member and remove_member report misuse as gtest
 * failures, while edit_json returns quietly.
 */
#include "signed_documents/signed_kit.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "encoding/base64.h"
#include "json/json_writer.h"
#include "time/time_text.h"

namespace brenmar::testing {

TestKey make_test_key(KeyList list, Environment environment, KeyStatus status) {
  // Must come before the first libsodium call. EXPECT only records a failure, so a key is still
  // returned.
  EXPECT_TRUE(sodium_ready());
  TestKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  // The id is computed from the list and environment as well as the public key, so a key reused in
  // the other list needs a new id.
  key.key_id = check_key_id(list, environment, key.public_key);
  key.status = status;
  return key;
}

std::array<std::uint8_t, 64> sign_bytes(const TestKey& key, std::string_view text) {
  std::array<std::uint8_t, 64> signature{};
  // The length pointer may be null because an Ed25519 signature is 64 bytes whatever the text.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       key.secret_key.data());
  return signature;
}

std::string sign_text(const TestKey& key, std::string_view text) {
  return base64_encode(sign_bytes(key, text));
}

std::array<std::uint8_t, 64> with_scalar_plus_order(std::array<std::uint8_t, 64> signature) {
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  // The scalar is the second half of the signature, least significant byte first, so the carry
  // runs upward from byte 32. For example, 0x20 + 0xed = 0x10d stores 0x0d and carries 1. A
  // reduced scalar is below L, so the sum is below 2L, fits in 32 bytes and leaves no final carry.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum & 0xFF);
    carry = sum >> 8;
  }
  return signature;
}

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
  // A table that does not load records its first error and yields empty trust keys, so the calling
  // test runs on.
  EXPECT_TRUE(keys) << (keys ? std::string() : keys.error().front());
  return keys ? *keys : TrustKeys{};
}

std::string time_text(std::int64_t ms) {
  std::string text = format_rfc3339_utc(ms);
  // The last character is dropped so that the fraction can go before the closing Z. A remainder of
  // 45 ms gives the digits 0, 4 and 5, hence ".045Z".
  text.pop_back();
  const auto millis = ms % 1000;
  text += '.';
  text += static_cast<char>('0' + millis / 100);
  text += static_cast<char>('0' + millis / 10 % 10);
  text += static_cast<char>('0' + millis % 10);
  text += 'Z';
  return text;
}

std::string with_blanks(const JsonValue& value) {
  const std::string text = json_write(value);
  std::string out;
  // Only colons outside strings get a blank. One added inside a text such as "15:06:40" would
  // change the value and not just the layout.
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    out += c;
    if (in_string) {
      // An escape covers one character, so an escaped quote does not end the string, but a quote
      // after an escaped backslash does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ':') {
      out += ' ';
    }
  }
  return out;
}

void edit_json(JsonValue& root, const std::vector<JsonStep>& path, std::optional<JsonValue> value) {
  if (path.empty()) return;
  JsonValue* at = &root;
  // The walk stops one step early, since replacing or erasing needs the container. The path
  // "release", "number" leaves `at` on the release object.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (const auto* key = std::get_if<std::string>(&path[i])) {
      JsonObject* members = at->as_object();
      if (members == nullptr) return;
      auto found = std::find_if(members->begin(), members->end(), [key](const JsonMember& m) { return m.key == *key; });
      if (found == members->end()) return;
      at = &found->value;
    } else {
      JsonArray* elements = at->as_array();
      const std::size_t index = std::get<std::size_t>(path[i]);
      if (elements == nullptr || index >= elements->size()) return;
      at = &(*elements)[index];
    }
  }
  if (const auto* key = std::get_if<std::string>(&path.back())) {
    // Checked here because set_member and remove_member fail the test when the target is not an
    // object.
    if (!at->is_object()) return;
    if (value) {
      set_member(*at, *key, std::move(*value));
    } else {
      remove_member(*at, *key);
    }
    return;
  }
  JsonArray* elements = at->as_array();
  const std::size_t index = std::get<std::size_t>(path.back());
  // An index must already exist: with two elements, index 2 changes nothing, whereas a missing
  // member name is appended. Erasing moves later elements down, which shifts the indexes of any
  // later edit.
  if (elements == nullptr || index >= elements->size()) return;
  if (value) {
    (*elements)[index] = std::move(*value);
  } else {
    elements->erase(elements->begin() + static_cast<std::ptrdiff_t>(index));
  }
}

JsonValue object(std::vector<JsonMember> members) {
  auto value = json_object(std::move(members));
  EXPECT_TRUE(value) << "repeated member";
  return value ? *value : JsonValue(JsonObject{});
}

void set_member(JsonValue& target, std::string_view key, JsonValue value) {
  JsonObject* members = target.as_object();
  // ASSERT leaves only this function, so the caller carries on with the target unchanged.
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
