// CommandOutcome: how one command call ends, and the envelope that carries it to the page.
//
// Every call ends in exactly one of three shapes:
//   - a reply: the JSON text of the command's reply record ("null" for a command without
//     a reply value), written by the views' ordered writer;
//   - a CommandError, sent as {"code": ..., "message": ...};
//   - a refusal: a plain text of the frame itself ("invalid args ...", "Command X not
//     found", "Command X not allowed by ACL").
// An outcome may carry work to run once it was handed to the call's completion (the
// answer is on its way to the page); the dispatcher runs it on the worker pool.
// envelope_text gives the one JSON object with exactly one member that crosses to the
// page, in the program and in the test host alike:
//   {"ok": <reply>}  |  {"error": {"code": "...", "message": "..."}}  |  {"reject": "..."}
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "errors/command_error.h"
#include "json/json_value.h"

namespace brenmar {

// How the envelope of a refusal begins.
inline constexpr std::string_view kRefusalEnvelopeStart = "{\"reject\":";

// A plain-text refusal of the frame (not a CommandError).
struct Refusal {
  std::string text;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

class CommandOutcome {
 public:
  enum class Kind { Reply, Error, Refusal };

  // `json_text` must be one JSON value (the reply serializers guarantee it).
  static CommandOutcome reply_text(std::string json_text);
  // The reply written with the ordered writer (members in declaration order).
  static CommandOutcome reply(const JsonValue& value);
  // The reply of a command without a reply value: the JSON text null.
  static CommandOutcome reply_null();

  CommandOutcome(CommandError error) : value_(error) {}
  CommandOutcome(Refusal refusal) : value_(std::move(refusal)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // The reply text; empty unless kind() is Reply.
  std::string_view reply_json() const;
  // The error; none unless kind() is Error.
  const CommandError* error() const { return std::get_if<CommandError>(&value_); }
  // The refusal text; empty unless kind() is Refusal.
  std::string_view refusal_text() const;

  // Work for after the answer is handed over; the outcomes compare without it.
  void run_after_answer(std::function<void()> work) { after_answer_ = std::move(work); }
  std::function<void()> take_after_answer() { return std::exchange(after_answer_, nullptr); }

  friend bool operator==(const CommandOutcome& a, const CommandOutcome& b) { return a.value_ == b.value_; }

 private:
  struct ReplyText {
    std::string json;
    friend bool operator==(const ReplyText&, const ReplyText&) = default;
  };
  explicit CommandOutcome(ReplyText reply) : value_(std::move(reply)) {}

  std::variant<ReplyText, CommandError, Refusal> value_;
  std::function<void()> after_answer_;
};

// The reply null when `done` succeeded, else its error: the outcome of a command
// without a reply value.
CommandOutcome null_or_error(const std::expected<void, CommandError>& done);

// The envelope for the page. A refusal text that is not valid UTF-8 (a name as sent can
// be anything) has each bad byte replaced by U+FFFD, so the envelope is always JSON.
std::string envelope_text(const CommandOutcome& outcome);

}  // namespace brenmar
