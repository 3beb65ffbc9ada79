/*
 * Turns two kinds of signed JSON reply, an addon line and a channel manifest, into verified
 * values, or into a VerifyError that tells which step refused them. Both paths parse the body,
 * verify the attestation, verify the manifest text against the release signature, and then tie the
 * two together by SHA-256 digest and release number. After that the result is compared with what
 * the caller asked for and with the plain members around the signed texts. The manifest path goes
 * on to read the addon entries of the signed statement and holds the outer "sources" list against
 * them. No state is kept between calls; keys and the current time are arguments, and the first
 * failed check ends the call.
 */
#include "net/plan_documents.h"

#include "hash/sha256.h"
#include "json/json_reader.h"
#include "config/build_constants.h"

namespace brenmar {

namespace {

// Returns the bare std::unexpected so that functions with different value types can all return it
// directly.
std::unexpected<VerifyError> refuse(VerifyKind kind, std::string_view detail = {}) {
  return std::unexpected(verify_error(kind, detail));
}

// Kinds 0 to 2 "not JSON", shared by both documents.
std::expected<JsonValue, VerifyError> read_body(const TrustKeys& keys, std::string_view body) {
  // Asked before the body is looked at, so without usable keys the answer is NotAvailable whatever
  // was received.
  if (!verification_available(keys)) return refuse(VerifyKind::NotAvailable);
  // Gives an oversized body its own kind instead of "not JSON". A body of exactly
  // kJsonDocumentBytes still goes on to the parser.
  if (body.size() > kJsonDocumentBytes) return refuse(VerifyKind::BodyTooLarge);
  auto value = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!value) return refuse(VerifyKind::DocumentMalformed, "not JSON");
  return std::move(*value);
}

// The statement's "release"."number", when it is a whole number.
std::optional<std::int64_t> statement_release(const SignedStatement& statement) {
  const JsonValue* release = json_member(statement.value, "release");
  // Without a "release" member the result is nullopt, which both callers refuse as ReleaseNumber,
  // just like a number that differs.
  return release == nullptr ? std::nullopt : json_integer(json_member(*release, "number"));
}

// The ASCII ranges are spelled out because std::isalnum depends on the locale and could let other
// letters through.
bool is_owner_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_repository_char(char c) { return is_owner_char(c) || c == '.' || c == '_'; }

// owner "/" repository, each part non-empty, exactly one "/".
bool is_project(std::string_view project) {
  // Splits at the first slash. A second slash lands in the repository part and fails
  // is_repository_char, so "a/b/c" is refused without counting slashes; "/b" and "a/" are refused
  // by the position tests.
  const auto slash = project.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == project.size()) return false;
  for (char c : project.substr(0, slash)) {
    if (!is_owner_char(c)) return false;
  }
  for (char c : project.substr(slash + 1)) {
    if (!is_repository_char(c)) return false;
  }
  return true;
}

// An absent text equals nothing, not even an empty `expected`, so a missing member can't pass a
// comparison.
bool text_equals(const JsonValue& object, std::string_view name, std::string_view expected) {
  const std::string* text = member_text(object, name);
  return text != nullptr && *text == expected;
}

}  // namespace

