/*
 * Turns loosely typed JSON values into whole numbers and texts, and scans a list of values for the
 * next empty one.
 */
#include "json/json_members.h"

#include <cmath>

namespace brenmar {

std::optional<std::int64_t> json_integer(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  const double* number = value->as_number();
  if (number == nullptr) return std::nullopt;
  return json_integer_of(*number);
}

std::optional<std::int64_t> json_integer_of(double number) {
  const double limit = static_cast<double>(kMaxJsonInteger);
  // Written as a negated <= so that NaN, which fails the comparison, is refused too; it also keeps
  // the cast below in range.
  if (!(std::fabs(number) <= limit)) return std::nullopt;
  // Within the limit the conversion keeps the whole part: equal only without a fraction.
  const auto whole = static_cast<std::int64_t>(number);
  if (static_cast<double>(whole) != number) return std::nullopt;
  return whole;
}

const std::string* member_text(const JsonValue& object, std::string_view name) {
  const JsonValue* member = json_member(object, name);
  return member == nullptr ? nullptr : member->as_string();
}

bool first_empty_json_value(std::span<const JsonValue* const> values, std::size_t& position) {
  for (; position < values.size(); ++position) {
    const JsonValue* value = values[position];
    const bool empty = value == nullptr || value->is_null() || (value->as_bool() && !*value->as_bool()) ||
                       (value->as_number() && *value->as_number() == 0.0) ||
                       (value->as_string() && value->as_string()->empty());
    if (empty) {
      // Stepping past the hit lets the next call resume after it: over {1, null, ""} the position
      // goes from 0 to 2, then to 3.
      ++position;
      return true;
    }
  }
  return false;
}

}  // namespace brenmar
