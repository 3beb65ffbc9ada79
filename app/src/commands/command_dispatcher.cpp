#include "commands/command_dispatcher.h"

#include <functional>
#include <optional>
#include <utility>

namespace brenmar {

CommandOutcome run_command(const CommandEntry& entry, const CoreHandle& core, std::string args_json) noexcept {
  try {
    auto args = parse_command_args(entry.name, std::move(args_json));
    if (!args) return std::move(args.error());
    return entry.handler(CommandCall{entry.name, core, *args});
  } catch (...) {
    return CommandError::internal();
  }
}

std::optional<CommandOutcome> run_known(const CommandEntry& entry, const CoreHandle& core,
                                        const std::string& args_json) noexcept {
  try {
    auto args = parse_command_args(entry.name, args_json);
    if (!args) return std::move(args.error());
    return entry.known(CommandCall{entry.name, core, *args});
  } catch (...) {
    return CommandError::internal();
  }
}

CommandDispatcher::CommandDispatcher(CoreHandle core, WorkerPool& pool, MainLoopPoster& poster,
                                     std::span<const CommandEntry> table)
    : core_(std::move(core)), pool_(pool), poster_(poster), table_(table) {}

bool CommandDispatcher::invoke(std::string_view name, std::string args_json, CommandCompletion&& done) const {
  const CommandEntry* entry = find_command(table_, name);
  if (!entry) return false;
  std::optional<CommandOutcome> answered;
  if (entry->route == CommandRoute::Inline || entry->route == CommandRoute::Sync) {
    answered = run_command(*entry, core_, std::move(args_json));
  } else if (entry->route == CommandRoute::Known && entry->known != nullptr) {
    answered = run_known(*entry, core_, args_json);
  }
  if (answered.has_value()) {
    CommandOutcome outcome = std::move(*answered);
    std::function<void()> after = outcome.take_after_answer();
    done(std::move(outcome));
    if (after) (void)pool_.submit(std::move(after));
    return true;
  }
  // The work owns its clone of the handle and the call; the completion travels with it.
  struct Job {
    const CommandEntry* entry;
    CoreHandle core;
    std::string args;
    CommandCompletion done;
    MainLoopPoster* poster;
    WorkerPool* pool;
  };
  auto job = std::make_shared<Job>(Job{entry, core_, std::move(args_json), std::move(done), &poster_, &pool_});
  WorkerPool::Work work = [job]() mutable {
    CommandOutcome outcome = run_command(*job->entry, job->core, std::move(job->args));
    job->core.reset();
    // What comes after the answer waits until it is handed over; a pool that cannot
    // take it drops it, which only leaves that work undone.
    job->poster->post([done = std::move(job->done), outcome = std::move(outcome), pool = job->pool]() mutable {
      std::function<void()> after = outcome.take_after_answer();
      done(std::move(outcome));
      if (after) (void)pool->submit(std::move(after));
    });
  };
  if (!pool_.submit(std::move(work))) {
    // No thread could be started: the call is still answered, once.
    job->done(CommandError::internal());
  }
  return true;
}

}  // namespace brenmar
