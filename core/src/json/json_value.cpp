/*
 * Frees nested values without recursion, finds members by key and builds objects whose keys are
 * distinct. The destructor of an array or object calls release_children, which uses has_children
 * to pick what must be moved out first.
 */
#include "json/json_value.h"

#include <algorithm>

namespace brenmar {

bool JsonValue::has_children() const {
  if (const auto* a = as_array()) return !a->empty();
  if (const auto* o = as_object()) return !o->empty();
  return false;
}

void JsonValue::release_children() noexcept {
  std::vector<JsonValue> pending;
  auto take_nested = [&pending](JsonValue& v) {
    if (auto* a = v.as_array()) {
      for (auto& e : *a) {
        if (e.has_children()) pending.push_back(std::move(e));
      }
    } else if (auto* o = v.as_object()) {
      for (auto& m : *o) {
        if (m.value.has_children()) pending.push_back(std::move(m.value));
      }
    }
  };
  take_nested(*this);
  while (!pending.empty()) {
    // Moved out before take_nested, whose push_back may reallocate `pending`. When `v` dies its
    // nested containers have been emptied, so its own destructor goes no deeper.
    JsonValue v = std::move(pending.back());
    pending.pop_back();
    take_nested(v);
  }
}

const JsonValue* json_member(const JsonValue& value, std::string_view key) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return nullptr;
  for (const auto& member : *object) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::optional<JsonValue> json_object(std::vector<JsonMember> members) {
  // The views point into the keys of `members`, which therefore must not be moved until the
  // duplicate check is over. Sorting the views brings equal keys together and leaves the members
  // in order.
  std::vector<std::string_view> keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back(m.key);
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
  return JsonValue(std::move(members));
}

}  // namespace brenmar
