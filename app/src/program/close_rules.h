// What closing the window and quitting do.
//
// Closing never destroys the window: it hides it, asks the page, or ends the program.
// Quitting ends the program only when no install holds the install lock; a lock whose
// last holder failed counts as held. A quit that goes ahead keeps the lock held from
// then on, so no install can start while the program ends. The native side reaches
// the page only through the one word left in Core's pending_ask, which the page
// collects with window_asks.
//
// Every function here runs on the main thread except the quit-when-done thread, and
// none takes the install lock by waiting except that thread.
#pragma once

#include <expected>
#include <string_view>

#include "errors/command_error.h"
#include "state/core.h"

namespace brenmar {

enum class CloseAnswer { Ask, Hidden, Busy, Quitting };

// "ask", "hidden", "busy" or "quitting".
std::string_view close_answer_word(CloseAnswer answer);

// Stores `word` ("close", "quit_busy" or "check") in place of any earlier one.
void set_pending_ask(Core& core, std::string_view word);

// The window_close rule: the close setting decides. No app-data folder, no setting or
// an unreadable file: Ask. "keep": the window hides, Hidden. "quit": Busy while an
// install holds the lock, else the exit is requested, Quitting.
CloseAnswer window_close_rule(Core& core);

// A close request of the window: the rule, with Busy left as "quit_busy" and Ask as
// "close" for the page.
void on_close_requested(Core& core);

// The user's answer to the close question. `choice` is exactly "keep" or "quit"
// (else invalid_request, nothing done); with `remember` it is stored first (a failed
// save is internal, and the choice is not carried out). With no app-data folder there
// is nowhere to remember it: the choice is carried out for this run.
std::expected<CloseAnswer, CommandError> window_close_choose(Core& core, std::string_view choice, bool remember);

// Stores the close setting only.
std::expected<void, CommandError> on_close_set(Core& core, std::string_view choice);

// Hides the window and starts the thread that waits for the install lock and then
// ends the program, also when the lock's last holder failed. Internal when that
// thread cannot be started (the window is shown again). Once started, the quit is
// asked (Core::quit): a run still waiting for another program's game-folder lock ends
// then, having written nothing.
std::expected<void, CommandError> quit_when_done(const CoreHandle& core);

// A signal to end the program (a logout, a shutdown, kill): the quit, at once when no
// install runs; while one runs, or after one failed, the program ends once the install
// lock is free, as quit_when_done, so no install is cut in the middle of a write.
void quit_on_signal(const CoreHandle& core);

// The tray menu: "open" shows the window; "check" shows it and leaves "check"; "quit"
// ends the program when no install runs, else shows the window and leaves
// "quit_busy". Other ids do nothing.
void on_tray_menu(Core& core, std::string_view id);

}  // namespace brenmar
