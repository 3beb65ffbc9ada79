// AnswerRepeats: the answer last sent to one page for each kind of call (a command's
// name, or "batch"), so that an answer the page already holds crosses the bridge as
// the short mark kRepeatedAnswer instead of its whole text again. An idle page asks the
// same things every second and the same install view every 4 s; the answers are built
// and judged by the gate and the dispatcher as always, only the repeat is not carried.
//
// The page's side keeps, for each kind, the last answer it received, and says with
// each call whether it holds one. Answers of one page arrive in the order they were
// sent, so "the same as the last one sent" is the one it holds once the mark arrives;
// a reloaded page holds none and is sent every answer whole. Texts over
// kMaxRepeatedAnswer bytes are not kept. Not safe to share between threads.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::string_view kRepeatedAnswer = "=";
inline constexpr std::size_t kMaxRepeatedAnswer = 1 << 20;

class AnswerRepeats {
 public:
  // What to send for `envelope`: kRepeatedAnswer when the page holds an answer of
  // `kind` and `envelope` is the last one sent for it; else `envelope`, kept as that.
  // The text stays valid until the next call.
  const std::string& text_to_send(const std::string& kind, bool page_holds, std::string envelope);

 private:
  std::map<std::string, std::string, std::less<>> sent_;
  std::string unkept_;  // the last text too long to keep
  const std::string mark_{kRepeatedAnswer};
};

}  // namespace brenmar
