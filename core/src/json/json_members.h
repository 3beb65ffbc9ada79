// Readers of single members and values of a JSON document, shared by every reader of
// a service or settings document. Each is pure and never fails: a value of the wrong
// kind reads as missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace brenmar {

// The largest magnitude a JSON number may have to count as a whole number.
inline constexpr std::int64_t kMaxJsonInteger = 9'007'199'254'740'991;

// The whole number of a JSON number without a fractional part whose magnitude is at
// most kMaxJsonInteger; none for anything else, a missing value (nullptr) included.
std::optional<std::int64_t> json_integer(const JsonValue* value);

// The same of a number as read.
std::optional<std::int64_t> json_integer_of(double number);

// The text of `object`'s member `name`; nullptr when it is missing or not a text, or
// `object` is not an object.
const std::string* member_text(const JsonValue& object, std::string_view name);

// From `position` on, finds the first value that is missing (nullptr) or empty: null,
// false, a number equal to 0, or the empty text (arrays and objects never count).
// True when one is found, with `position` just past it; false with `position` at the
// end otherwise.
bool first_empty_json_value(std::span<const JsonValue* const> values, std::size_t& position);

}  // namespace brenmar
