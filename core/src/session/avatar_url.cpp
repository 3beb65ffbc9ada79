/*
 * Compares an address with two permitted prefixes, then checks what follows the matching one byte
 * by byte. The caller gets a copy of the text, so the result does not depend on how long the views
 * passed in stay valid.
 */
#include "session/avatar_url.h"

namespace brenmar {

namespace {

bool is_path_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

}  // namespace

std::optional<std::string> is_allowed_avatar_url(std::string_view address, std::string_view identity_base,
                                                 std::string_view image_origin) {
  std::size_t prefix = 0;
  if (identity_base.size() >= 8 && identity_base.starts_with("https://") && address.starts_with(identity_base)) {
    prefix = identity_base.size();
  } else if (image_origin.size() >= 8 && image_origin.starts_with("https://") && address.starts_with(image_origin)) {
    prefix = image_origin.size();
  } else {
    return std::nullopt;
  }
  const std::string_view rest = address.substr(prefix);
  // The prefix test alone would also accept a longer host name that merely starts with the base; a
  // slash right here ends it.
  if (rest.size() < 2 || rest.front() != '/') return std::nullopt;
  if (rest.find("..") != std::string_view::npos || rest.find("//") != std::string_view::npos) return std::nullopt;
  for (char c : rest) {
    if (!is_path_character(c)) return std::nullopt;
  }
  if (address.size() > kMaxAvatarBytes) return std::nullopt;
  return std::string(address);
}

}  // namespace brenmar
