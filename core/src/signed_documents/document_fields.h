// Small readers shared by the service documents: release channels, admin release
// entries, dependency lists, named text members and channel tests. Each is pure; a failing reader gives a
// VerifyError and the document reader that called it refuses the whole document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_members.h"
#include "json/json_value.h"
#include "signed_documents/verify_error.h"

namespace brenmar {

// A release channel; the number is its code in channel lists.
enum class Channel : std::uint8_t { Stable = 0, Beta = 1 };

// "stable" or "beta".
std::string_view channel_name(Channel channel);
// The channel of exactly "stable" or "beta"; none for any other text.
std::optional<Channel> channel_from_name(std::string_view name);

// The channels of a list in order: each text "stable" or "beta" is taken (repeats
// kept); every other value is skipped.
std::vector<Channel> read_channel_list(std::span<const JsonValue> values);

// One entry of the service's admin release list.
struct AdminReleaseEntry {
  std::int64_t number = 0;
  std::optional<std::int64_t> published_at;  // ms since 1970 UTC
  std::vector<Channel> channels;
  bool been_on_stable = false;

  friend bool operator==(const AdminReleaseEntry&, const AdminReleaseEntry&) = default;
};

// Reads an entry: an object with at least one member, a whole "number" and an array
// "channels". "publishedAt" that is missing, not a text or not a time gives none;
// "beenOnStable" is true only for the JSON value true.
std::expected<AdminReleaseEntry, VerifyError> read_release_entry(const JsonValue& value);

// The "addon" text of one element of a dependency list; a failure with the detail
// "a dependency" when the element is not an object or its "addon" is not a text.
std::expected<std::string, VerifyError> read_dependency_addon(const JsonValue& value);

// The texts of `value`'s members named `names`, in the order of the names, borrowed
// from `value`. The first name whose member is missing or not a text fails the read
// with `context` as the detail.
std::expected<std::vector<std::string_view>, VerifyError> read_named_texts(const JsonValue& value,
                                                                           std::span<const std::string_view> names,
                                                                           std::string_view context);

// True when `flag` is set and some byte of `bytes` is not 0. With channel codes: whether
// the beta setting is on and the list holds the beta channel.
bool any_nonzero_byte(bool flag, std::span<const std::uint8_t> bytes);
bool any_nonzero_byte(bool flag, std::span<const Channel> channels);

}  // namespace brenmar
