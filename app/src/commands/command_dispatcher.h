// CommandDispatcher: routes one call by its command name.
//
// invoke() runs on the main thread. For a name in the table it takes the call and
// returns true: an inline or synchronous command has answered `done` before invoke
// returns; an asynchronous one is handed to the worker pool, where its arguments are
// read, its handler runs with its own clone of the Core handle, and its outcome goes
// back to `done` through the poster. A known one answers before invoke returns when its
// main-thread answer can, and goes to the pool as an asynchronous one when it cannot
// (its arguments are then read on both threads). For any other name it returns false and leaves
// `done` untouched (the caller answers "Command X not found"). `done` is called exactly
// once on every path of a taken call; a handler that throws answers "internal". Work
// an outcome carries for after its answer goes to the pool once `done` has returned.
//
// Arguments are read where the handler runs, so a large paste is parsed on the pool,
// not on the main thread. Nothing is shared between calls: two calls of one command run
// side by side.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_outcome.h"
#include "commands/command_table.h"
#include "commands/core_handle.h"
#include "commands/main_loop_poster.h"
#include "commands/worker_pool.h"

namespace brenmar {

using CommandCompletion = std::move_only_function<void(CommandOutcome)>;

class CommandDispatcher {
 public:
  // `pool` and `poster` must outlive the dispatcher and every call it took. `table` is
  // the real command table except in tests and benchmarks.
  CommandDispatcher(CoreHandle core, WorkerPool& pool, MainLoopPoster& poster,
                    std::span<const CommandEntry> table = command_table());

  bool invoke(std::string_view name, std::string args_json, CommandCompletion&& done) const;

 private:
  CoreHandle core_;
  WorkerPool& pool_;
  MainLoopPoster& poster_;
  std::span<const CommandEntry> table_;
};

// Parses the arguments and runs `entry`'s handler on the calling thread; every
// exception becomes CommandError::internal().
CommandOutcome run_command(const CommandEntry& entry, const CoreHandle& core, std::string args_json) noexcept;

}  // namespace brenmar
