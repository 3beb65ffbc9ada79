// Command handlers: the account area: sign-in, sign-out and the session state.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome session_state(const CommandCall& call);         // inline
CommandOutcome sign_in_cancel(const CommandCall& call);        // inline
CommandOutcome sign_in_open_browser(const CommandCall& call);  // inline
CommandOutcome sign_out(const CommandCall& call);              // synchronous
CommandOutcome sign_in_start(const CommandCall& call);         // asynchronous

}  // namespace brenmar::commands
