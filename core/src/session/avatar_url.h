// The avatar addresses the page may show: an address on the service's web site or on
// the outside image host, with a plain path and nothing else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::size_t kMaxAvatarBytes = 512;

// A copy of `address` when it begins with the identity base (only an "https://" base
// of at least 8 bytes counts) or with the image host's origin, and the rest is a path
// of at least 2 bytes that begins with "/", holds neither ".." nor "//" and only
// A-Z a-z 0-9 "-" "." "/" "_" (no query, fragment, escape or colon); the whole address
// is at most 512 bytes. None otherwise.
std::optional<std::string> is_allowed_avatar_url(std::string_view address, std::string_view identity_base,
                                                 std::string_view image_origin);

}  // namespace brenmar