std::string_view not_downloadable_reason_name(NotDownloadableReason reason) {
  switch (reason) {
    case NotDownloadableReason::ManualAddon: return "manual_addon";
    case NotDownloadableReason::CurseForgeNotIntegrated: return "curseforge_not_integrated";
    case NotDownloadableReason::NotAvailable: return "not_available";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new reason is left out.
  return "not_available";
}

// Compiles only while each alternative of PlanAddon has an `id`. The returned reference points
// into `addon` and must not outlive it.
const std::string& plan_addon_id(const PlanAddon& addon) {
  return std::visit([](const auto& a) -> const std::string& { return a.id; }, addon);
}

// The outer members are checked for presence first but compared last, once there are verified
// values to compare them with. A missing member is therefore reported before a bad signature, and
// a wrong channel only after the signatures have passed.
std::expected<AddonLine, VerifyError> verify_addon_line(const TrustKeys& keys, std::string_view body, Channel channel,
                                                        std::int64_t now_ms) {
  auto doc = read_body(keys, body);
  if (!doc) return std::unexpected(doc.error());
  const std::string* line = member_text(*doc, "line");
  if (line == nullptr) return refuse(VerifyKind::DocumentMalformed, "line");
  const std::string* doc_channel = member_text(*doc, "channel");
  if (doc_channel == nullptr) return refuse(VerifyKind::DocumentMalformed, "channel");
  const std::string* manifest = member_text(*doc, "manifest");
  if (manifest == nullptr) return refuse(VerifyKind::DocumentMalformed, "manifest");
  const auto doc_release = json_integer(json_member(*doc, "release"));
  if (!doc_release) return refuse(VerifyKind::DocumentMalformed, "release");

  const JsonValue* attestation = json_member(*doc, "attestation");
  if (attestation == nullptr) return refuse(VerifyKind::NoAttestation);
  const JsonValue* release_signature = json_member(*doc, "releaseSignature");
  if (release_signature == nullptr) return refuse(VerifyKind::NoReleaseSignature);

  std::string_view attestation_texts[3];
  constexpr std::string_view kAttestationMembers[] = {"statement", "keyId", "signature"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Read one at a time so that a failure carries the name of the member itself.
    // verify_channel_manifest reads the same members in one call and reports "attestation" as a
    // whole.
    auto text = read_named_texts(*attestation, std::span(&kAttestationMembers[i], 1), kAttestationMembers[i]);
    if (!text) return std::unexpected(text.error());
    attestation_texts[i] = text->front();
  }
  auto attested =
      verify_channel_attestation(keys, attestation_texts[0], attestation_texts[1], attestation_texts[2], now_ms);
  if (!attested) return std::unexpected(attested.error());

  std::string_view signature_texts[2];
  constexpr std::string_view kSignatureMembers[] = {"keyId", "signature"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto text = read_named_texts(*release_signature, std::span(&kSignatureMembers[i], 1), kSignatureMembers[i]);
    if (!text) return std::unexpected(text.error());
    signature_texts[i] = text->front();
  }
  // The manifest is passed as the text that arrived, not as re-written JSON, because the digest
  // below is taken over exactly these bytes.
  auto statement = verify_statement(keys, *manifest, signature_texts[0], signature_texts[1], kAddonsPurpose);
  if (!statement) return std::unexpected(statement.error());

  // Joins the two signed parts. A manifest with a valid signature is still refused when the
  // attestation was made for a different text.
  if (sha256_hex(*manifest) != attested->release_sha256) return refuse(VerifyKind::ManifestDigest);
  const auto number = statement_release(*statement);
  if (!number || *number != attested->release) return refuse(VerifyKind::ReleaseNumber);
  if (attested->flavor != "addons" || attested->channel != channel_name(channel)) {
    return refuse(VerifyKind::AttestedForOther);
  }
  // These members lie outside the signed texts, so they count only when they repeat what was
  // verified. From here on *doc_release equals the attested release, and either could go into the
  // result.
  if (*line != "addons" || *doc_channel != channel_name(channel) || *doc_release != *number) {
    return refuse(VerifyKind::DocumentDisagrees);
  }
  return AddonLine{std::move(*statement), *doc_release, attested->expires_at, channel};
}

// Works in the same order as verify_addon_line, with three additions: the statement must name the
// attested flavor, its addon entries are read, and "sources" must fit them. The shape of the whole
// reply is checked before any signature.
std::expected<VerifiedPlan, VerifyError> verify_channel_manifest(const TrustKeys& keys, std::string_view body,
                                                                 std::string_view flavor_key, Channel channel,
                                                                 std::int64_t now_ms) {
  auto doc = read_body(keys, body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return refuse(VerifyKind::DocumentMalformed, "not an object");
  const std::string* doc_flavor = member_text(*doc, "flavor");
  if (doc_flavor == nullptr) return refuse(VerifyKind::DocumentMalformed, "flavor");
  const std::string* doc_channel = member_text(*doc, "channel");
  if (doc_channel == nullptr) return refuse(VerifyKind::DocumentMalformed, "channel");
  const std::string* manifest = member_text(*doc, "manifest");
  if (manifest == nullptr) return refuse(VerifyKind::DocumentMalformed, "manifest");
  const auto doc_release = json_integer(json_member(*doc, "release"));
  if (!doc_release) return refuse(VerifyKind::DocumentMalformed, "release");
  const JsonValue* sources = json_member(*doc, "sources");
  if (sources == nullptr || !sources->is_array()) return refuse(VerifyKind::DocumentMalformed, "sources");

  const JsonValue* attestation = json_member(*doc, "attestation");
  // A JSON null counts as absent. Absence is only noted here and refused further down, so a
  // misshapen "releaseSignature" is reported before a missing attestation.
  const bool has_attestation = attestation != nullptr && !attestation->is_null();
  std::vector<std::string_view> attestation_texts;
  if (has_attestation) {
    constexpr std::string_view kMembers[] = {"statement", "keyId", "signature"};
    auto texts = read_named_texts(*attestation, kMembers, "attestation");
    if (!texts) return std::unexpected(texts.error());
    attestation_texts = std::move(*texts);
  }
  const JsonValue* release_signature = json_member(*doc, "releaseSignature");
  const bool has_signature = release_signature != nullptr && !release_signature->is_null();
  std::vector<std::string_view> signature_texts;
  if (has_signature) {
    constexpr std::string_view kMembers[] = {"keyId", "signature"};
    auto texts = read_named_texts(*release_signature, kMembers, "releaseSignature");
    if (!texts) return std::unexpected(texts.error());
    signature_texts = std::move(*texts);
  }

  // Must come before the indexing below, since attestation_texts is empty when there is no
  // attestation. The signature texts depend on has_signature in the same way.
  if (!has_attestation) return refuse(VerifyKind::NoAttestation);
  auto attested =
      verify_channel_attestation(keys, attestation_texts[0], attestation_texts[1], attestation_texts[2], now_ms);
  if (!attested) return std::unexpected(attested.error());
  if (!has_signature) return refuse(VerifyKind::NoReleaseSignature);
  auto statement = verify_statement(keys, *manifest, signature_texts[0], signature_texts[1], kReleasePurpose);
  if (!statement) return std::unexpected(statement.error());

  std::string digest = sha256_hex(*manifest);
  if (digest != attested->release_sha256) return refuse(VerifyKind::ManifestDigest);
  const auto number = statement_release(*statement);
  if (!number || *number != attested->release) return refuse(VerifyKind::ReleaseNumber);
  // The flavor is linked in two steps: the statement must agree with the attestation here, and the
  // attestation with the caller's flavor_key next. Together they prove that the signed addon list
  // belongs to the requested flavor.
  const JsonValue* statement_flavor = json_member(statement->value, "flavor");
  if (statement_flavor == nullptr || !text_equals(*statement_flavor, "id", attested->flavor)) {
    return refuse(VerifyKind::StatementFlavor);
  }
  if (attested->flavor != flavor_key || attested->channel != channel_name(channel)) {
    return refuse(VerifyKind::AttestedForOther);
  }
  if (*doc_flavor != attested->flavor || *doc_channel != attested->channel || *doc_release != *number) {
    return refuse(VerifyKind::DocumentDisagrees);
  }

  // The list is taken from the signed statement, never from the outer document, which contributes
  // only "sources".
  const JsonValue* entries = json_member(statement->value, "addons");
  if (entries == nullptr || !entries->is_array()) return refuse(VerifyKind::StatementMalformed, "addons");
  std::vector<PlanAddon> addons;
  addons.reserve(entries->as_array()->size());
  for (const JsonValue& entry : *entries->as_array()) {
    auto addon = read_plan_addon(entry);
    // One malformed entry refuses the whole plan. An addon that merely can't be downloaded is no
    // error and stays in the list as PlanNotDownloadable.
    if (!addon) return std::unexpected(addon.error());
    addons.push_back(std::move(*addon));
  }
  if (auto checked = check_plan_sources(addons, *sources->as_array()); !checked) {
    return std::unexpected(checked.error());
  }

  VerifiedPlan plan;
  plan.flavor = attested->flavor;
  plan.manifest_digest = std::move(digest);
  // Copied into owned strings because the plan outlives the parsed document. The key id is at
  // index 0 here and at index 1 for the attestation, following the order of the two kMembers
  // arrays.
  plan.release_key_id = std::string(signature_texts[0]);
  plan.attestation_key_id = std::string(attestation_texts[1]);
  plan.addons = std::move(addons);
  plan.statement = std::move(*statement);
  plan.release = *doc_release;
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
  // A missing or null "manualUrl" falls back to the website. A value of another type, such as a
  // number, leaves the link empty even when a website is known.
  const JsonValue* manual_url = json_member(entry, "manualUrl");
  if (manual_url == nullptr || manual_url->is_null()) {
    link = website;
  } else if (const std::string* text = manual_url->as_string()) {
    link = *text;
  }
  auto not_downloadable = [&](std::optional<std::string> where, NotDownloadableReason reason) -> PlanAddon {
    return PlanNotDownloadable{*id, std::move(where), reason};
  };

  // Decided before the provider is looked at, so a manual addon may leave "provider" out.
  if (text_equals(entry, "delivery", "manual")) return not_downloadable(link, NotDownloadableReason::ManualAddon);
  const JsonValue* provider = json_member(entry, "provider");
  if (provider == nullptr) return refuse(VerifyKind::StatementMalformed, "an addon's provider");
  const std::string* name = member_text(*provider, "name");
  if (name == nullptr || (*name != "curseforge" && *name != "github")) {
    return not_downloadable(link, NotDownloadableReason::NotAvailable);
  }
  if (*name == "curseforge") {
    // Here the website goes before "manualUrl"; in the other cases `link` prefers "manualUrl".
    return not_downloadable(website ? website : link, NotDownloadableReason::CurseForgeNotIntegrated);
  }
  // If one of these counts as empty, the addon is kept as NotAvailable. "project" is not in the
  // list, so an entry lacking only that reaches read_github_download and is refused as
  // DownloadMalformed.
  const JsonValue* const required[] = {json_member(*provider, "url"), json_member(*provider, "sha256"),
                                       json_member(*provider, "size"), json_member(*provider, "asset")};
  std::size_t position = 0;
  if (first_empty_json_value(required, position)) return not_downloadable(link, NotDownloadableReason::NotAvailable);
  return read_github_download(*id, *provider);
}

std::expected<PlanAddon, VerifyError> read_github_download(std::string_view id, const JsonValue& provider) {
  const std::string* project = member_text(provider, "project");
  const std::string* url = member_text(provider, "url");
  const std::string* sha256 = member_text(provider, "sha256");
  const std::string* asset = member_text(provider, "asset");
  const auto size = json_integer(json_member(provider, "size"));
  // The null tests stand before each dereference and rely on short-circuit evaluation. Sizes from
  // 1 up to and including kMaxPlanDownloadBytes are accepted.
  bool sound = project != nullptr && is_project(*project) && url != nullptr && sha256 != nullptr &&
               parse_sha256_hex(*sha256).has_value() && asset != nullptr && size && *size >= 1 &&
               *size <= kMaxPlanDownloadBytes;
  if (sound) {
    // Ties the URL to the project: for "a/b" it must begin with the hosting site followed by
    // "/a/b/releases/download/". The closing slash makes the last segment match whole, and letter
    // case counts.
    std::string prefix(build::kCodeHostingSite);
    prefix += '/';
    prefix += *project;
    prefix += "/releases/download/";
    sound = url->starts_with(prefix);
  }
  if (!sound) return refuse(VerifyKind::DownloadMalformed, id);
  return PlanDownload{std::string(id), *url, *asset, *sha256, *size};
}

// Runs from sources to addons: each source that isn't manual needs a download agreeing in all
// compared members. An empty list passes.
std::expected<void, VerifyError> check_plan_sources(std::span<const PlanAddon> addons,
                                                    std::span<const JsonValue> sources) {
  for (const JsonValue& source : sources) {
    const JsonObject* members = source.as_object();
    if (members == nullptr || members->empty()) return refuse(VerifyKind::SourceUnmatched, "(unnamed)");
    const std::string* addon = member_text(source, "addon");
    const std::string_view name = addon != nullptr ? std::string_view(*addon) : std::string_view("(unnamed)");
    if (text_equals(source, "kind", "manual")) continue;
    bool matched = false;
    for (const PlanAddon& entry : addons) {
      const auto* download = std::get_if<PlanDownload>(&entry);
      // A source that differs from one download doesn't end the search, so a later download with
      // the same id can still match it.
      if (download == nullptr || download->id != name) continue;
      const auto size = json_integer(json_member(source, "size"));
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
