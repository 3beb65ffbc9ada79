// Commands through the real dispatcher and command table over a Core. The asynchronous
// route's answer is taken from the queued poster, so each call returns its outcome.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_dispatcher.h"
#include "commands/main_loop_poster.h"
#include "commands/worker_pool.h"

namespace brenmar::testing {

class CommandCaller {
 public:
  void start(CoreHandle core) { dispatcher = std::make_unique<CommandDispatcher>(std::move(core), pool, poster); }

  CommandOutcome call(std::string_view name, std::string args = "{}") {
    std::optional<CommandOutcome> answer;
    EXPECT_TRUE(dispatcher->invoke(name, std::move(args), [&answer](CommandOutcome o) { answer = std::move(o); }))
        << name;
    if (!answer) poster.run_exactly(1);
    EXPECT_TRUE(answer.has_value()) << name;
    return answer ? std::move(*answer) : CommandOutcome(CommandError::internal());
  }

  // The reply's JSON text; the envelope, marked, when the call did not end in a reply.
  std::string reply(std::string_view name, std::string args = "{}") {
    const CommandOutcome outcome = call(name, std::move(args));
    if (outcome.kind() != CommandOutcome::Kind::Reply) return "not a reply: " + envelope_text(outcome);
    return std::string(outcome.reply_json());
  }

  // The error code, or "" when the call did not end in a CommandError.
  std::string error_code(std::string_view name, std::string args = "{}") {
    const CommandOutcome outcome = call(name, std::move(args));
    return outcome.error() != nullptr ? std::string(outcome.error()->code()) : std::string();
  }

  WorkerPool pool;
  QueuedPoster poster;
  std::unique_ptr<CommandDispatcher> dispatcher;
};

}  // namespace brenmar::testing
