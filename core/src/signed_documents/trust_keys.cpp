#include "signed_documents/trust_keys.h"

#include <algorithm>
#include <optional>

#include "encoding/base64.h"
#include "hash/sha256.h"
#include "json/json_reader.h"
#include "signed_documents/document_fields.h"

namespace brenmar {

namespace {

constexpr std::string_view kNoId = "(no ID)";

std::optional<KeyStatus> status_from_text(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  for (KeyStatus status : {KeyStatus::Upcoming, KeyStatus::Active, KeyStatus::Retired, KeyStatus::Revoked}) {
    if (*text == key_status_name(status)) return status;
  }
  return std::nullopt;
}

// The 32 bytes of a standard base64 text with canonical padding; none otherwise.
std::optional<Ed25519PublicKey> decode_public_key(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  auto bytes = base64_decode(*text, Base64Form::Standard);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Ed25519PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// "{env}: {second}{rest}": every table fault reads this way.
std::string fault(Environment environment, std::string_view second, std::string_view rest) {
  std::string text(environment_name(environment));
  text += ": ";
  text += second;
  text += rest;
  return text;
}

}  // namespace

std::string_view environment_name(Environment environment) {
  switch (environment) {
    case Environment::Production:
      return "production";
    case Environment::Preprod:
      return "preprod";
    case Environment::Local:
      return "local";
  }
  return "production";
}

std::string_view key_status_name(KeyStatus status) {
  switch (status) {
    case KeyStatus::Upcoming:
      return "upcoming";
    case KeyStatus::Active:
      return "active";
    case KeyStatus::Retired:
      return "retired";
    case KeyStatus::Revoked:
      return "revoked";
  }
  return "revoked";
}

std::string_view key_list_name(KeyList list) {
  return list == KeyList::Release ? "release" : "attestation";
}

std::string check_key_id(KeyList list, Environment environment, std::span<const std::uint8_t, 32> key) {
  const Sha256Digest digest = sha256(std::span<const std::uint8_t>(key));
  std::string id(key_list_name(list));
  id += '-';
  id += environment_name(environment);
  id += '-';
  hex_lower(id, std::span<const std::uint8_t>(digest).first(6));
  return id;
}

std::vector<TrustKey> read_key_list(const JsonValue& group, KeyList list, Environment environment,
                                    std::vector<std::string>& errors) {
  std::vector<TrustKey> keys;
  const JsonValue* member = json_member(group, key_list_name(list));
  if (member == nullptr || !member->is_array()) {
    errors.push_back(fault(environment, "no ", std::string(key_list_name(list)) + " key list"));
    return keys;
  }
  std::size_t active = 0;
  for (const JsonValue& element : *member->as_array()) {
    const std::string* id_text = member_text(element, "keyId");
    const std::string id = id_text != nullptr ? *id_text : std::string(kNoId);
    const auto status = status_from_text(member_text(element, "status"));
    if (!element.is_object() || !status) {
      errors.push_back(fault(environment, id, " has no valid status"));
      continue;
    }
    const auto key = decode_public_key(member_text(element, "publicKey"));
    if (!key) {
      errors.push_back(fault(environment, id, " has a malformed public key"));
      continue;
    }
    if (id != check_key_id(list, environment, *key)) {
      errors.push_back(fault(environment, id, " does not match its public key"));
      continue;
    }
    if (*status == KeyStatus::Active) ++active;
    keys.push_back(TrustKey{id, *key, *status});
  }
  if (active > 1) {
    errors.push_back(fault(environment, "more than one active ", std::string(key_list_name(list)) + " key"));
  }
  return keys;
}

std::expected<TrustKeys, std::vector<std::string>> load_trust_keys(std::string_view text, Environment environment) {
  auto root = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!root) {
    return std::unexpected(std::vector<std::string>{"the embedded keys are not JSON: " + root.error().text()});
  }
  TrustKeys keys;
  keys.environment = environment;
  const JsonObject* members = root->as_object();
  if (members != nullptr && members->empty()) return keys;
  if (members == nullptr || members->size() != 1 || members->front().key != environment_name(environment)) {
    return std::unexpected(std::vector<std::string>{"the embedded keys are not " +
                                                    std::string(environment_name(environment)) + "'s alone"});
  }
  const JsonValue& group = members->front().value;
  std::vector<std::string> errors;
  keys.release_keys = read_key_list(group, KeyList::Release, environment, errors);
  keys.attestation_keys = read_key_list(group, KeyList::Attestation, environment, errors);
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return keys;
}

std::size_t count_usable_release_keys(const TrustKeys& keys) {
  return static_cast<std::size_t>(std::count_if(keys.release_keys.begin(), keys.release_keys.end(),
                                                [](const TrustKey& k) { return k.status != KeyStatus::Revoked; }));
}

std::size_t count_usable_attestation_keys(const TrustKeys& keys) {
  return static_cast<std::size_t>(std::count_if(
      keys.attestation_keys.begin(), keys.attestation_keys.end(),
      [](const TrustKey& k) { return k.status == KeyStatus::Upcoming || k.status == KeyStatus::Active; }));
}

bool verification_available(const TrustKeys& keys) {
  return count_usable_release_keys(keys) > 0 && count_usable_attestation_keys(keys) > 0;
}

}  // namespace brenmar
