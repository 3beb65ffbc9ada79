// What the shell serves under the page's scheme: an asset's media type and bytes by
// its path in the asset table ("index.html", "app.js", "fonts/...").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

struct ServedAsset {
  std::string content_type;
  std::string bytes;
};

// None for a path the table does not hold (or an entry that cannot be read).
using ServedAssetLookup = std::function<std::optional<ServedAsset>(std::string_view path)>;

}  // namespace brenmar
