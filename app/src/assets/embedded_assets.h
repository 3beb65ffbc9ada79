// The page that the window shows, embedded in the program.
//
// The table is generated at build time from the built page (build/dist): every file
// is kept Brotli-compressed, with its content type, its uncompressed size and the
// SHA-256 of its uncompressed bytes. Paths are relative to the page's root, without
// a leading "/" ("index.html", "app.js", "fonts/manrope-400.woff2"). All of it is
// constant data of the program: the functions below may run on any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmar {

struct EmbeddedAsset {
  std::string_view path;                 // "index.html", "app.js", "fonts/...", no leading "/"
  std::string_view content_type;         // "text/html; charset=utf-8", "text/javascript", ...
  std::span<const std::uint8_t> brotli;  // compressed bytes
  std::uint64_t size;                    // uncompressed size
  std::string_view sha256_hex;           // of the uncompressed bytes, 64 lower-case hex digits
};

// Every asset, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

// The asset at `path`; nullptr when there is none.
const EmbeddedAsset* find_asset(std::string_view path);

// The asset's bytes, decompressed; none when the compressed bytes are corrupt or do
// not give exactly `size` bytes with the recorded digest.
std::optional<std::string> asset_bytes(const EmbeddedAsset& asset);

}  // namespace brenmar
