// Command handlers: add-on updater choices: other managers, hand-over and take-over.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome addon_set(const CommandCall& call);              // asynchronous
CommandOutcome addon_take_over(const CommandCall& call);        // asynchronous
CommandOutcome addon_updates_open(const CommandCall& call);     // asynchronous
CommandOutcome addon_updates_state(const CommandCall& call);    // asynchronous
CommandOutcome addon_takeover_plan(const CommandCall& call);    // asynchronous
CommandOutcome addon_updates_choose(const CommandCall& call);   // asynchronous
CommandOutcome addon_updates_dismiss(const CommandCall& call);  // asynchronous

}  // namespace brenmar::commands
