/*
 * Checks the table of assets built into the program: that each entry unpacks to its recorded size
 * and digest, that paths are sorted and unique, and that the page's files are all there. Lookups
 * go through find_asset and unpacking through asset_bytes, which gives no value for an entry that
 * fails its checks. The last test damages copies of a real entry, so the table itself stays as it
 * is.
 */
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hash/sha256.h"

namespace brenmar {
namespace {

TEST(EmbeddedAssets, EveryAssetDecompressesToItsSizeAndDigest) {
  const auto table = embedded_assets();
  // Without this an empty table would pass, since the loop below would check nothing.
  ASSERT_FALSE(table.empty());
  for (const EmbeddedAsset& asset : table) {
    SCOPED_TRACE(std::string(asset.path));
    const auto bytes = asset_bytes(asset);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), asset.size);
    EXPECT_EQ(sha256_hex(std::string_view(*bytes)), asset.sha256_hex);
    EXPECT_FALSE(asset.path.starts_with('/'));
    EXPECT_FALSE(asset.content_type.empty());
  }
}

TEST(EmbeddedAssets, TheTableIsSortedWithoutRepeats) {
  const auto table = embedded_assets();
  // Strict less-than refuses both a wrong order and two equal neighbours. Starting at 1 keeps i -
  // 1 in range.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);
}

// The page as the window loads it: the document and everything it names.
TEST(EmbeddedAssets, ThePageFilesArePresentWithTheirContentTypes) {
  const struct {
    std::string_view path;
    std::string_view content_type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"licences.js", "text/javascript; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"},
      {"texture.png", "image/png"},
      {"fonts/archivo-600.woff2", "font/woff2"},
      {"fonts/archivo-700.woff2", "font/woff2"},
      {"fonts/archivo-800.woff2", "font/woff2"},
      {"fonts/manrope-400.woff2", "font/woff2"},
      {"fonts/manrope-600.woff2", "font/woff2"},
      {"fonts/manrope-700.woff2", "font/woff2"},
      {"fonts/jetbrains-mono-500.woff2", "font/woff2"},
      {"fonts/jetbrains-mono-700.woff2", "font/woff2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const EmbeddedAsset* asset = find_asset(c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, c.content_type);
  }
  // The listed paths are distinct and each was found, so an equal count means the table holds no
  // further asset. A new page file needs a row above.
  EXPECT_EQ(embedded_assets().size(), std::size(cases));

  const auto page = asset_bytes(*find_asset("index.html"));
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("src=\"app.js\""), std::string::npos);
  EXPECT_NE(page->find("href=\"app.css\""), std::string::npos);
}

TEST(EmbeddedAssets, UnknownPathsFindNothing) {
  // Near misses of real paths: a leading slash, a missing letter, a trailing space, a bare folder
  // and another letter case. Lookup is by exact path.
  for (std::string_view path :
       {"", "/index.html", "index.htm", "index.html ", "fonts", "fonts/", "../index.html", "INDEX.HTML", "zzz"}) {
    EXPECT_EQ(find_asset(path), nullptr) << path;
  }
}

// A damaged table entry never yields bytes: flipped data, a wrong size either way, a
// wrong digest, or no data at all.
TEST(EmbeddedAssets, CorruptEntriesYieldNothing) {
  const EmbeddedAsset* page = find_asset("app.css");
  ASSERT_NE(page, nullptr);
  std::vector<std::uint8_t> flipped(page->brotli.begin(), page->brotli.end());
  // XOR with a non-zero value is certain to change the byte, here the one in the middle of the
  // compressed data.
  flipped[flipped.size() / 2] ^= 0x5a;
  std::vector<std::uint8_t> cut(page->brotli.begin(), page->brotli.begin() + page->brotli.size() / 2);
  const std::string other_digest(64, '0');

  // Each copy differs from the good entry in one field, so a refusal can be traced to that field
  // alone.
  EmbeddedAsset bad_data = *page;
  bad_data.brotli = flipped;
  EmbeddedAsset truncated = *page;
  truncated.brotli = cut;
  EmbeddedAsset too_small = *page;
  too_small.size = page->size - 1;
  EmbeddedAsset too_large = *page;
  too_large.size = page->size + 1;
  EmbeddedAsset bad_digest = *page;
  bad_digest.sha256_hex = other_digest;
  EmbeddedAsset empty = *page;
  empty.brotli = {};

  for (const EmbeddedAsset* asset : {&bad_data, &truncated, &too_small, &too_large, &bad_digest, &empty}) {
    EXPECT_FALSE(asset_bytes(*asset).has_value());
  }
}

}  // namespace
}  // namespace brenmar
