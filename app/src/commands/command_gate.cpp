#include "commands/command_gate.h"

#include <utility>

#include "commands/json_literals.h"
#include "json/json_reader.h"

namespace brenmar {
namespace {

Refusal unreadable(std::string_view reason) {
  return Refusal{"invalid invoke message: " + std::string(reason)};
}

// The literal of the member "args" of a message that json_parse accepted.
std::string_view args_literal(std::string_view text, const JsonValue& message) {
  const JsonObject& members = *message.as_object();
  std::vector<std::string_view> literals = json_member_literals(text);
  for (std::size_t i = 0; i < members.size() && i < literals.size(); ++i) {
    if (members[i].key == "args") return literals[i];
  }
  return {};
}

}  // namespace

std::expected<InvokeMessage, Refusal> read_invoke_message(std::string_view text) {
  auto message = json_parse(text, kMaxInvokeMessageBytes, kMaxArgumentDepth + 1);
  if (!message) return std::unexpected(unreadable(message.error().text()));
  if (!message->is_object()) return std::unexpected(unreadable("not an object"));
  const JsonValue* name = json_member(*message, "name");
  if (!name || !name->is_string()) return std::unexpected(unreadable("\"name\" is not a string"));
  InvokeMessage out;
  out.name = *name->as_string();
  const JsonValue* args = json_member(*message, "args");
  if (args && !args->is_null()) out.args = std::string(args_literal(text, *message));
  return out;
}

std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

void answer_invoke(const CommandDispatcher& dispatcher, const CallSource& source, std::string_view name,
                   std::string args_json, CommandCompletion done) {
  if (!admit_command(name, source)) {
    done(Refusal{not_allowed_text(name)});
    return;
  }
  if (!dispatcher.invoke(name, std::move(args_json), std::move(done))) done(Refusal{not_found_text(name)});
}

void answer_invoke_message(const CommandDispatcher& dispatcher, const CallSource& source, std::string_view message,
                           EnvelopeCompletion done) {
  auto read = read_invoke_message(message);
  if (!read) {
    done(envelope_text(std::move(read.error())));
    return;
  }
  answer_invoke(dispatcher, source, read->name, std::move(read->args),
                [done = std::move(done)](CommandOutcome outcome) mutable { done(envelope_text(outcome)); });
}

}  // namespace brenmar
