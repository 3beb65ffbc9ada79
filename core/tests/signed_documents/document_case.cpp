/*
 * Builds the body text of a signed document from the parts held in a DocumentCase, working from
 * the inside out. body() takes the manifest text and signs it, then takes and signs the
 * attestation text, which carries the digest of that same manifest text, and sets both as strings
 * in a copy of the document. The case itself stays unchanged, so it can be built repeatedly. The
 * three member helpers act at different depths: manifest and attestation changes come before
 * signing, document changes after it.
 */
#include "signed_documents/document_case.h"

#include "hash/sha256.h"
#include "json/json_writer.h"
#include "signed_documents/signed_statement.h"

namespace brenmar::testing {

std::string DocumentCase::manifest_sent() const {
  return manifest_text ? *manifest_text : json_write(manifest);
}

std::string DocumentCase::attestation_sent() const {
  JsonValue body = attestation;
  // The digest follows the text actually sent, so a changed manifest still matches its attestation
  // unless attested_digest is set. An edit of the same member below has the last word.
  set_member(body, "releaseSha256", attested_digest ? *attested_digest : sha256_hex(manifest_sent()));
  for (const auto& edit : attestation_edits) edit(body);
  return attestation_blanks ? with_blanks(body) : json_write(body);
}

std::string DocumentCase::body() const {
  const std::string manifest_bytes = manifest_sent();
  // The signer is dereferenced only when no ready signature is given, so it must be set in that
  // case. An altered text is signed with a trailing space that the document doesn't carry.
  const std::string release_sig =
      release_signature ? *release_signature
                        : sign_text(*release_signer, manifest_altered ? manifest_bytes + " " : manifest_bytes);
  const std::string attestation_bytes = attestation_sent();
  const std::string attestation_sig =
      attestation_signature
          ? *attestation_signature
          : sign_text(*attestation_signer, attestation_altered ? attestation_bytes + " " : attestation_bytes);
  JsonValue doc = document;
  set_member(doc, "manifest", manifest_bytes);
  set_member(doc, "attestation",
             object({{"statement", attestation_bytes}, {"keyId", attestation_key_id}, {"signature", attestation_sig}}));
  set_member(doc, "releaseSignature", object({{"keyId", release_key_id}, {"signature", release_sig}}));
  for (const auto& edit : document_edits) edit(doc);
  std::string text = json_write_ordered(doc);
  for (const auto& edit : body_edits) edit(text);
  return text;
}

JsonValue case_attestation(const TestKeyring& keys, std::string flavor, std::string channel) {
  return object({{"channel", std::move(channel)},
                 {"environment", "production"},
                 {"expiresAt", time_text(kCaseExpires)},
                 {"flavor", std::move(flavor)},
                 {"issuedAt", time_text(kCaseIssued)},
                 {"keyId", keys.attestation.key_id},
                 {"purpose", std::string(kAttestationPurpose)},
                 {"release", 7}});
}

CaseChange document_member(std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value) {
  return {std::move(name), [path = std::move(path), value = std::move(value)](DocumentCase& c) {
            // Stored, not run: the member is changed only when body() is called. Path and value
            // are copied, so one CaseChange can be applied to several cases.
            c.document_edits.push_back([path, value](JsonValue& doc) { edit_json(doc, path, value); });
          }};
}

CaseChange manifest_member(std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value) {
  // Runs at once, so c.manifest must be filled in beforehand; it has no effect on the text sent
  // while manifest_text is set.
  return {std::move(name),
          [path = std::move(path), value = std::move(value)](DocumentCase& c) { edit_json(c.manifest, path, value); }};
}

CaseChange attestation_member(std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value) {
  return {std::move(name), [path = std::move(path), value = std::move(value)](DocumentCase& c) {
            c.attestation_edits.push_back([path, value](JsonValue& body) { edit_json(body, path, value); });
          }};
}

}  // namespace brenmar::testing
