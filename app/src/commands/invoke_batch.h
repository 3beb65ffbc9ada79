// Several calls of the page in one message, so that the calls it makes together cross
// the bridge once each way instead of once per call.
//
// A batch is {"batch": [call, ...]}, each call a message as read_invoke_message reads it
// ({"name", "args"}); its answer is the JSON array of the calls' envelopes, in the
// calls' order. Each call is answered on its own, as if it had come alone: the gate
// and the dispatcher never see the batch.
//
//   read_invoke_batch   the literal text of each call of a batch; none when the message
//                       is a single call (or unreadable: the single road refuses it); a
//                       refusal for a batch that is empty, holds more than
//                       kMaxBatchCalls calls, or is not an array
//   answer_each         answers every call through `one` and hands `done` the array
//                       text once the last one answered, whatever thread it answers on
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_gate.h"
#include "commands/command_outcome.h"

namespace brenmar {

inline constexpr std::size_t kMaxBatchCalls = 16;

std::expected<std::optional<std::vector<std::string>>, Refusal> read_invoke_batch(std::string_view text);

using AnswerOne = std::function<void(std::string call, EnvelopeCompletion done)>;
void answer_each(std::vector<std::string> calls, const AnswerOne& one, EnvelopeCompletion done);

}  // namespace brenmar
