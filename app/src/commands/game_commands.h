// Command handlers: the games bar: the game list, selection, scans and game folders.
//
// Each handler has the shape of command_handler.h; the comment names its route.
#pragma once

#include "commands/command_handler.h"

namespace brenmar::commands {

// Known: the main thread answers from the selection once it is chosen; the first use,
// which may detect the games on disk, runs on the pool.
CommandOutcome game_list(const CommandCall& call);
std::optional<CommandOutcome> game_list_known(const CommandCall& call);
CommandOutcome game_scan(const CommandCall& call);           // asynchronous
CommandOutcome game_show(const CommandCall& call);           // asynchronous
CommandOutcome games_seen(const CommandCall& call);          // asynchronous
CommandOutcome game_offer(const CommandCall& call);          // asynchronous
CommandOutcome game_select(const CommandCall& call);         // asynchronous
CommandOutcome games_state(const CommandCall& call);         // asynchronous
CommandOutcome game_remove(const CommandCall& call);         // asynchronous
CommandOutcome game_use_folder(const CommandCall& call);     // asynchronous
CommandOutcome game_choose_folder(const CommandCall& call);  // asynchronous

}  // namespace brenmar::commands
