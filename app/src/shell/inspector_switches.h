// WebKit serves its remote inspector on loopback whenever WEBKIT_INSPECTOR_SERVER or
// WEBKIT_INSPECTOR_HTTP_SERVER is in the environment, say from a developer's shell
// profile for another WebKitGTK program. The inspector runs script in the page past the
// command gate, and any local process could reach it, or a web page in the player's
// browser (its WebSocket takes any Origin). So both are removed before WebKit starts,
// except for a WebDriver session's start (--automation): WebKitWebDriver reaches the
// program through WEBKIT_INSPECTOR_SERVER.
#pragma once

namespace brenmar {

inline constexpr const char* kInspectorSwitches[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Call before any thread starts and before WebKit is first used: the environment is
// changed in place.
void drop_inspector_switches(bool automation);

}  // namespace brenmar
