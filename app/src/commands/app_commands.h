// Command handlers: application information and outside links.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome app_info(const CommandCall& call);   // inline
CommandOutcome open_link(const CommandCall& call);  // inline

}  // namespace brenmar::commands
