// The gate: one call of the page, from its message to its single answer.
//
// answer_invoke checks the call against the grants, then hands it to the dispatcher,
// and answers `done` exactly once: "Command NAME not allowed by ACL" for a call the
// grants refuse, "Command NAME not found" for a granted name the dispatcher lacks, else
// whatever the command answers. The shell makes its own frame and origin checks first
// and passes their result as the CallSource.
//
// read_invoke_message splits the page's message {"name": "...", "args": {...}} into the
// name and the literal text of the arguments (kept as sent, so integers keep every
// digit). A missing "args" member reads as {}; the message is bounded a little above
// kMaxArgumentBytes. A message that cannot be read gives the refusal text to answer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/command_dispatcher.h"
#include "commands/command_outcome.h"
#include "config/command_grants.h"

namespace brenmar {

inline constexpr std::size_t kMaxInvokeMessageBytes = kMaxArgumentBytes + 64 * 1024;

struct InvokeMessage {
  std::string name;
  std::string args;  // JSON text of the argument object
};

std::expected<InvokeMessage, Refusal> read_invoke_message(std::string_view text);

// "Command " + name + " not found".
std::string not_found_text(std::string_view name);

void answer_invoke(const CommandDispatcher& dispatcher, const CallSource& source, std::string_view name,
                   std::string args_json, CommandCompletion done);

// The whole road of one message, for the WebKit bridge and the test host alike: reads
// the message, answers it through the gate and the dispatcher, and hands `done` the
// envelope text exactly once (an unreadable message gets {"reject": ...}).
using EnvelopeCompletion = std::move_only_function<void(std::string envelope)>;
void answer_invoke_message(const CommandDispatcher& dispatcher, const CallSource& source, std::string_view message,
                           EnvelopeCompletion done);

}  // namespace brenmar
