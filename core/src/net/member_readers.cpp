/*
 * Reads typed values out of parsed JSON. The small lookups treat a missing member and one of the
 * wrong type alike, as null or none, and the record readers turn that into a VerifyError or a
 * default. Pointers and views returned here point into the JSON value, which must outlive them;
 * AdminReleaseEntry and the dependency name are returned as values of their own.
 */
#include "net/member_readers.h"

#include <algorithm>
#include <cmath>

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

std::optional<std::int64_t> json_integer(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  const double* number = value->as_number();
  if (number == nullptr) return std::nullopt;
  const double limit = static_cast<double>(kMaxJsonInteger);
  // The negated comparison also refuses NaN, for which every ordering test is false. The range is
  // tested before the cast because converting an out-of-range double is undefined. 3.0 gives 3;
  // 3.5 gives none.
  if (!(std::fabs(*number) <= limit) || std::trunc(*number) != *number) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

const std::string* member_text(const JsonValue& object, std::string_view name) {
  const JsonValue* member = json_member(object, name);
  return member == nullptr ? nullptr : member->as_string();
}

// Values that are no string or no known channel are skipped without an error: ["beta", 7, "other"]
// gives just Beta. Order and duplicates are kept.
std::vector<Channel> read_channel_list(std::span<const JsonValue> values) {
  std::vector<Channel> channels;
  for (const JsonValue& value : values) {
    const std::string* text = value.as_string();
    if (text == nullptr) continue;
    if (auto channel = channel_from_name(*text)) channels.push_back(*channel);
  }
  return channels;
}

// `number` and `channels` are required, and the error text names the one that failed. A missing or
// non-text `publishedAt` leaves the field at its default. An empty object is refused like a value
// that is no object.
std::expected<AdminReleaseEntry, VerifyError> read_release_entry(const JsonValue& value) {
  const JsonObject* object = value.as_object();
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
  // Anything but a JSON true, a missing member included, counts as false.
  entry.been_on_stable = stable != nullptr && stable->as_bool() != nullptr && *stable->as_bool();
  return entry;
}

std::expected<std::string, VerifyError> read_dependency_addon(const JsonValue& value) {
  const std::string* addon = member_text(value, "addon");
  if (addon == nullptr) return std::unexpected(verify_error(VerifyKind::ManifestMalformed, "a dependency"));
  return *addon;
}

// The result is all or nothing, with texts[i] belonging to names[i]. The error carries `context`,
// not the name that was missing.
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

// `position` is both start and result: a hit at index 2 leaves it at 3, so calling again with the
// same variable finds the next one. Null pointers, JSON null, false, 0 and "" count as empty;
// arrays and objects do not, even without elements.
bool first_empty_json_value(std::span<const JsonValue* const> values, std::size_t& position) {
  for (; position < values.size(); ++position) {
    const JsonValue* value = values[position];
    const bool empty = value == nullptr || value->is_null() || (value->as_bool() && !*value->as_bool()) ||
                       (value->as_number() && *value->as_number() == 0.0) ||
                       (value->as_string() && value->as_string()->empty());
    if (empty) {
      ++position;
      return true;
    }
  }
  return false;
}

// With `flag` false the bytes are not looked at; an empty span gives false too.
bool any_nonzero_byte(bool flag, std::span<const std::uint8_t> bytes) {
  return flag && std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

// For channels, Stable takes the place of the zero byte.
bool any_nonzero_byte(bool flag, std::span<const Channel> channels) {
  return flag && std::any_of(channels.begin(), channels.end(), [](Channel c) { return c != Channel::Stable; });
}

// Appends to what `text` already holds, high half of the byte first: 0xA7 gives "a7". A `count`
// beyond the span is cut to its size.
void push_hex_bytes(std::string& text, std::span<const std::uint8_t> bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t n = std::min(count, bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
}

}  // namespace brenmar
