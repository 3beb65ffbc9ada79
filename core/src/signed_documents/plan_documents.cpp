/*
 * Turns the body of an add-on line or of a flavor's release manifest into a result only after its
 * signatures and cross-checks agree. Both take the same path: a size-limited parse, the head
 * members, the attestation, the signed manifest, then comparisons that tie these together. The
 * manifest path goes on to read the add-ons from the signed statement and match the body's sources
 * against them. Checks stop at the first failure, so their order decides which VerifyKind the
 * caller sees. Texts are borrowed from the parsed body, which has to outlive them.
 */
#include "signed_documents/plan_documents.h"

#include <array>
#include <utility>

#include "config/build_constants.h"
#include "hash/sha256.h"
#include "json/json_reader.h"

namespace brenmar {

namespace {

// The members of a document's "attestation" and "releaseSignature" objects.
constexpr std::string_view kAttestationMembers[] = {"statement", "keyId", "signature"};
constexpr std::string_view kSignatureMembers[] = {"keyId", "signature"};

std::unexpected<VerifyError> refuse(VerifyKind kind, std::string_view detail = {}) {
  return std::unexpected(verify_error(kind, detail));
}

// Kinds 0 to 2 "not JSON", shared by both documents.
std::expected<JsonValue, VerifyError> read_body(const TrustKeys& keys, std::string_view body) {
  // Missing keys are reported before the body is looked at, and the size is tested before parsing
  // so that a too large body gets its own kind instead of "not JSON".
  if (!verification_available(keys)) return refuse(VerifyKind::NotAvailable);
  if (body.size() > kJsonDocumentBytes) return refuse(VerifyKind::BodyTooLarge);
  auto value = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!value) return refuse(VerifyKind::DocumentMalformed, "not JSON");
  return std::move(*value);
}

// The members both documents begin with, checked in this order: the text `first`
// ("line" or "flavor"), the texts "channel" and "manifest", and the whole number
// "release". A missing or mistyped one is refused naming it.
struct DocumentHead {
  // These point into the parsed document and own nothing, so a head must not be used after its
  // document is gone.
  const std::string* first = nullptr;
  const std::string* channel = nullptr;
  const std::string* manifest = nullptr;
  std::int64_t release = 0;
};

std::expected<DocumentHead, VerifyError> read_document_head(const JsonValue& doc, std::string_view first) {
  DocumentHead head;
  // Each row pairs a member name with the address of the field it fills. The row order is the
  // checking order: when "channel" and "manifest" are both missing, the refusal names "channel".
  const std::pair<std::string_view, const std::string**> texts[] = {
      {first, &head.first}, {"channel", &head.channel}, {"manifest", &head.manifest}};
  for (const auto& [name, slot] : texts) {
    *slot = member_text(doc, name);
    if (*slot == nullptr) return refuse(VerifyKind::DocumentMalformed, name);
  }
  const auto release = json_integer(json_member(doc, "release"));
  if (!release) return refuse(VerifyKind::DocumentMalformed, "release");
  head.release = *release;
  return head;
}

// The text members `names` of `object`, in order; the first missing or mistyped one
// is refused naming it.
template <std::size_t N>
std::expected<std::array<std::string_view, N>, VerifyError> texts_named(const JsonValue& object,
                                                                        const std::string_view (&names)[N]) {
  std::array<std::string_view, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    // One name is read at a time because read_named_texts puts a single context in its failure;
    // passing the name itself makes a missing "keyId" be refused as "keyId".
    auto text = read_named_texts(object, std::span(&names[i], 1), names[i]);
    if (!text) return std::unexpected(text.error());
    texts[i] = text->front();
  }
  return texts;
}

// The texts `names` of the document's object member `name` when it is present and not
// null, none when it is missing or null; any other value, or an object lacking one of
// the texts, is refused naming `name`.
std::expected<std::optional<std::vector<std::string_view>>, VerifyError> optional_texts(
    const JsonValue& doc, std::string_view name, std::span<const std::string_view> names) {
  const JsonValue* member = json_member(doc, name);
  // Absence is a success holding none, so the caller can check the shape of other members before
  // it decides to refuse the missing one.
  if (member == nullptr || member->is_null()) return std::nullopt;
  auto texts = read_named_texts(*member, names, name);
  if (!texts) return std::unexpected(texts.error());
  return std::move(*texts);
}

// The statement's "release"."number", when it is a whole number.
std::optional<std::int64_t> statement_release(const SignedStatement& statement) {
  const JsonValue* release = json_member(statement.value, "release");
  return release == nullptr ? std::nullopt : json_integer(json_member(*release, "number"));
}

bool is_owner_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_repository_char(char c) {
  return is_owner_char(c) || c == '.' || c == '_';
}

