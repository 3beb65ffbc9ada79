// The signature of a release file in the updater's format: minisign over Ed25519.
//
// The configured public key is base64 of the two-line minisign public-key text (a
// comment line, then base64 of the algorithm "Ed", the 8-byte key id and the 32-byte
// key). A release's signature is base64 of the four-line minisign signature text: a
// comment line; base64 of the algorithm ("ED": the file is hashed with BLAKE2b-512
// first; "Ed": the file itself), the key id and the 64-byte signature; the trusted
// comment line; and base64 of the global signature over the signature and the trusted
// comment. The trusted comment is tab-separated "name:value" fields; its "version"
// field names the version the file was signed for.
//
// Nothing of the trusted comment is believed before the global signature verifies. The
// check is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updates/update_failure.h"

namespace brenmar {

struct SignatureCheck {
  std::string_view public_key;         // the configured text
  std::string_view signature;          // the release's text
  std::string_view announced_version;  // what the endpoint announced
  bool require_signed_version = true;
};

// Success when `file` is signed by the configured key and, when required, for the
// announced version; else the first failing kind of UpdateFailureKind's signature
// kinds: the public key is read first, then the signature, then the version.
std::expected<void, UpdateFailureKind> verify_release_signature(std::span<const std::uint8_t> file,
                                                                const SignatureCheck& check);

}  // namespace brenmar
