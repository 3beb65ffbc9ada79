// AnswerRepeats: the answer last sent to one page for each kind of call (a command's
// name, or "batch"), so that an answer the page already holds crosses the bridge as
// the short mark kRepeatedAnswer instead of its whole text again. An idle page asks the
// same things every second and the same install view every 4 s; the answers are built
// and judged by the gate and the dispatcher as always, only the repeat is not carried.
//
// The page's side keeps, for each kind, the last answer it received, and says with
// each call whether it holds one and which document it is: a random token its bridge
// makes when the document starts. A kept text belongs to the token it was sent to, and
// only that token gets the mark for it: an answer to a call of a document that has
// since been replaced (a reload, another address) reaches nobody, so the document now
// shown never holds it. Answers of one document arrive in the order they were sent, so
// "the same as the last one sent to it" is the one it holds once the mark arrives.
//
// Not kept, and never a mark, so both sides forget them alike: texts over
// kMaxRepeatedAnswer bytes, refusals ({"reject": ...}, which is all that names the gate
// refuses ever get), and answers to a call that named no document. Not safe to share
// between threads.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::string_view kRepeatedAnswer = "=";
inline constexpr std::size_t kMaxRepeatedAnswer = 1 << 20;

// One call as the page's side of the bridge sent it.
struct RepeatCall {
  std::string kind;         // the command's name, or "batch"
  std::string document;     // the token of the document that sent it; empty: none
  bool page_holds = false;  // whether that document holds an answer of `kind`
};

// The bounds of a document's token and of a kind; anything longer is none of the
// bridge's.
inline constexpr std::size_t kMaxDocumentToken = 64;
inline constexpr std::size_t kMaxCallKind = 64;

// A call as the bridge's script world relays it, one text:
//   "<held> <document> <kind> <call>"
// where held is "1" when the document holds an answer of the kind and "0" when not,
// document and kind are non-empty and hold no space, and call is the call's JSON text
// as the page wrote it. The call text is passed on unread, so that a call crosses as
// text once instead of being read in the page, sent as an object and written again.
struct RelayedCall {
  RepeatCall repeat;
  std::string call;
};

// None when `text` is not of that form (or its token or kind is too long).
std::optional<RelayedCall> read_relayed_call(std::string_view text);

class AnswerRepeats {
 public:
  // What to send for `envelope`: kRepeatedAnswer when the calling document holds an
  // answer of its kind and `envelope` is the last one sent to that document for it;
  // else `envelope`, kept as that document's when it may be kept. The text stays valid
  // until the next call.
  const std::string& text_to_send(const RepeatCall& call, std::string envelope);

 private:
  struct Sent {
    std::string text;
    std::string document;
  };
  std::map<std::string, Sent, std::less<>> sent_;
  std::string unkept_;  // the last text not kept
  const std::string mark_{kRepeatedAnswer};
};

}  // namespace brenmar
