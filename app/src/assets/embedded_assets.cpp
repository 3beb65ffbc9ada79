#include "assets/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "assets/embedded_assets_table.h"
#include "hash/sha256.h"

namespace brenmar {

std::span<const EmbeddedAsset> embedded_assets() {
  return generated_asset_table();
}

const EmbeddedAsset* find_asset(std::string_view path) {
  const auto table = embedded_assets();
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> asset_bytes(const EmbeddedAsset& asset) {
  // The size comes from the table, so the output buffer is bounded by the program itself.
  std::string out(static_cast<std::size_t>(asset.size), '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) return std::nullopt;
  if (sha256_hex(std::string_view(out)) != asset.sha256_hex) return std::nullopt;
  return out;
}

}  // namespace brenmar
