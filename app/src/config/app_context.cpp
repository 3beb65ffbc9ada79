/*
 * Builds the application's context from fixed constants and the list of page assets, and supplies
 * the hashes for the page's content policy. Every asset's digest must be well formed or generation
 * fails with a message. Script digests are converted to policy form and shared by all pages, while
 * each HTML page gets its own list, initially empty; digests_of later joins the two.
 */
#include "config/app_context.h"

#include <string>
#include <utility>

#include "encoding/base64.h"
#include "hash/sha256.h"

namespace brenmar {
namespace {

bool is_script(std::string_view content_type) {
  // A prefix match, so parameters such as "; charset=utf-8" may follow the type.
  return content_type.starts_with("text/javascript") || content_type.starts_with("application/javascript");
}

bool is_html(std::string_view content_type) {
  return content_type.starts_with("text/html");
}

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The length test also rejects empty text, which passes the loop.
  return text.size() == 64;
}

}  // namespace

std::vector<std::string> PageAssets::digests_of(std::string_view page_path) const {
  std::vector<std::string> out;
  // The page's own digests come first; an unknown path yields the script digests alone.
  if (auto it = page_digests.find(std::string(page_path)); it != page_digests.end()) out = it->second;
  out.insert(out.end(), script_digests.begin(), script_digests.end());
  return out;
}

std::optional<std::string> policy_hash_of_hex(std::string_view sha256_hex) {
  if (!is_lower_hex(sha256_hex)) return std::nullopt;
  std::optional<Sha256Digest> digest = parse_sha256_hex(sha256_hex);
  if (!digest) return std::nullopt;
  // The policy wants base64 of the raw bytes, not of the hex: 64 hex digits become 32 bytes, then
  // 44 base64 characters.
  return "'sha256-" + base64_encode(*digest) + "'";
}

std::expected<AppContext, std::string> generate_app_context(std::span<const PageAsset> page) {
  AppContext context;
  AppConfig& config = context.config;
  config.identifier = std::string(kAppIdentifier);
  config.product_name = std::string(kProductName);
  config.version_text = std::string(kVersionText);
  config.frontend_folder = "dist";
  config.plugins = built_in_plugin_settings();

  auto version = parse_semantic_version(kVersionText);
  if (!version) return std::unexpected("the version text is not a semantic version: " + version.error());
  context.package_identity = PackageIdentity{std::string(kProductName), std::move(*version), "",
                                             std::string(kAppDescription), std::string(kPackageName)};

  PageAssets& assets = context.page_assets;
  assets.assets.assign(page.begin(), page.end());
  for (const PageAsset& asset : page) {
    // Checked for every asset, whatever its type, and before the dereference below, which needs a
    // valid digest.
    if (!is_lower_hex(asset.sha256_hex)) {
      return std::unexpected("the digest of the page asset " + std::string(asset.path) + " is not SHA-256 hex");
    }
    if (is_script(asset.content_type)) assets.script_digests.push_back(*policy_hash_of_hex(asset.sha256_hex));
    if (is_html(asset.content_type)) {
      // The key gains a leading slash, so "index.html" is looked up as "/index.html".
      std::string address = "/";
      address += asset.path;
      assets.page_digests.emplace(std::move(address), std::vector<std::string>{});
    }
  }
  return context;
}

bool check_app_identity(const AppConfig& config) {
  // Compares with literals, not the constants used above, so changing a constant alone makes this
  // check fail.
  return config.identifier == "com.brenmar.ui" && config.product_name && *config.product_name == "Brenmar UI";
}

}  // namespace brenmar
