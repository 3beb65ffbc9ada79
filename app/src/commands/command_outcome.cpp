/*
 * Builds command outcomes, reads them back and wraps them in the envelope. Both other reply
 * factories go through reply_text, and envelope_text then picks the member by kind. Reply text is
 * pasted in as it stands, so it must already be JSON, while refusal text is repaired and escaped
 * here. The two string accessors return views into the outcome, which must outlive them.
 */
#include "commands/command_outcome.h"

#include "json/json_writer.h"
#include "text/utf8.h"

namespace brenmar {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t valid_sequence_length(std::string_view s) {
  // Tries the shortest prefix first, so a hit is exactly one character: for the bytes C3 A9, n = 1
  // fails and n = 2 matches.
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    if (is_valid_utf8(s.substr(0, n))) return n;
  }
  return 0;
}

std::string replace_invalid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = valid_sequence_length(text);
    if (n == 0) {
      append_utf8(out, U'\uFFFD');
      // Dropping a single byte lets decoding pick up again at the next one, and guarantees that
      // the loop ends.
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace

CommandOutcome CommandOutcome::reply_text(std::string json_text) {
  return CommandOutcome(ReplyText{std::move(json_text)});
}

CommandOutcome CommandOutcome::reply(const JsonValue& value) {
  return reply_text(json_write_ordered(value));
}

CommandOutcome null_or_error(const std::expected<void, CommandError>& done) {
  if (!done.has_value()) return done.error();
  return CommandOutcome::reply_null();
}

CommandOutcome CommandOutcome::reply_null() {
  return reply_text("null");
}

std::string_view CommandOutcome::reply_json() const {
  const ReplyText* reply = std::get_if<ReplyText>(&value_);
  return reply ? std::string_view(reply->json) : std::string_view();
}

std::string_view CommandOutcome::refusal_text() const {
  const Refusal* refusal = std::get_if<Refusal>(&value_);
  return refusal ? std::string_view(refusal->text) : std::string_view();
}

std::string envelope_text(const CommandOutcome& outcome) {
  std::string out;
  // Kind is the variant's index, so the enum and the variant must list their alternatives in the
  // same order.
  switch (outcome.kind()) {
    case CommandOutcome::Kind::Reply:
      // The 7 is six characters for {"ok": and one for the closing brace.
      out.reserve(outcome.reply_json().size() + 7);
      out += "{\"ok\":";
      out += outcome.reply_json();
      break;
    case CommandOutcome::Kind::Error:
      out += "{\"error\":";
      out += json_write_ordered(command_error_json(*outcome.error()));
      break;
    case CommandOutcome::Kind::Refusal:
      out += kRefusalEnvelopeStart;
      json_append_string(out, replace_invalid_utf8(outcome.refusal_text()));
      break;
  }
  out += '}';
  return out;
}

}  // namespace brenmar
