// A signed service document built in the test one part at a time, so that each check of a
// verifier can be broken on its own: the manifest statement and its release signature,
// the channel attestation, the document around them and the body text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "signed_documents/document_fields.h"
#include "signed_documents/signed_kit.h"
#include "signed_documents/trust_keys.h"

namespace brenmar::testing {

inline constexpr std::int64_t kCaseNow = 1'750'000'000'000;  // 2025-06-15T15:06:40Z
inline constexpr std::int64_t kCaseIssued = kCaseNow - 60'000;
inline constexpr std::int64_t kCaseExpires = kCaseNow + 60'000;

struct DocumentCase {
  TrustKeys trust;

  JsonValue manifest;                        // the statement
  std::optional<std::string> manifest_text;  // sent and signed instead
  const TestKey* release_signer = nullptr;
  std::string release_key_id;
  std::optional<std::string> release_signature;  // sent instead of the real one
  bool manifest_altered = false;                 // the text sent is not the text signed

  JsonValue attestation;                       // "releaseSha256" is filled in from the manifest text
  std::optional<std::string> attested_digest;  // attested instead of the manifest's digest
  std::vector<std::function<void(JsonValue&)>> attestation_edits;  // after the digest is set
  const TestKey* attestation_signer = nullptr;
  std::string attestation_key_id;
  std::optional<std::string> attestation_signature;
  bool attestation_altered = false;
  bool attestation_blanks = false;

  JsonValue document;  // its "manifest", "attestation" and "releaseSignature" are set when built
  std::vector<std::function<void(JsonValue&)>> document_edits;  // after they are set
  std::vector<std::function<void(std::string&)>> body_edits;

  std::string flavor_key = "retail";
  Channel channel = Channel::Stable;
  std::int64_t now = kCaseNow;

  std::string manifest_sent() const;
  std::string attestation_sent() const;
  std::string body() const;
};

// The attestation of a release 7 issued a minute before kCaseNow, for a minute after it.
JsonValue case_attestation(const TestKeyring& keys, std::string flavor, std::string channel);

// A change to a case, named for the check it breaks, and the table of such changes.
using CaseChange = std::pair<std::string, std::function<void(DocumentCase&)>>;

CaseChange document_member(std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value);
CaseChange manifest_member(std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value);
CaseChange attestation_member(std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value);

}  // namespace brenmar::testing
