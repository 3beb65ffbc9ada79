/*
 * Table-driven checks of two functions that must agree on which addresses are the app's: one
 * answers yes or no, the other turns an accepted address into an asset path.
 */
#include "shell/page_origin.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

TEST(PageOrigin, AdmitsOnlyTheAppsOwnOrigin) {
  const struct {
    const char* address;
    bool own;
  } cases[] = {
      {"brenmar://app/index.html", true},
      {"brenmar://app", true},
      {"brenmar://app/", true},
      {"brenmar://app?x", true},
      {"brenmar://app#top", true},
      {"brenmar://app.evil/index.html", false},
      {"brenmar://apple/index.html", false},
      {"brenmar://app:80/index.html", false},
      {"brenmar://user@app/index.html", false},
      {"http://app/index.html", false},
      {"https://brenmar.example/", false},
      {"about:blank", false},
      {"", false},
  };
  // EXPECT_EQ lets later rows run after a mismatch, and the streamed address tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(is_page_origin(c.address), c.own) << c.address;
}

// Query and fragment are cut off, an empty path becomes index.html, and a foreign origin yields
// nullopt.
TEST(PageOrigin, NamesTheAssetPath) {
  const struct {
    const char* address;
    std::optional<std::string> path;
  } cases[] = {
      {"brenmar://app/index.html", "index.html"},
      {"brenmar://app/", "index.html"},
      {"brenmar://app", "index.html"},
      {"brenmar://app/fonts/inter.woff2?v=2", "fonts/inter.woff2"},
      {"brenmar://app/app.js#x", "app.js"},
      {"brenmar://app/../secret", "../secret"},  // no such asset: answered 404
      {"brenmar://apple/app.js", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_asset_path(c.address), c.path) << c.address;
}

}  // namespace
}  // namespace brenmar
