/*
 * Finds the direct sub-key under which a longer registry path falls, returning its name as a view
 * into `path`.
 */
#include "platform/registry.h"

#include <unordered_map>

#include "text/text_case.h"

namespace brenmar {

std::optional<ChildOfKey> child_of_key(std::string_view path, std::string_view key) {
  std::string_view rest;
  if (key.empty()) {
    rest = path;
  } else {
    // The separator test keeps the key "A\B" from matching the path "A\BC\D".
    if (path.size() <= key.size() + 1 || path[key.size()] != '\\' || !ascii_iequals(path.substr(0, key.size()), key)) {
      return std::nullopt;
    }
    rest = path.substr(key.size() + 1);
  }
  const auto sep = rest.find('\\');
  const std::string_view name = rest.substr(0, sep);
  if (name.empty()) return std::nullopt;
  return ChildOfKey{name, sep == std::string_view::npos};
}

}  // namespace brenmar
