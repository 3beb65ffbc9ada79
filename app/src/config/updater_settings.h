// The plug-in settings of the shell configuration: one entry, "updater".
//
// The updater entry is a JSON object with exactly the members, in this order:
//   "endpoints"             one HTTPS address: the API host + "/v1/app/linux/latest.json"
//   "pubkey"                152 characters: base64 of the minisign public key text
//   "requireSignedVersion"  true
//   "windows"               {"installMode": "passive"}
// Whether the entry exists is whether the updater is configured; the program's own
// code reads only the first endpoint, through first_updater_endpoint.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace brenmar {

// Plug-in name -> its settings; names compare byte for byte.
using PluginSettings = std::map<std::string, JsonValue, std::less<>>;

inline constexpr std::string_view kUpdaterPlugin = "updater";
inline constexpr std::string_view kUpdateEndpointPath = "/v1/app/linux/latest.json";

// The updater object for the given endpoint and key text.
JsonValue updater_settings(std::string_view endpoint, std::string_view pubkey);

// The settings of this build: the updater on the build's API host with the build's key;
// no entry at all in a build without an API host.
PluginSettings built_in_plugin_settings();

// True when `settings` hold an entry named exactly "updater", whatever its value.
bool updater_configured(const PluginSettings& settings);

// The first element of the updater's "endpoints" when the entry is an object whose
// "endpoints" is a non-empty array starting with a string; none otherwise.
std::optional<std::string> first_updater_endpoint(const PluginSettings& settings);

}  // namespace brenmar
