#include "commands/answer_repeats.h"

#include <utility>

namespace brenmar {

const std::string& AnswerRepeats::text_to_send(const std::string& kind, bool page_holds, std::string envelope) {
  const auto kept = sent_.find(kind);
  if (page_holds && kept != sent_.end() && kept->second == envelope) return mark_;
  if (envelope.size() > kMaxRepeatedAnswer) {
    // The page holds this one now, not the one kept before.
    if (kept != sent_.end()) sent_.erase(kept);
    unkept_ = std::move(envelope);
    return unkept_;
  }
  std::string& slot = kept != sent_.end() ? kept->second : sent_[kind];
  slot = std::move(envelope);
  return slot;
}

}  // namespace brenmar
