/*
 * Reads small pieces of parsed JSON for the document readers in two manners. List elements and
 * optional members that do not fit are skipped or left at a default, while a missing or mistyped
 * required member gives a VerifyError naming what was wrong. Views from read_named_texts point
 * into the JSON value, so it has to outlive them.
 */
#include "signed_documents/document_fields.h"

#include <algorithm>

#include "time/time_text.h"

namespace brenmar {

std::string_view channel_name(Channel channel) {
  return channel == Channel::Beta ? "beta" : "stable";
}

std::optional<Channel> channel_from_name(std::string_view name) {
  if (name == "stable") return Channel::Stable;
  if (name == "beta") return Channel::Beta;
  return std::nullopt;
}

std::vector<Channel> read_channel_list(std::span<const JsonValue> values) {
  std::vector<Channel> channels;
  // A list of "beta", 3 and "nightly" gives just Beta: the number has no text and the unknown name
  // has no channel. The result can therefore be empty for a list that has elements.
  for (const JsonValue& value : values) {
    const std::string* text = value.as_string();
    if (text == nullptr) continue;
    if (auto channel = channel_from_name(*text)) channels.push_back(*channel);
  }
  return channels;
}

std::expected<AdminReleaseEntry, VerifyError> read_release_entry(const JsonValue& value) {
  const JsonObject* object = value.as_object();
  // An object without members is refused here as "a release"; one that has members but no whole
  // number is refused below as "number".
  if (object == nullptr || object->empty())
    return std::unexpected(verify_error(VerifyKind::DocumentMalformed, "a release"));
  AdminReleaseEntry entry;
  const auto number = json_integer(json_member(value, "number"));
  if (!number) return std::unexpected(verify_error(VerifyKind::DocumentMalformed, "number"));
  entry.number = *number;
  if (const std::string* published = member_text(value, "publishedAt")) {
    entry.published_at = parse_rfc3339_utc(*published);
  }
  const JsonValue* channels = json_member(value, "channels");
  if (channels == nullptr || !channels->is_array()) {
    return std::unexpected(verify_error(VerifyKind::DocumentMalformed, "channels"));
  }
  entry.channels = read_channel_list(*channels->as_array());
  const JsonValue* stable = json_member(value, "beenOnStable");
  // The pointer tests come first because as_bool gives null for a value of another type; 1 or the
  // text "true" therefore counts as false and does not refuse the entry.
  entry.been_on_stable = stable != nullptr && stable->as_bool() != nullptr && *stable->as_bool();
  return entry;
}

std::expected<std::string, VerifyError> read_dependency_addon(const JsonValue& value) {
  const std::string* addon = member_text(value, "addon");
  if (addon == nullptr) return std::unexpected(verify_error(VerifyKind::ManifestMalformed, "a dependency"));
  return *addon;
}

std::expected<std::vector<std::string_view>, VerifyError> read_named_texts(const JsonValue& value,
                                                                           std::span<const std::string_view> names,
                                                                           std::string_view context) {
  std::vector<std::string_view> texts;
  texts.reserve(names.size());
  for (std::string_view name : names) {
    const std::string* text = member_text(value, name);
    if (text == nullptr) return std::unexpected(verify_error(VerifyKind::DocumentMalformed, context));
    texts.push_back(*text);
  }
  return texts;
}

bool any_nonzero_byte(bool flag, std::span<const std::uint8_t> bytes) {
  // Channel codes 0 and 1 with the flag set give true; codes 0 and 0, an empty list or a cleared
  // flag give false.
  return flag && std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

bool any_nonzero_byte(bool flag, std::span<const Channel> channels) {
  return flag && std::any_of(channels.begin(), channels.end(), [](Channel c) { return c != Channel::Stable; });
}

}  // namespace brenmar
