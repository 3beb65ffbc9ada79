/*
 * Builds JSON values from maps and from an optional word. Both map replies go through object_of,
 * which repairs the keys and leaves the conversion of each value to the function its caller passes
 * in.
 */
#include "views/plain_replies.h"

#include <set>

#include "text/utf8.h"
#include "views/reply_json.h"

namespace brenmar {

namespace {

// Keys repaired to UTF-8; two keys that repair to the same text keep the first.
template <class Value, class Make>
JsonValue object_of(const std::map<std::string, Value>& entries, Make make) {
  JsonObject out;
  out.reserve(entries.size());
  std::set<std::string> seen;
  for (const auto& [key, value] : entries) {
    std::string k = to_valid_utf8(key);
    // insert copies k, so k can still be moved into the member afterwards. For a repeated key it
    // reports false and make is not called.
    if (seen.insert(k).second) out.push_back({std::move(k), make(value)});
  }
  return JsonValue(std::move(out));
}

}  // namespace

JsonValue icons_reply(const std::map<std::string, std::string>& icons) {
  return object_of(icons, [](const std::string& v) { return reply_text(v); });
}

JsonValue sections_reply(const std::map<std::string, bool>& sections) {
  return object_of(sections, [](bool v) { return JsonValue(v); });
}

JsonValue word_reply(const std::optional<std::string>& word) {
  return reply_text(word);
}

}  // namespace brenmar
