// Command handlers: the window: buttons, close and quit, and the questions the page is asked.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome window_asks(const CommandCall& call);          // synchronous
CommandOutcome window_close(const CommandCall& call);         // synchronous
CommandOutcome window_close_choose(const CommandCall& call);  // synchronous
CommandOutcome window_control(const CommandCall& call);       // synchronous
CommandOutcome quit_when_done(const CommandCall& call);       // synchronous
CommandOutcome on_close_set(const CommandCall& call);         // synchronous

}  // namespace brenmar::commands
