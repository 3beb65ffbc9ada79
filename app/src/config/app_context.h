// AppContext: the shell configuration, built once at start-up by generate_app_context.
//
// Everything in it is fixed by the build except the version, parsed from its text at
// every start, and the page description, which start-up passes in: the embedded asset
// table with the SHA-256 of each asset. From it the record keeps, for the shell, the
// digests of the page's script files in the content-security form
// "'sha256-<base64>'", which belong to every page, and the digests of each HTML page's
// own inline scripts (none: the pages have no inline script).
//
// Start-up then checks the identity (check_app_identity), asks updater_configured on
// config.plugins, and keeps the record for the run; nothing in it changes afterwards.
// The command grants are constants of their own (config/command_grants.h).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_identity.h"
#include "config/page_security.h"
#include "config/updater_settings.h"

namespace brenmar {

// What the configuration needs to know of one embedded asset.
struct PageAsset {
  std::string_view path;          // "index.html", "app.js", ...: no leading "/"
  std::string_view content_type;  // "text/javascript", "text/html; charset=utf-8", ...
  std::string_view sha256_hex;    // of the uncompressed bytes
};

struct PageAssets {
  std::vector<PageAsset> assets;
  std::vector<std::string> script_digests;                       // every page's, in table order
  std::map<std::string, std::vector<std::string>> page_digests;  // "/index.html" -> its own

  // The digests a served HTML page may name: its own, then those of every page.
  std::vector<std::string> digests_of(std::string_view page_path) const;
};

struct AppConfig {
  std::string identifier;
  std::optional<std::string> product_name;
  std::optional<std::string> version_text;
  PageSecurity security;
  std::string frontend_folder;
  PluginSettings plugins;
};

struct AppContext {
  AppConfig config;
  PackageIdentity package_identity;
  PageAssets page_assets;
};

// "'sha256-" + base64 of the digest + "'"; none for a text that is not 64 hex digits.
std::optional<std::string> policy_hash_of_hex(std::string_view sha256_hex);

// Builds the record. Fails, with the text of the failing step, when the version text is
// no semantic version or an asset's digest is not 64 lower-case hex digits.
std::expected<AppContext, std::string> generate_app_context(std::span<const PageAsset> page);

// True when the identifier is exactly "com.brenmar.ui" and the product name is present
// and exactly "Brenmar UI".
bool check_app_identity(const AppConfig& config);

}  // namespace brenmar
