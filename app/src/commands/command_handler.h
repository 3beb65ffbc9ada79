// The one shape of every command handler.
//
// A handler takes the call and returns its outcome; the dispatcher runs it on the main
// thread (inline and synchronous routes) or on the worker pool (asynchronous route) and
// turns an exception thrown by it into CommandError::internal(). Every handler follows
// the same steps, so a refused call starts no work:
//
//   CommandOutcome game_select(const CommandCall& call) {
//     auto flavor = text_arg(call.args, call.name, "flavor");    // 1. extract, in the
//     if (!flavor) return flavor.error();                        //    listed order
//     const GameFlavor* chosen = find_flavor(*flavor);           // 2. closed sets
//     if (!chosen) return CommandError::invalid_request();
//     auto result = select_game(call.core, *chosen);             // 3. the work
//     if (!result) return result.error();
//     return CommandOutcome::reply_text(write_game_list(*result));  // 4. the reply
//   }
//
// On the asynchronous route `core` is the work's own clone of the shared handle, held
// until the handler returns; the handler may block (files, network, the install lock).
// On the other two it is the dispatcher's handle and the handler must not block.
// The known route has both: a main-thread answer for when it is at hand, the handler
// for when it is not.
#pragma once

#include <optional>
#include <string_view>

#include "commands/command_args.h"
#include "commands/command_outcome.h"
#include "commands/core_handle.h"

namespace brenmar {

struct CommandCall {
  std::string_view name;  // the command's own name, as the table holds it
  const CoreHandle& core;
  const CommandArgs& args;
};

using CommandHandler = CommandOutcome (*)(const CommandCall& call);

// The main-thread answer of a command on the known route: none when what it reads is
// not known yet or another thread holds it (the handler then runs on the pool). It must
// not block.
using KnownHandler = std::optional<CommandOutcome> (*)(const CommandCall& call);

}  // namespace brenmar
