// UpdateFailureKind: why the program's updater could not build its client, check for
// a release or download one. The update pass keeps only the kind, and sorts it into
// the two outcome words: the signature kinds mean the release is not trusted, every
// other kind that the updater could not be reached or understood.
#pragma once

#include <cstdint>

namespace brenmar {

enum class UpdateFailureKind : std::uint8_t {
  // The signature kinds.
  SignatureMismatch,      // does not verify against the public key, wrong key id, or malformed
  InvalidBase64,          // the signature or public-key text is not base64
  InvalidUtf8,            // the decoded signature or public key is not UTF-8 text
  SignedVersionMismatch,  // the signature was made for another version than announced
  UnsignedVersion,        // the signature names no version
  // Every other kind.
  NoEndpoint,
  InsecureEndpoint,  // not https
  InvalidUrl,
  Network,    // connection, TLS, time-out, a refused address, a body cut short
  BadStatus,  // an answer outside 200..299
  TooLarge,   // a body over its cap (the download cap included)
  InvalidReleaseDocument,
  InvalidVersion,
  NoPlatformEntry,
  UnsupportedPlatform,
  FileSystem,
  StartFailed,  // the new program could not be started
};

// True for the five kinds that make a release "not_trusted".
constexpr bool is_signature_failure(UpdateFailureKind kind) {
  return kind <= UpdateFailureKind::UnsignedVersion;
}

}  // namespace brenmar
