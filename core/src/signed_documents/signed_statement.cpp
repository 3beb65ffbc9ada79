#include "signed_documents/signed_statement.h"

#include <sodium.h>

#include <algorithm>

#include "encoding/base64.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "signed_documents/document_fields.h"
#include "time/time_text.h"

namespace brenmar {

namespace {

const TrustKey* find_key(const std::vector<TrustKey>& keys, std::string_view key_id) {
  for (const TrustKey& key : keys) {
    if (key.key_id == key_id) return &key;
  }
  return nullptr;
}

bool member_equals(const JsonValue& object, std::string_view name, std::string_view expected) {
  const std::string* text = member_text(object, name);
  return text != nullptr && *text == expected;
}

}  // namespace

// libsodium refuses small-order points, non-canonical scalars and keys that are not on
// the curve.
bool verify_ed25519(const Ed25519PublicKey& public_key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message) {
  if (!sodium_ready()) return false;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), public_key.data()) == 0;
}

std::optional<std::array<std::uint8_t, 64>> decode_signature(std::string_view text) {
  auto bytes = base64_decode(text, Base64Form::Standard);
  if (!bytes || bytes->size() != 64) return std::nullopt;
  std::array<std::uint8_t, 64> signature;
  std::copy(bytes->begin(), bytes->end(), signature.begin());
  return signature;
}

std::expected<SignedStatement, VerifyError> verify_statement(const TrustKeys& keys, std::string_view text,
                                                             std::string_view key_id, std::string_view signature,
                                                             std::string_view purpose) {
  if (key_id.empty() || signature.empty()) return std::unexpected(verify_error(VerifyKind::NoReleaseSignature));
  const TrustKey* key = find_key(keys.release_keys, key_id);
  if (key == nullptr) return std::unexpected(verify_error(VerifyKind::ReleaseKeyUnknown));
  if (key->status == KeyStatus::Revoked) {
    return std::unexpected(verify_error(VerifyKind::ReleaseKeyRevoked, key_status_name(key->status)));
  }
  const auto signature_bytes = decode_signature(signature);
  if (!signature_bytes) return std::unexpected(verify_error(VerifyKind::StatementSignatureText));
  if (!verify_ed25519(key->public_key, *signature_bytes, text)) {
    return std::unexpected(verify_error(VerifyKind::StatementSignatureBad));
  }
  auto value = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!value) return std::unexpected(verify_error(VerifyKind::StatementMalformed, "not JSON"));
  if (!value->is_object()) return std::unexpected(verify_error(VerifyKind::StatementMalformed, "not an object"));
  if (!member_equals(*value, "purpose", purpose)) return std::unexpected(verify_error(VerifyKind::StatementPurpose));
  if (!member_equals(*value, "environment", environment_name(keys.environment))) {
    return std::unexpected(verify_error(VerifyKind::StatementEnvironment));
  }
  if (!member_equals(*value, "keyId", key_id)) return std::unexpected(verify_error(VerifyKind::StatementKeyIdMember));
  const auto schema = json_integer(json_member(*value, "schema"));
  if (!schema) return std::unexpected(verify_error(VerifyKind::StatementMalformed, "schema"));
  if (*schema != 1) return std::unexpected(verify_error(VerifyKind::StatementSchemaNewer));
  return SignedStatement{std::move(*value)};
}

std::expected<ChannelAttestation, VerifyError> verify_channel_attestation(const TrustKeys& keys, std::string_view text,
                                                                          std::string_view key_id,
                                                                          std::string_view signature,
                                                                          std::int64_t now_ms) {
  const TrustKey* key = find_key(keys.attestation_keys, key_id);
  if (key == nullptr) return std::unexpected(verify_error(VerifyKind::AttestationKeyUnknown));
  if (key->status == KeyStatus::Retired || key->status == KeyStatus::Revoked) {
    return std::unexpected(verify_error(VerifyKind::AttestationKeyUnusable, key_status_name(key->status)));
  }
  const auto signature_bytes = decode_signature(signature);
  if (!signature_bytes) return std::unexpected(verify_error(VerifyKind::AttestationSignatureText));
  if (!verify_ed25519(key->public_key, *signature_bytes, text)) {
    return std::unexpected(verify_error(VerifyKind::AttestationSignatureBad));
  }
  if (!is_canonical_json(text)) return std::unexpected(verify_error(VerifyKind::AttestationNotCanonical));
  auto value = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth, true);
  if (!value) return std::unexpected(verify_error(VerifyKind::AttestationNotCanonical));
  if (!member_equals(*value, "purpose", kAttestationPurpose)) {
    return std::unexpected(verify_error(VerifyKind::AttestationPurpose));
  }
  if (!member_equals(*value, "environment", environment_name(keys.environment))) {
    return std::unexpected(verify_error(VerifyKind::AttestationEnvironment));
  }
  if (!member_equals(*value, "keyId", key_id)) {
    return std::unexpected(verify_error(VerifyKind::AttestationKeyIdMember));
  }

  // Both times lie within years 0000-9999 once read, so no sum below can overflow.
  const std::string* issued_text = member_text(*value, "issuedAt");
  if (issued_text == nullptr) return std::unexpected(verify_error(VerifyKind::AttestationMemberMissing, "issuedAt"));
  const auto issued = parse_rfc3339_utc(*issued_text);
  if (!issued) return std::unexpected(verify_error(VerifyKind::AttestationWindow, "issuedAt"));
  const std::string* expires_text = member_text(*value, "expiresAt");
  if (expires_text == nullptr) return std::unexpected(verify_error(VerifyKind::AttestationMemberMissing, "expiresAt"));
  const auto expires = parse_rfc3339_utc(*expires_text);
  if (!expires) return std::unexpected(verify_error(VerifyKind::AttestationWindow, "expiresAt"));
  if (*issued >= *expires || *expires - *issued > kAttestationWindowMs) {
    return std::unexpected(verify_error(VerifyKind::AttestationWindow, "window"));
  }
  if (now_ms < *issued - kAttestationSkewMs) return std::unexpected(verify_error(VerifyKind::AttestationNotYetValid));
  if (*expires + kAttestationSkewMs < now_ms) return std::unexpected(verify_error(VerifyKind::AttestationExpired));

  ChannelAttestation attestation;
  const std::string* flavor = member_text(*value, "flavor");
  if (flavor == nullptr) return std::unexpected(verify_error(VerifyKind::AttestationMemberMissing, "flavor"));
  const std::string* channel = member_text(*value, "channel");
  if (channel == nullptr) return std::unexpected(verify_error(VerifyKind::AttestationMemberMissing, "channel"));
  const auto release = json_integer(json_member(*value, "release"));
  if (!release) return std::unexpected(verify_error(VerifyKind::AttestationMemberMissing, "release"));
  const std::string* digest = member_text(*value, "releaseSha256");
  if (digest == nullptr) return std::unexpected(verify_error(VerifyKind::AttestationMemberMissing, "releaseSha256"));
  attestation.flavor = *flavor;
  attestation.channel = *channel;
  attestation.release_sha256 = *digest;
  attestation.release = *release;
  attestation.expires_at = *expires;
  return attestation;
}

}  // namespace brenmar
