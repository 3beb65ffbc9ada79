// The page's own origin: the secure scheme that serves the embedded assets, and the
// test of an address against it. Everything else is another origin: the web view
// never navigates there and the command bridge never answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::string_view kPageScheme = "brenmar";
inline constexpr std::string_view kPageOrigin = "brenmar://app";
inline constexpr std::string_view kPageStartAddress = "brenmar://app/index.html";
// The pattern of the addresses the page's helper scripts are injected into.
inline constexpr std::string_view kPageAddressPattern = "brenmar://app/*";

// True when `address` is of the page's origin: exactly "brenmar://app" followed by
// nothing, "/", "?" or "#" (so "brenmar://app.evil/" and "brenmar://apple/" are not).
bool is_page_origin(std::string_view address);

// The asset path that an address of the page's origin names, without the leading "/",
// query or fragment: "brenmar://app/fonts/a.woff2?v=1" gives "fonts/a.woff2", and the
// bare origin gives "index.html". None for another origin.
std::optional<std::string> page_asset_path(std::string_view address);

}  // namespace brenmar
