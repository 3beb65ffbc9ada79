// JSON texts put together from raw member and element texts, so that a reader test
// can spoil one member at a time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenmar::testing {

// Member names with their raw JSON texts, in the order they are written.
using RawMembers = std::vector<std::pair<std::string, std::string>>;

// The object of `members`, with the member `field` given the raw text `value`; a member
// whose raw text is empty is left out.
inline std::string object_text(RawMembers members, std::string_view field = {}, const std::string& value = {}) {
  std::string out = "{";
  for (auto& [key, raw] : members) {
    if (key == field) raw = value;
    if (raw.empty()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + raw;
  }
  return out + "}";
}

// The array of raw element texts.
inline std::string array_text(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
  return out + "]";
}

}  // namespace brenmar::testing
