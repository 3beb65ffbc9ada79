// The replies that are plain JSON values rather than records: install_icons (add-on key
// to icon data address), sections_open (section name to whether it is open) and the
// word-or-null of window_asks. Keys and texts are repaired to UTF-8 like every reply.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "json/json_value.h"

namespace brenmar {

// {"<add-on key>": "data:...", ...}, keys in byte order.
JsonValue icons_reply(const std::map<std::string, std::string>& icons);

// {"<section>": true|false, ...}, keys in byte order; false is written too.
JsonValue sections_reply(const std::map<std::string, bool>& sections);

// The word, or null.
JsonValue word_reply(const std::optional<std::string>& word);

}  // namespace brenmar
