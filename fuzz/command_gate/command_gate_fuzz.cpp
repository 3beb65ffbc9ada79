// Any message the page can send, through the gate and the dispatcher: the call is
// answered exactly once, the answer is one of the three envelope shapes, and nothing
// crashes. The dispatcher routes the 60 real names by their real routes; each handler
// reads the fuzzed arguments by every kind, as the command handlers do.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_gate.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

using namespace brenmar;

constexpr std::string_view kKeys[] = {"k", "flavor", "rescan", "id", "text", "resolution", "who", "addon"};

CommandOutcome read_every_kind(const CommandCall& call) {
  std::string reply = "[";
  for (std::string_view key : kKeys) {
    auto a = text_arg(call.args, call.name, key);
    auto b = optional_text_arg(call.args, call.name, key);
    auto c = bool_arg(call.args, call.name, key);
    auto d = u64_arg(call.args, call.name, key);
    auto e = i64_arg(call.args, call.name, key);
    // Exactly one of text and optional text refuses a present non-text, non-null value.
    if (a && !b) std::abort();
    if (a) json_append_string(reply, *a);
    if (!a) json_append_string(reply, a.error().text);
    reply += ',';
    reply += (c ? "1" : "0");
    reply += ',';
    reply += (d ? std::to_string(*d) : "0");
    reply += ',';
    reply += (e ? std::to_string(*e) : "0");
    reply += ',';
  }
  reply += "null]";
  if (call.name.size() == 9) return CommandError::internal();
  if (call.name.size() == 10) return Refusal{"refused"};
  return CommandOutcome::reply_text(std::move(reply));
}

struct Harness {
  Harness() {
    for (const CommandEntry& entry : command_table()) table.push_back({entry.name, entry.route, read_every_kind});
  }
  std::vector<CommandEntry> table;
  WorkerPool pool;
  QueuedPoster poster;
  CommandDispatcher dispatcher{nullptr, pool, poster, table};
};

void check_envelope(const CommandOutcome& outcome) {
  std::string text = envelope_text(outcome);
  auto parsed = json_parse(text, kMaxInvokeMessageBytes * 2, kMaxArgumentDepth + 2);
  if (!parsed || !parsed->is_object() || parsed->as_object()->size() != 1) std::abort();
  const JsonMember& member = parsed->as_object()->front();
  if (member.key == "ok") return;
  if (member.key == "reject") {
    if (!member.value.is_string()) std::abort();
    return;
  }
  if (member.key != "error") std::abort();
  const JsonObject* error = member.value.as_object();
  if (!error || error->size() != 2 || (*error)[0].key != "code" || (*error)[1].key != "message") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int answers = 0;
  std::optional<CommandOutcome> answer;
  auto done = [&](CommandOutcome outcome) {
    ++answers;
    answer = std::move(outcome);
  };
  auto message = read_invoke_message(input);
  if (!message) {
    done(std::move(message.error()));
  } else {
    answer_invoke(harness->dispatcher, CallSource{}, message->name, std::move(message->args), done);
    if (answers == 0) harness->poster.run_exactly(1);
  }
  if (answers != 1 || !answer) std::abort();
  if (harness->poster.run_pending() != 0) std::abort();
  check_envelope(*answer);
  return 0;
}
