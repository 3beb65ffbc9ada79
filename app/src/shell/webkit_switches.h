// Switches in the environment that would open the program to other processes, dropped
// before WebKit starts, except for a WebDriver session's start (--automation).
//
// WebKit serves its remote inspector on loopback whenever WEBKIT_INSPECTOR_SERVER or
// WEBKIT_INSPECTOR_HTTP_SERVER is in the environment, say from a developer's shell
// profile for another WebKitGTK program. The inspector runs script in the page past the
// command gate, and any local process could reach it, or a web page in the player's
// browser (its WebSocket takes any Origin). WebKitWebDriver reaches the program through
// WEBKIT_INSPECTOR_SERVER.
//
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS turns the web processes' sandbox off: the
// process that decodes what the page loads would then read and write the player's
// home as the player.
#pragma once

namespace brenmar {

inline constexpr const char* kDroppedWebKitSwitches[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER",
                                                         "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"};

// Call before any thread starts and before WebKit is first used: the environment is
// changed in place.
void drop_webkit_switches(bool automation);

}  // namespace brenmar