// owner "/" repository, each part non-empty, exactly one "/".
bool is_project(std::string_view project) {
  const auto slash = project.find('/');
  // In "owner/repo" the slash is at 5. "/repo" fails with the slash at 0, and "owner/" fails
  // because nothing follows it.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == project.size()) return false;
  for (char c : project.substr(0, slash)) {
    if (!is_owner_char(c)) return false;
  }
  // This loop also keeps the slash single: "a/b/c" splits into "a" and "b/c", and the second slash
  // is not a repository character.
  for (char c : project.substr(slash + 1)) {
    if (!is_repository_char(c)) return false;
  }
  return true;
}

// A missing member or one that is not a text counts as unequal, so callers need no type check of
// their own.
bool text_equals(const JsonValue& object, std::string_view name, std::string_view expected) {
  const std::string* text = member_text(object, name);
  return text != nullptr && *text == expected;
}

}  // namespace

std::string_view not_downloadable_reason_name(NotDownloadableReason reason) {
  switch (reason) {
    case NotDownloadableReason::ManualAddon:
      return "manual_addon";
    case NotDownloadableReason::CurseForgeNotIntegrated:
      return "curseforge_not_integrated";
    case NotDownloadableReason::NotAvailable:
      return "not_available";
  }
  // Reached only by a value outside the enumerators, which C++ allows an enum to hold; the
  // function then still returns a name.
  return "not_available";
}

const std::string& plan_addon_id(const PlanAddon& addon) {
  // The explicit reference return type keeps the lambda from returning a copy. The result refers
  // into the add-on and lasts only as long as it does, and each alternative of the variant needs
  // an id.
  return std::visit([](const auto& a) -> const std::string& { return a.id; }, addon);
}

std::expected<AddonLine, VerifyError> verify_addon_line(const TrustKeys& keys, std::string_view body, Channel channel,
                                                        std::int64_t now_ms) {
  auto doc = read_body(keys, body);
  if (!doc) return std::unexpected(doc.error());
  const auto head = read_document_head(*doc, "line");
  if (!head) return std::unexpected(head.error());

  // Both members are looked up before either is read, so a document without "releaseSignature" is
  // refused for that even when its attestation is malformed.
  const JsonValue* attestation = json_member(*doc, "attestation");
  if (attestation == nullptr) return refuse(VerifyKind::NoAttestation);
  const JsonValue* release_signature = json_member(*doc, "releaseSignature");
  if (release_signature == nullptr) return refuse(VerifyKind::NoReleaseSignature);

  const auto attestation_texts = texts_named(*attestation, kAttestationMembers);
  if (!attestation_texts) return std::unexpected(attestation_texts.error());
  const auto& [attested_text, attestation_key_id, attestation_signature] = *attestation_texts;
  // The time is used for the attestation alone; the manifest's signature below is checked without
  // it.
  auto attested = verify_channel_attestation(keys, attested_text, attestation_key_id, attestation_signature, now_ms);
  if (!attested) return std::unexpected(attested.error());

  const auto signature_texts = texts_named(*release_signature, kSignatureMembers);
  if (!signature_texts) return std::unexpected(signature_texts.error());
  const auto& [release_key_id, release_signature_text] = *signature_texts;
  auto statement = verify_statement(keys, *head->manifest, release_key_id, release_signature_text, kAddonsPurpose);
  if (!statement) return std::unexpected(statement.error());

  // Two separately signed texts meet here: the attestation names a manifest by its digest, and
  // this ties it to the very manifest whose signature was just checked. Without it a valid
  // attestation could be paired with another validly signed manifest.
  if (sha256_hex(*head->manifest) != attested->release_sha256) return refuse(VerifyKind::ManifestDigest);
  const auto number = statement_release(*statement);
  if (!number || *number != attested->release) return refuse(VerifyKind::ReleaseNumber);
  // The line has the fixed flavor "addons". A genuine attestation for the beta channel is refused
  // here when the caller asked for stable.
  if (attested->flavor != "addons" || attested->channel != channel_name(channel)) {
    return refuse(VerifyKind::AttestedForOther);
  }
  // The body's own line, channel and release stand outside the two signed texts, so they are held
  // against values already verified. After this, head->release equals the attested and the signed
  // number.
  if (*head->first != "addons" || *head->channel != channel_name(channel) || head->release != *number) {
    return refuse(VerifyKind::DocumentDisagrees);
  }
  return AddonLine{std::move(*statement), head->release, attested->expires_at, channel};
}

