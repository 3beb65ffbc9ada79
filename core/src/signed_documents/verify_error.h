// VerifyError: why a signed service document was refused, and the error code the
// user sees for it.
//
// Every reader and verifier of the service's signed documents (trust keys aside)
// fails with exactly one kind: the first check that fails in its fixed order. A kind
// may carry a detail (a member name, a short phrase, a key status, an add-on's id or
// name) that helps diagnosis; details are never shown to the user.
//
// The kinds map onto error codes by one table. Two kinds, "not yet valid" and
// "expired", may instead blame the computer's clock: when the service's Date header
// is at least 120,001 ms away from the local clock, the code is "clock_wrong".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/command_error.h"

namespace brenmar {

enum class VerifyKind : std::uint8_t {
  NotAvailable = 0,              // no usable release or attestation key
  BodyTooLarge = 1,              // document body over 2 MiB
  DocumentMalformed = 2,         // not JSON, not an object, or a member missing or mistyped
  NoAttestation = 3,             // no usable "attestation"
  AttestationKeyUnknown = 4,     // no attestation key with the id
  AttestationKeyUnusable = 5,    // the attestation key is retired or revoked
  AttestationSignatureText = 6,  // not base64 of exactly 64 bytes
  AttestationSignatureBad = 7,   // invalid key bytes or the signature does not verify
  AttestationNotCanonical = 8,   // not canonical JSON
  AttestationMemberMissing = 9,  // a member missing or of the wrong type
  AttestationPurpose = 10,
  AttestationEnvironment = 11,
  AttestationKeyIdMember = 12,  // "keyId" is not the id it was verified with
  AttestationWindow = 13,       // unreadable times, empty or over-long window
  AttestationNotYetValid = 14,
  AttestationExpired = 15,
  NoReleaseSignature = 16,  // empty key id or signature, or no "releaseSignature"
  ReleaseKeyUnknown = 17,
  ReleaseKeyRevoked = 18,
  StatementSignatureText = 19,
  StatementSignatureBad = 20,
  StatementMalformed = 21,
  StatementPurpose = 22,
  StatementEnvironment = 23,
  StatementKeyIdMember = 24,
  StatementSchemaNewer = 25,  // a schema other than 1: a newer program is needed
  ManifestDigest = 26,        // the manifest's SHA-256 is not the attested one
  ReleaseNumber = 27,         // the statement's release is not the attested one
  StatementFlavor = 28,       // the statement's flavor is not the attested one
  AttestedForOther = 29,      // attested for another flavor or channel than asked
  DocumentDisagrees = 30,     // the document's own flavor, channel or release differs
  DownloadMalformed = 31,     // a code-hosting download entry is malformed
  SourceUnmatched = 32,       // a download source matches no download entry
  ManifestMalformed = 33,     // the release manifest is malformed
};

struct VerifyError {
  VerifyKind kind;
  std::string detail;  // empty when the kind carries none

  friend bool operator==(const VerifyError&, const VerifyError&) = default;
};

inline VerifyError verify_error(VerifyKind kind, std::string_view detail = {}) {
  return VerifyError{kind, std::string(detail)};
}

// Tells whether the service's clock, and not the document, is to blame for a
// refusal: the kind is "not yet valid" or "expired", the Date header reads as an
// HTTP date, and it is 120,001 ms or more away from `now_ms`.
bool clock_is_wrong(const VerifyError& error, std::optional<std::string_view> date_header, std::int64_t now_ms);

// The error code of a kind, by the table alone (no clock rule): "not_available",
// "release_not_installable", "update_needed", else "verification_failed".
std::string_view verify_error_code(const VerifyError& error);

// The error code of a refused document fetched from the service: "clock_wrong" when
// clock_is_wrong, else verify_error_code.
std::string_view verify_error_code(const VerifyError& error, std::optional<std::string_view> date_header,
                                   std::int64_t now_ms);

// The user's error for a refused document: the code above with its message from the
// error table. `date_header` is the service answer's Date header, when it had one.
CommandError map_verify_error(const VerifyError& error, std::optional<std::string_view> date_header,
                              std::int64_t now_ms);

}  // namespace brenmar
