// The launcher: what `brenmar-ui` is. A start while the program runs only hands over
// to the running instance, so it never loads the window's libraries (GTK, WebKitGTK),
// which take most of a second start's time. Every other start becomes the window
// program, `brenmar-ui-window` beside the launcher, with the same arguments and
// environment, so it behaves exactly as a start of that program.
//
// hand_over() asks the owner of "com.brenmar.ui" on the session bus to activate, the
// call a GtkApplication's second start makes, with DESKTOP_STARTUP_ID as the startup
// id so that the raised window may take the focus. It is true only when the running
// instance answered; without a bus, without an owner or on any failure it is false,
// and the window program's own guard decides (it also settles a race of two first
// starts).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::string_view kWindowProgramName = "brenmar-ui-window";

// True when the running instance took this start.
bool hand_over(const char* startup_id);

// The window program beside this executable (its real path, never PATH or argv[0]).
std::expected<std::filesystem::path, std::string> window_program();

// Replaces this process with `program`, the arguments and environment unchanged.
// Returns only with the reason it could not.
std::string run_window_program(const std::filesystem::path& program, char** argv);

}  // namespace brenmar
