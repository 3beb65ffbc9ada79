// Command handlers: the account area: sign-in, sign-out and the session state.
//
// Each handler has the shape of command_handler.h; the comment names its route.
// sign_in_start leaves a sign-in wait thread behind, which serves the browser's
// redirect and shows the window once the user is signed in; sign_out leaves a thread
// that revokes the token. Neither thread is joined; each holds its own clone of the
// Core handle. The *_with forms take the thread starter, so that a refused thread can
// be played.
#pragma once

#include "commands/command_handler.h"
#include "program/detached_thread.h"

namespace brenmar::commands {

CommandOutcome session_state(const CommandCall& call);         // inline
CommandOutcome sign_in_cancel(const CommandCall& call);        // inline
CommandOutcome sign_in_open_browser(const CommandCall& call);  // inline
CommandOutcome sign_out(const CommandCall& call);              // synchronous
CommandOutcome sign_in_start(const CommandCall& call);         // asynchronous

// A wait thread that cannot start cancels the sign-in (its listener closes) and the
// command answers internal.
CommandOutcome sign_in_start_with(const CommandCall& call, const ThreadStarter& start);
// A revocation thread that cannot start leaves the notice "disconnect_unconfirmed"
// (unless the session has moved on); the command answers as usual.
CommandOutcome sign_out_with(const CommandCall& call, const ThreadStarter& start);

}  // namespace brenmar::commands
