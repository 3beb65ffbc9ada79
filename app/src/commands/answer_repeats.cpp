#include "commands/answer_repeats.h"

#include <utility>

#include "commands/command_outcome.h"

namespace brenmar {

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
