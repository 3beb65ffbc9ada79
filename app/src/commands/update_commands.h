// Command handlers: the application's own updates.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome check_for_updates(const CommandCall& call);   // asynchronous
CommandOutcome app_update_restart(const CommandCall& call);  // asynchronous
CommandOutcome app_update_state(const CommandCall& call);    // synchronous

}  // namespace brenmar::commands
