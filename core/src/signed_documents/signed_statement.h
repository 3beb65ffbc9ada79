// Signed statements and channel attestations: the two verifiers every signed service
// document passes through.
//
// A statement is a JSON text, the id of the key that signed it and a base64 Ed25519
// signature over the text's exact bytes (nothing is re-serialized). A release key
// signs statements describing a release; an attestation key signs channel
// attestations, short-lived canonical statements that bind one release (its number
// and its manifest's SHA-256) to a flavor and a channel, so that an old release cannot
// be replayed as the current one.
//
// Signatures are checked in the strict form of RFC 8032 by libsodium only: keys and
// signature points of small order, non-canonical scalars and keys that are no curve
// point are refused. Each verifier fails with exactly one VerifyError, the first of its
// checks that fails. Both are pure.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "signed_documents/trust_keys.h"
#include "signed_documents/verify_error.h"

namespace brenmar {

// The purposes a statement may be signed for.
inline constexpr std::string_view kReleasePurpose = "brenmar-ui/release/v1";
inline constexpr std::string_view kAddonsPurpose = "brenmar-ui/addons/v1";
inline constexpr std::string_view kAttestationPurpose = "brenmar-ui/channel-attestation/v1";

// How far the clocks may disagree when an attestation's window is checked, and the
// longest window an attestation may have.
inline constexpr std::int64_t kAttestationSkewMs = 120'000;
inline constexpr std::int64_t kAttestationWindowMs = 300'000;

// A verified statement: a JSON object with all its members.
struct SignedStatement {
  JsonValue value;

  friend bool operator==(const SignedStatement&, const SignedStatement&) = default;
};

struct ChannelAttestation {
  std::string flavor;
  std::string channel;
  std::string release_sha256;  // compared as text
  std::int64_t release = 0;
  std::int64_t expires_at = 0;  // ms since 1970 UTC

  friend bool operator==(const ChannelAttestation&, const ChannelAttestation&) = default;
};

// The 64 bytes of a standard base64 text with canonical padding; none otherwise.
std::optional<std::array<std::uint8_t, 64>> decode_signature(std::string_view text);

// True when `signature` is a strict Ed25519 signature of `message`'s bytes by
// `public_key`. Both verifiers check their signatures with this alone.
bool verify_ed25519(const Ed25519PublicKey& public_key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message);

// Verifies `text` as a statement signed by the release key `key_id` for `purpose`:
// the key, the signature, then an object whose "purpose", "environment" and "keyId"
// match and whose "schema" is the whole number 1. The text may have any JSON layout.
std::expected<SignedStatement, VerifyError> verify_statement(const TrustKeys& keys, std::string_view text,
                                                             std::string_view key_id, std::string_view signature,
                                                             std::string_view purpose);

// Verifies `text` as a channel attestation signed by the attestation key `key_id`:
// the key (upcoming or active), the signature, canonical JSON, purpose, environment
// and key id, then a window of at most 300,000 ms that holds `now_ms` within 120,000 ms
// of clock skew at either end, and its flavor, channel, release and release digest.
std::expected<ChannelAttestation, VerifyError> verify_channel_attestation(const TrustKeys& keys, std::string_view text,
                                                                          std::string_view key_id,
                                                                          std::string_view signature,
                                                                          std::int64_t now_ms);

}  // namespace brenmar
