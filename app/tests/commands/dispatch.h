// Calls commands over a real Core through the dispatcher, as the page does: each call
// answers its envelope text; an asynchronous one is run to its end first.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_dispatcher.h"

namespace brenmar::testing {

class Dispatch {
 public:
  explicit Dispatch(CoreHandle core) : dispatcher_(std::move(core), pool_, poster_) {}

  std::string operator()(std::string_view name, std::string args = "{}") {
    std::optional<std::string> envelope;
    EXPECT_TRUE(dispatcher_.invoke(name, std::move(args), [&envelope](CommandOutcome outcome) {
      envelope = envelope_text(outcome);
    })) << name;
    if (!envelope) poster_.run_exactly(1);
    return envelope.value_or("<no answer>");
  }

 private:
  QueuedPoster poster_;  // outlives the pool, whose threads post into it
  WorkerPool pool_;
  CommandDispatcher dispatcher_;
};

// The envelope of a CommandError with the table's message for `code`.
inline std::string error_envelope(const CommandError& error) {
  return envelope_text(CommandOutcome(error));
}

}  // namespace brenmar::testing
