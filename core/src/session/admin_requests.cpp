/*
 * Builds the admin requests and reads their answers, each ending in a value or a CommandError. The
 * fetches share one GET routine that checks the status and parses the JSON, while the two
 * publishing calls send a JSON body and turn a refusal's error text into a code. A fetched release
 * is just three texts until its signature is verified, which then yields the pack if the statement
 * has one. The release list, too, is fetched as plain JSON first and converted to entries in a
 * separate step.
 */
#include "session/admin_requests.h"

#include <string>
#include <utility>

#include "errors/error_code.h"
#include "errors/service_error.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/pack_from_json.h"
#include "pack/pack_writer.h"
#include "signed_documents/signed_statement.h"

namespace brenmar {

namespace {

// Matched exactly, byte for byte; a code missing from this list reaches the user as the general
// publish failure.
constexpr std::string_view kRefusalCodes[] = {
    "number_taken",           "earlier_publish_completed", "publish_in_progress", "release_too_large",
    "revisions_out_of_order", "publish_refused",           "not_on_beta_yet",
};

CommandError unexpected_answer() {
  return command_error(ErrorCode::CatalogUnexpected);
}

std::optional<JsonValue> read_json_body(std::string_view body) {
  if (body.size() > kJsonDocumentBytes || !is_valid_utf8(body)) return std::nullopt;
  auto parsed = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth, true);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The family is appended as given, without escaping, so it has to be a plain family key.
std::string family_path(std::string_view head, std::string_view family) {
  std::string path(head);
  path.append(family);
  return path;
}

}  // namespace

std::expected<JsonValue, CommandError> admin_get(SessionStore& store, std::string_view path, std::uint64_t cap) {
  ServiceOutcome outcome = store.service_get(path, cap);
  if (!outcome) return std::unexpected(outcome.error());
  // The body of a refused GET is not looked at, unlike that of a refused publish.
  if (outcome->status != 200) return std::unexpected(command_error(ErrorCode::CatalogUnreachable));
  auto value = read_json_body(outcome->body_text());
  if (!value) return std::unexpected(unexpected_answer());
  return std::move(*value);
}

std::expected<JsonValue, CommandError> fetch_admin_releases(SessionStore& store, std::string_view family) {
  // Nothing beyond valid JSON is checked here; release_list_from_answer looks for the list inside.
  return admin_get(store, family_path("/v1/admin/releases/", family), kReleaseListCap);
}

std::expected<SignedRelease, CommandError> fetch_admin_release(SessionStore& store, std::string_view family,
                                                               std::int64_t number) {
  // Family "retail" and number 12 give "/v1/admin/releases/retail/12".
  std::string path = family_path("/v1/admin/releases/", family);
  path.append("/");
  path.append(std::to_string(number));
  auto value = admin_get(store, path, kReleaseCap);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(unexpected_answer());
  const std::string* manifest = member_text(*value, "manifest");
  const std::string* key_id = member_text(*value, "keyId");
  const std::string* signature = member_text(*value, "signature");
  if (manifest == nullptr || key_id == nullptr || signature == nullptr) return std::unexpected(unexpected_answer());
  // The texts are copied because the pointers lead into the parsed value, which ends with this
  // function.
  return SignedRelease{*manifest, *key_id, *signature};
}

CommandError publish_error_code(std::string_view body) {
  const auto error = service_error_field(body, "error");
  if (error && !error->empty()) {
    for (std::string_view code : kRefusalCodes) {
      if (*error == code) return error_message_for_code(code);
    }
  }
  return command_error(ErrorCode::PublishFailed);
}

std::expected<void, CommandError> publish_to_channel(SessionStore& store, std::string_view family,
                                                     std::int64_t number) {
  std::string path = family_path("/v1/admin/channels/", family);
  path.append("/stable");
  // A decimal integer needs no JSON escaping, so plain joining is enough: 7 gives {"release":7}.
  const std::string body = "{\"release\":" + std::to_string(number) + "}";
  ServiceOutcome outcome = store.service_send_json(RequestKind::PutJson, path, secret_bytes_of(body), kAdminChangeCap);
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->status != 200) return std::unexpected(publish_error_code(outcome->body_text()));
  return {};
}

std::string publish_pack_body(const Pack& pack, std::int64_t number) {
  std::string body = "{\"number\":" + std::to_string(number) + ",\"pack\":";
  // The pack's written JSON goes in as an object, not as a quoted string, so it must not be
  // escaped again.
  body.append(json_write(pack_to_json(pack, true)));
  body.append("}");
  return body;
}

std::expected<std::int64_t, CommandError> publish_pack(SessionStore& store, std::string_view family, const Pack& pack,
                                                       std::int64_t number) {
  std::string path = family_path("/v1/admin/publish/", family);
  path.append("/pack");
  ServiceOutcome outcome = store.service_send_json(RequestKind::PostJson, path,
                                                   secret_bytes_of(publish_pack_body(pack, number)), kAdminChangeCap);
  if (!outcome) return std::unexpected(outcome.error());
  // Success is 201 here, where moving a channel expects 200; a 200 would be treated as a refusal.
  if (outcome->status != 201) return std::unexpected(publish_error_code(outcome->body_text()));
  auto value = read_json_body(outcome->body_text());
  // The service has already answered 201 at this point, so the errors below mean that the number
  // could not be read, not that the publish was refused.
  if (!value || !value->is_object()) return std::unexpected(unexpected_answer());
  const auto given = json_integer(json_member(*value, "number"));
  if (!given) return std::unexpected(unexpected_answer());
  return *given;
}

std::expected<std::optional<Pack>, CommandError> verify_release_signature(const SessionStore& store,
                                                                          const SignedRelease& release) {
  auto statement =
      verify_statement(store.trust_keys(), release.manifest, release.key_id, release.signature, kReleasePurpose);
  // Verification comes first, so no pack is read from a statement that failed it.
  if (!statement) return std::unexpected(error_message_for_code(verify_error_code(statement.error())));
  // A verified statement without a pack is a success with an empty optional, distinct from the
  // error for a pack that does not read.
  if (json_member(statement->value, "pack") == nullptr) return std::optional<Pack>();
  // Takes the whole statement value, not the "pack" member found above.
  auto pack = pack_from_json_value(statement->value);
  if (!pack) return std::unexpected(command_error(ErrorCode::VerificationFailed));
  return std::optional<Pack>(std::move(*pack));
}

std::expected<std::vector<AdminRelease>, CommandError> release_list_from_answer(const JsonValue& value) {
  const JsonValue* releases = json_member(value, "releases");
  if (releases == nullptr || !releases->is_array()) return std::unexpected(unexpected_answer());
  std::vector<AdminRelease> list;
  list.reserve(releases->as_array()->size());
  for (const JsonValue& element : *releases->as_array()) {
    auto entry = read_release_entry(element);
    // One unusable entry discards the entries read so far, so a caller never gets a shortened
    // list; an empty array gives an empty list.
    if (!entry) return std::unexpected(unexpected_answer());
    list.push_back(std::move(*entry));
  }
  return list;
}

}  // namespace brenmar
