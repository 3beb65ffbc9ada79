/*
 * Matches addresses by case-sensitive prefix and cuts asset paths out of them without
 * percent-decoding.
 */
#include "shell/page_origin.h"

namespace brenmar {

bool is_page_origin(std::string_view address) {
  if (!address.starts_with(kPageOrigin)) return false;
  const std::string_view rest = address.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> page_asset_path(std::string_view address) {
  if (!is_page_origin(address)) return std::nullopt;
  std::string_view path = address.substr(kPageOrigin.size());
  if (const auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return std::string("index.html");
  return std::string(path);
}

}  // namespace brenmar