std::expected<VerifiedPlan, VerifyError> verify_channel_manifest(const TrustKeys& keys, std::string_view body,
                                                                 std::string_view flavor_key, Channel channel,
                                                                 std::int64_t now_ms) {
  auto doc = read_body(keys, body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return refuse(VerifyKind::DocumentMalformed, "not an object");
  const auto head = read_document_head(*doc, "flavor");
  if (!head) return std::unexpected(head.error());
  const JsonValue* sources = json_member(*doc, "sources");
  if (sources == nullptr || !sources->is_array()) return refuse(VerifyKind::DocumentMalformed, "sources");

  // The shape of both objects is checked before the absence of either is reported: a malformed
  // "releaseSignature" is refused as malformed even when "attestation" is missing. Here a null
  // member counts as missing.
  const auto attestation_texts = optional_texts(*doc, "attestation", kAttestationMembers);
  if (!attestation_texts) return std::unexpected(attestation_texts.error());
  const auto signature_texts = optional_texts(*doc, "releaseSignature", kSignatureMembers);
  if (!signature_texts) return std::unexpected(signature_texts.error());

  if (!*attestation_texts) return refuse(VerifyKind::NoAttestation);
  // The positions follow kAttestationMembers: statement, key id, signature. Reordering that array
  // would pass the wrong texts to the check below.
  const std::vector<std::string_view>& attestation_parts = **attestation_texts;
  auto attested =
      verify_channel_attestation(keys, attestation_parts[0], attestation_parts[1], attestation_parts[2], now_ms);
  if (!attested) return std::unexpected(attested.error());
  if (!*signature_texts) return refuse(VerifyKind::NoReleaseSignature);
  const std::vector<std::string_view>& signature_parts = **signature_texts;
  auto statement = verify_statement(keys, *head->manifest, signature_parts[0], signature_parts[1], kReleasePurpose);
  if (!statement) return std::unexpected(statement.error());

  std::string digest = sha256_hex(*head->manifest);
  if (digest != attested->release_sha256) return refuse(VerifyKind::ManifestDigest);
  const auto number = statement_release(*statement);
  if (!number || *number != attested->release) return refuse(VerifyKind::ReleaseNumber);
  const JsonValue* statement_flavor = json_member(statement->value, "flavor");
  // The signed manifest and the attestation have to name the same flavor before either is compared
  // with the one asked for, so a mismatched pair gets a kind of its own.
  if (statement_flavor == nullptr || !text_equals(*statement_flavor, "id", attested->flavor)) {
    return refuse(VerifyKind::StatementFlavor);
  }
  // If both signed texts say "forever-beta" while the caller asked for "forever", the test above
  // passes and this one refuses.
  if (attested->flavor != flavor_key || attested->channel != channel_name(channel)) {
    return refuse(VerifyKind::AttestedForOther);
  }
  // The unsigned members of the body come last, compared with the attested values, so a
  // disagreement is reported only once the signed parts agree with each other and with the
  // request.
  if (*head->first != attested->flavor || *head->channel != attested->channel || head->release != *number) {
    return refuse(VerifyKind::DocumentDisagrees);
  }

  // The add-ons come from the signed statement, not from the body around it. One malformed entry
  // refuses the whole plan; an empty array gives a plan without add-ons.
  const JsonValue* entries = json_member(statement->value, "addons");
  if (entries == nullptr || !entries->is_array()) return refuse(VerifyKind::StatementMalformed, "addons");
  std::vector<PlanAddon> addons;
  addons.reserve(entries->as_array()->size());
  for (const JsonValue& entry : *entries->as_array()) {
    auto addon = read_plan_addon(entry);
    if (!addon) return std::unexpected(addon.error());
    addons.push_back(std::move(*addon));
  }
  if (auto checked = check_plan_sources(addons, *sources->as_array()); !checked) {
    return std::unexpected(checked.error());
  }

  VerifiedPlan plan;
  plan.flavor = attested->flavor;
  plan.manifest_digest = std::move(digest);
  // The key ids are copied because the views point into the parsed document, which ends with this
  // function.
  plan.release_key_id = std::string(signature_parts[0]);
  plan.attestation_key_id = std::string(attestation_parts[1]);
  plan.addons = std::move(addons);
  // Moved only now because `entries` points into this statement and was needed to read the
  // add-ons.
  plan.statement = std::move(*statement);
  plan.release = head->release;
  plan.expires_at = attested->expires_at;
  plan.channel = channel;
  return plan;
}

std::expected<PlanAddon, VerifyError> read_plan_addon(const JsonValue& entry) {
  const std::string* id = member_text(entry, "id");
  if (id == nullptr) return refuse(VerifyKind::StatementMalformed, "an addon's id");
  std::optional<std::string> website;
  if (const std::string* text = member_text(entry, "websiteUrl")) website = *text;
  std::optional<std::string> link;
  const JsonValue* manual_url = json_member(entry, "manualUrl");
  // Without a manualUrl the website stands in for it. A manualUrl of another type, such as a
  // number, leaves the link empty even when there is a website.
  if (manual_url == nullptr || manual_url->is_null()) {
    link = website;
  } else if (const std::string* text = manual_url->as_string()) {
    link = *text;
  }
  auto not_downloadable = [&](std::optional<std::string> where, NotDownloadableReason reason) -> PlanAddon {
    return PlanNotDownloadable{*id, std::move(where), reason};
  };

  // Tested before the provider, so a manual add-on needs none; any other entry without a
  // "provider" member refuses the plan.
  if (text_equals(entry, "delivery", "manual")) return not_downloadable(link, NotDownloadableReason::ManualAddon);
  const JsonValue* provider = json_member(entry, "provider");
  if (provider == nullptr) return refuse(VerifyKind::StatementMalformed, "an addon's provider");
  const std::string* name = member_text(*provider, "name");
  // A provider that is present but has no known name costs only this add-on its download, so the
  // rest of the plan stays usable.
  if (name == nullptr || (*name != "curseforge" && *name != "github")) {
    return not_downloadable(link, NotDownloadableReason::NotAvailable);
  }
  if (*name == "curseforge") {
    // The preference is reversed here: with both addresses given, a manual add-on gets manualUrl,
    // while a CurseForge one gets the website and falls back to manualUrl.
    return not_downloadable(website ? website : link, NotDownloadableReason::CurseForgeNotIntegrated);
  }
  const JsonValue* const required[] = {json_member(*provider, "url"), json_member(*provider, "sha256"),
                                       json_member(*provider, "size"), json_member(*provider, "asset")};
  std::size_t position = 0;
  // An entry with an empty value among these four is listed as not available. Once all four are
  // filled in, a wrong value is an error instead, and read_github_download refuses the plan for
  // it.
  if (first_empty_json_value(required, position)) return not_downloadable(link, NotDownloadableReason::NotAvailable);
  return read_github_download(*id, *provider);
}

std::expected<PlanAddon, VerifyError> read_github_download(std::string_view id, const JsonValue& provider) {
  const std::string* project = member_text(provider, "project");
  const std::string* url = member_text(provider, "url");
  const std::string* sha256 = member_text(provider, "sha256");
  const std::string* asset = member_text(provider, "asset");
  const auto size = json_integer(json_member(provider, "size"));
  // The order matters: && stops at the first failure, so each pointer and the optional size are
  // tested before they are read. A size of 0 is refused, and exactly kMaxPlanDownloadBytes is
  // still accepted.
  bool sound = project != nullptr && is_project(*project) && url != nullptr && sha256 != nullptr &&
               parse_sha256_hex(*sha256).has_value() && asset != nullptr && size && *size >= 1 &&
               *size <= kMaxPlanDownloadBytes;
  // The prefix is built only when the project is known to be present and well formed. Its slash
  // after the project makes the match exact: for "a/b" the address must go on with
  // "/releases/download/", so one under "a/bc" does not pass.
  if (sound) {
    std::string prefix(build::kCodeHostingSite);
    prefix += '/';
    prefix += *project;
    prefix += "/releases/download/";
    sound = url->starts_with(prefix);
  }
  if (!sound) return refuse(VerifyKind::DownloadMalformed, id);
  return PlanDownload{std::string(id), *url, *asset, *sha256, *size};
}

// Each source of the body that is not manual must agree with a download from the signed statement.
// The check runs in this one direction: a download that no source mentions is not refused, and an
// empty source list passes.
std::expected<void, VerifyError> check_plan_sources(std::span<const PlanAddon> addons,
                                                    std::span<const JsonValue> sources) {
  for (const JsonValue& source : sources) {
    const JsonObject* members = source.as_object();
    if (members == nullptr || members->empty()) return refuse(VerifyKind::SourceUnmatched, "(unnamed)");
    const std::string* addon = member_text(source, "addon");
    const std::string_view name = addon != nullptr ? std::string_view(*addon) : std::string_view("(unnamed)");
    // Manual sources describe nothing to download, so they are passed over before the search and
    // need not match an entry.
    if (text_equals(source, "kind", "manual")) continue;
    bool matched = false;
    for (const PlanAddon& entry : addons) {
      const auto* download = std::get_if<PlanDownload>(&entry);
      // Add-ons that are not downloadable can never match, so a download source that names one of
      // them is refused.
      if (download == nullptr || download->id != name) continue;
      const auto size = json_integer(json_member(source, "size"));
      // All fields have to agree with the same entry. When they do not, the search goes on, so a
      // later download with the same id can still match.
      if (text_equals(source, "provider", "github") && text_equals(source, "url", download->url) &&
          text_equals(source, "fileName", download->asset) && size && *size == download->size &&
          text_equals(source, "sha256", download->sha256) && text_equals(source, "kind", "download")) {
        matched = true;
        break;
      }
    }
    if (!matched) return refuse(VerifyKind::SourceUnmatched, name);
  }
  return {};
}

}  // namespace brenmar
