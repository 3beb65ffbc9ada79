#include "commands/answer_repeats.h"

#include <utility>

#include "commands/command_outcome.h"

namespace brenmar {

std::optional<RelayedCall> read_relayed_call(std::string_view text) {
  // The next word up to a space, at most `max` bytes; none when there is no space after
  // it or it is empty.
  const auto word = [&text](std::size_t max) -> std::optional<std::string_view> {
    const std::size_t space = text.find(' ');
    if (space == 0 || space == std::string_view::npos || space > max) return std::nullopt;
    const std::string_view out = text.substr(0, space);
    text.remove_prefix(space + 1);
    return out;
  };
  const auto held = word(1);
  if (!held || (*held != "0" && *held != "1")) return std::nullopt;
  const auto document = word(kMaxDocumentToken);
  if (!document) return std::nullopt;
  const auto kind = word(kMaxCallKind);
  if (!kind) return std::nullopt;
  return RelayedCall{RepeatCall{std::string(*kind), std::string(*document), *held == "1"}, std::string(text)};
}

const std::string& AnswerRepeats::text_to_send(const RepeatCall& call, std::string envelope) {
  const auto kept = sent_.find(call.kind);
  if (kept != sent_.end() && call.page_holds && !call.document.empty() && kept->second.document == call.document &&
      kept->second.text == envelope) {
    return mark_;
  }
  if (call.document.empty() || envelope.size() > kMaxRepeatedAnswer || envelope.starts_with(kRefusalEnvelopeStart)) {
    // The page holds this one now, not the one kept before.
    if (kept != sent_.end()) sent_.erase(kept);
    unkept_ = std::move(envelope);
    return unkept_;
  }
  Sent& slot = kept != sent_.end() ? kept->second : sent_[call.kind];
  slot.text = std::move(envelope);
  slot.document = call.document;
  return slot.text;
}

}  // namespace brenmar
