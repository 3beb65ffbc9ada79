// Command handlers: the install tab: state, whole-pack and per-add-on installs, progress.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

CommandOutcome install_all(const CommandCall& call);           // asynchronous
CommandOutcome install_one(const CommandCall& call);           // asynchronous
CommandOutcome install_state(const CommandCall& call);         // asynchronous
CommandOutcome install_icons(const CommandCall& call);         // asynchronous
CommandOutcome install_resume(const CommandCall& call);        // asynchronous
CommandOutcome install_refresh(const CommandCall& call);       // asynchronous
CommandOutcome install_progress(const CommandCall& call);      // asynchronous
CommandOutcome install_try_again(const CommandCall& call);     // asynchronous
CommandOutcome install_uninstall(const CommandCall& call);     // asynchronous
CommandOutcome install_open_page(const CommandCall& call);     // asynchronous
CommandOutcome install_open_folder(const CommandCall& call);   // asynchronous
CommandOutcome install_use_brenmar(const CommandCall& call);   // asynchronous
CommandOutcome install_select_addon(const CommandCall& call);  // asynchronous

}  // namespace brenmar::commands
