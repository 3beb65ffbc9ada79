/*
 * Splits a batch message into the source text of its calls and later joins their envelopes into
 * one array. The parsed tree only serves to judge the message's shape; the calls are cut from the
 * original text, so the digits of their numbers stay as sent. Answers may arrive in any order and
 * on several threads, so a shared collector guarded by a mutex keeps them by index until none is
 * missing.
 */
#include "commands/invoke_batch.h"

#include <memory>
#include <mutex>
#include <utility>

#include "commands/json_literals.h"
#include "json/json_reader.h"

namespace brenmar {
namespace {

Refusal unreadable(std::string_view reason) {
  return Refusal{"invalid invoke message: " + std::string(reason)};
}

// Collects the envelopes of one batch; the last call to answer sends the array.
struct BatchAnswers {
  explicit BatchAnswers(std::size_t count, EnvelopeCompletion answer)
      : envelopes(count), missing(count), done(std::move(answer)) {}

  void take(std::size_t index, std::string envelope) {
    std::unique_lock lock(mutex);
    // The index keeps call order. With two calls, if call 1 answers first, slot 1 is filled and
    // missing drops to 1; call 0 then brings it to 0 and sends both, slot 0 first.
    envelopes[index] = std::move(envelope);
    if (--missing != 0) return;
    std::string text = "[";
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
      if (i != 0) text += ',';
      text += envelopes[i];
    }
    text += ']';
    // The completion is moved out and the mutex released first, so the callback never runs under
    // the lock.
    EnvelopeCompletion send = std::move(done);
    lock.unlock();
    send(std::move(text));
  }

  std::mutex mutex;
  std::vector<std::string> envelopes;
  std::size_t missing;
  EnvelopeCompletion done;
};

}  // namespace

std::expected<std::optional<std::vector<std::string>>, Refusal> read_invoke_batch(std::string_view text) {
  auto message = json_parse(text, kMaxInvokeMessageBytes, kMaxArgumentDepth + 2);
  if (!message || !message->is_object()) return std::nullopt;
  const JsonObject& members = *message->as_object();
  if (members.size() != 1 || members.front().key != "batch") return std::nullopt;
  const JsonValue& batch = members.front().value;
  if (!batch.is_array()) return std::unexpected(unreadable("\"batch\" is not an array"));
  const std::size_t count = batch.as_array()->size();
  if (count == 0) return std::unexpected(unreadable("the batch is empty"));
  if (count > kMaxBatchCalls) return std::unexpected(unreadable("the batch holds too many calls"));
  // front() exists because exactly one member was checked above.
  const std::string_view array = json_member_literals(text).front();
  std::vector<std::string> calls;
  calls.reserve(count);
  for (std::string_view call : json_element_literals(array)) calls.emplace_back(call);
  return calls;
}

void answer_each(std::vector<std::string> calls, const AnswerOne& one, EnvelopeCompletion done) {
  // Every callback shares ownership of the collector, which therefore survives this function's
  // return.
  auto answers = std::make_shared<BatchAnswers>(calls.size(), std::move(done));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    one(std::move(calls[i]), [answers, i](std::string envelope) { answers->take(i, std::move(envelope)); });
  }
}

}  // namespace brenmar
