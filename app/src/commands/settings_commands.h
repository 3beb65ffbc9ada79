// Command handlers: the Settings tab: switches and remembered sections.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome beta_set(const CommandCall& call);          // asynchronous
CommandOutcome auto_update_set(const CommandCall& call);   // asynchronous
CommandOutcome sections_open(const CommandCall& call);     // asynchronous
CommandOutcome section_remember(const CommandCall& call);  // asynchronous

}  // namespace brenmar::commands
