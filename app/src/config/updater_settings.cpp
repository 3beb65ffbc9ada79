/*
 * Builds the updater's JSON settings from the build constants and reads them back. Both sides meet
 * in the map entry named by kUpdaterPlugin: its presence alone decides updater_configured, while
 * first_updater_endpoint also checks the shape of its value.
 */
#include "config/updater_settings.h"

#include "config/app_build_constants.h"
#include "config/build_constants.h"

namespace brenmar {

JsonValue updater_settings(std::string_view endpoint, std::string_view pubkey) {
  return JsonValue(JsonObject{
      {"endpoints", JsonValue(JsonArray{JsonValue(endpoint)})},
      {"pubkey", JsonValue(pubkey)},
      {"requireSignedVersion", JsonValue(true)},
      {"windows", JsonValue(JsonObject{{"installMode", JsonValue("passive")}})},
  });
}

PluginSettings built_in_plugin_settings() {
  PluginSettings settings;
  if (build::kApiBase.empty()) return settings;
  // Trailing slashes are removed because kUpdateEndpointPath begins with one; a base ending in two
  // would otherwise give three in a row.
  std::string endpoint(build::kApiBase);
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  endpoint += kUpdateEndpointPath;
  settings.emplace(std::string(kUpdaterPlugin), updater_settings(endpoint, build::kUpdaterPubkey));
  return settings;
}

bool updater_configured(const PluginSettings& settings) {
  return settings.find(kUpdaterPlugin) != settings.end();
}

std::optional<std::string> first_updater_endpoint(const PluginSettings& settings) {
  auto it = settings.find(kUpdaterPlugin);
  if (it == settings.end()) return std::nullopt;
  const JsonValue* endpoints = json_member(it->second, "endpoints");
  // front() needs a non-empty array, so any other shape ends here with none.
  if (!endpoints || !endpoints->is_array() || endpoints->as_array()->empty()) return std::nullopt;
  const std::string* first = endpoints->as_array()->front().as_string();
  if (!first) return std::nullopt;
  return *first;
}

}  // namespace brenmar
