// Command handlers: the Creator tab: capture, saved pack, profiles, publishing and links.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome creator_link(const CommandCall& call);            // asynchronous
CommandOutcome creator_state(const CommandCall& call);           // asynchronous
CommandOutcome creator_local(const CommandCall& call);           // asynchronous
CommandOutcome creator_publish(const CommandCall& call);         // asynchronous
CommandOutcome creator_conflict(const CommandCall& call);        // asynchronous
CommandOutcome creator_save_pack(const CommandCall& call);       // asynchronous
CommandOutcome creator_interface(const CommandCall& call);       // asynchronous
CommandOutcome creator_make_stable(const CommandCall& call);     // asynchronous
CommandOutcome creator_profile_paste(const CommandCall& call);   // asynchronous
CommandOutcome creator_profile_remove(const CommandCall& call);  // asynchronous

}  // namespace brenmar::commands
