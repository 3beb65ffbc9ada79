/*
 * Builds valid documents as JSON in memory, which tests then alter one member at a time. The
 * keyring comes first: its release key id is written into the statement, and its release and
 * attestation keys become the signers of the case. plan_case wraps the statement from
 * plan_manifest, while addon_line_case builds a smaller one of its own. Values that the statement
 * and the document share, such as release number 7, are written out in both, so a change to one
 * needs the same change in the other.
 */
#include "signed_documents/plan_fixture.h"

#include "signed_documents/signed_statement.h"

namespace brenmar::testing {

const TestKeyring& plan_keyring() {
  // Built on the first call and kept until the program ends, so the pointers that a case takes
  // into it stay valid from one test to the next.
  static const TestKeyring keys;
  return keys;
}

JsonValue plan_manifest(const TestKeyring& keys) {
  // One file object serves both the first profile and the layout. Its 2048 bytes are well below
  // the 10 MiB at which the manifest reader starts to refuse.
  const JsonValue file = object({{"size", 2048}, {"sha256", kFileSha}, {"contentType", "text/plain"}});
  // The add-ons are listed in another order than they install in. Only weakauras has a number as
  // its installOrder, since null and a missing member both count as none, so it goes first; plater
  // (sort 1) and details (sort 2) follow. Optional members are present in some entries and missing
  // in others: compact has no label and plater no summary. The second profile has a method the
  // reader doesn't know and a number for its settings, and the statement is still valid.
  return object(
      {{"purpose", std::string(kReleasePurpose)},
       {"environment", "production"},
       {"keyId", keys.release.key_id},
       {"schema", 1},
       {"flavor", object({{"id", "retail"}, {"name", "Retail"}})},
       {"release", object({{"number", 7}, {"publishedAt", "2025-06-01T12:00:00Z"}, {"notes", "First release"}})},
       {"variants", JsonArray{object({{"id", "wide"}, {"label", "Wide screens"}}), object({{"id", "compact"}})}},
       {"addons",
        JsonArray{
            object({{"id", "details"},
                    {"name", "Details"},
                    {"required", true},
                    {"sort", 2},
                    {"installOrder", nullptr},
                    {"dependsOn", JsonArray{}},
                    {"summary", "Damage meter"},
                    {"websiteUrl", "https://example.org/details"},
                    {"provider", object({{"name", "github"},
                                         {"project", "maker/details"},
                                         {"url", kDetailsUrl},
                                         {"asset", "details.zip"},
                                         {"sha256", kDetailsSha},
                                         {"size", 1234}})}}),
            object({{"id", "plater"},
                    {"name", "Plater"},
                    {"sort", 1},
                    {"dependsOn", JsonArray{object({{"addon", "details"}})}},
                    {"websiteUrl", "https://www.curseforge.com/wow/addons/plater"},
                    {"provider", object({{"name", "curseforge"}, {"projectId", 100}})}}),
            object({{"id", "weakauras"},
                    {"name", "WeakAuras"},
                    {"sort", 3},
                    {"installOrder", 1},
                    {"dependsOn", JsonArray{}},
                    {"delivery", "manual"},
                    {"manualUrl", "https://example.org/weakauras"}}),
        }},
       {"profiles", JsonArray{object({{"addon", "details"},
                                      {"strategy", object({{"method", "file_copy"},
                                                           {"settings", object({{"path", "WTF/Account/Details.lua"}})},
                                                           {"performer", "app"}})},
                                      {"file", file},
                                      {"profile", "Raid"},
                                      {"version", 3},
                                      {"variant", "wide"},
                                      {"instructions", "Copied for you."}}),
                              object({{"addon", "plater"},
                                      {"strategy", object({{"method", "hologram"}, {"settings", 5}})},
                                      {"file", nullptr},
                                      {"profile", "Nameplates"},
                                      {"version", 1},
                                      {"variant", nullptr},
                                      {"instructions", "Needs a newer app."}})}},
       {"layouts",
        JsonArray{object(
            {{"file", file}, {"variant", "compact"}, {"version", 2}, {"instructions", "Import in edit mode."}})}},
       {"pack", object({{"format", 11}})}});
}

DocumentCase plan_case(const TestKeyring& keys) {
  DocumentCase c;
  c.trust = keys.trust;
  c.manifest = plan_manifest(keys);
  // The signers are addresses inside the keyring passed in, so that keyring must outlive the case.
  c.release_signer = &keys.release;
  c.release_key_id = keys.release.key_id;
  c.attestation = case_attestation(keys, "retail", "stable");
  c.attestation_signer = &keys.attestation;
  c.attestation_key_id = keys.attestation.key_id;
  // The source for details repeats the statement's url, file name, size 1234 and digest. weakauras
  // is listed as manual, and plater, the CurseForge add-on, has no entry.
  c.document = object({{"flavor", "retail"},
                       {"channel", "stable"},
                       {"release", 7},
                       {"sources", JsonArray{object({{"addon", "details"},
                                                     {"kind", "download"},
                                                     {"provider", "github"},
                                                     {"url", kDetailsUrl},
                                                     {"fileName", "details.zip"},
                                                     {"size", 1234},
                                                     {"sha256", kDetailsSha}}),
                                             object({{"addon", "weakauras"}, {"kind", "manual"}})}}});
  return c;
}

DocumentCase addon_line_case(const TestKeyring& keys) {
  DocumentCase c;
  c.trust = keys.trust;
  // This statement carries its own purpose and has no flavor, variants or profiles, so it can't
  // stand in for a plan's statement.
  c.manifest = object({{"purpose", std::string(kAddonsPurpose)},
                       {"environment", "production"},
                       {"keyId", keys.release.key_id},
                       {"schema", 1},
                       {"release", object({{"number", 7}})},
                       {"builds", JsonArray{}}});
  c.release_signer = &keys.release;
  c.release_key_id = keys.release.key_id;
  c.attestation = case_attestation(keys, "addons", "stable");
  c.attestation_signer = &keys.attestation;
  c.attestation_key_id = keys.attestation.key_id;
  // The document names a line where a plan names a flavor, and it lists no sources. Its release
  // has to match the number in the statement above.
  c.document = object({{"line", "addons"}, {"channel", "stable"}, {"release", 7}});
  return c;
}

}  // namespace brenmar::testing
