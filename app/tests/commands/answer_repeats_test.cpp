/*
 * Checks how a repeated answer is replaced by a short mark, and how the relayed form of a call is
 * read. The table test plays a list of calls through one AnswerRepeats and compares what would
 * cross to the page at each step. A mark is expected only when the page says it holds an answer
 * and the last one kept for that kind went to the same document with the same text. The second
 * test covers read_relayed_call, which yields the RepeatCall that such a decision needs, together
 * with the call itself.
 */
#include "commands/answer_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenmar {
namespace {

// One call and its answer. Member order matters, as the table fills these by position.
struct Step {
  std::string kind;
  std::string document;  // the calling document's token
  bool page_holds;
  std::string envelope;
  std::string sent;  // what crosses: the envelope or the mark
};

struct RepeatCase {
  std::string name;
  std::vector<Step> steps;
};

class AnswerRepeatsTable : public ::testing::TestWithParam<RepeatCase> {};

// One AnswerRepeats serves all steps of a case, so each step depends on what the earlier ones left
// behind. Reordering steps changes what a case proves.
TEST_P(AnswerRepeatsTable, SendsWhatThePageDoesNotHold) {
  AnswerRepeats repeats;
  for (const Step& s : GetParam().steps) {
    // A mismatch does not stop the loop, so later steps may fail only because an earlier one did;
    // read the first failure first.
    EXPECT_EQ(repeats.text_to_send(RepeatCall{s.kind, s.document, s.page_holds}, s.envelope), s.sent)
        << s.kind << " " << s.document << " " << s.envelope;
  }
}

// One character over the longest answer that is kept, so it has to cross whole every time.
const std::string kBig(kMaxRepeatedAnswer + 1, 'x');
const std::string kMark(kRepeatedAnswer);
// A refusal carries a "reject" member, unlike the two below, which are "error" answers and are
// kept like any other.
const std::string kRefused = "{\"reject\":\"Command no_such_command not allowed by ACL\"}";
const std::string kCancelled = "{\"error\":{\"code\":\"cancelled\",\"message\":\"No folder was chosen.\"}}";
const std::string kNotAGame = "{\"error\":{\"code\":\"wow_folder_invalid\",\"message\":\"Not a game.\"}}";

// Rows read kind, document, page_holds, answer, expected text. In the changed-answer case {"ok":1}
// is kept, {"ok":2} replaces it, so {"ok":1} crosses whole again and only its next repeat becomes
// the mark: one answer is remembered, not a history. The case names also become the test names
// through the lambda at the end, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerRepeatsTable,
    ::testing::Values(RepeatCase{"the_same_answer_again_is_the_mark",
                                 {{"install_state", "a", false, "{\"ok\":1}", "{\"ok\":1}"},
                                  {"install_state", "a", true, "{\"ok\":1}", kMark},
                                  {"install_state", "a", true, "{\"ok\":1}", kMark}}},
                      RepeatCase{"a_changed_answer_crosses_whole_and_is_then_the_one_held",
                                 {{"install_state", "a", false, "{\"ok\":1}", "{\"ok\":1}"},
                                  {"install_state", "a", true, "{\"ok\":2}", "{\"ok\":2}"},
                                  {"install_state", "a", true, "{\"ok\":1}", "{\"ok\":1}"},
                                  {"install_state", "a", true, "{\"ok\":1}", kMark}}},
                      RepeatCase{"a_page_that_holds_nothing_gets_it_whole",
                                 {{"session_state", "a", false, "{\"ok\":1}", "{\"ok\":1}"},
                                  {"session_state", "a", false, "{\"ok\":1}", "{\"ok\":1}"}}},
                      RepeatCase{"kinds_are_kept_apart",
                                 {{"batch", "a", false, "[{\"ok\":1}]", "[{\"ok\":1}]"},
                                  {"game_list", "a", true, "[{\"ok\":1}]", "[{\"ok\":1}]"},
                                  {"batch", "a", true, "[{\"ok\":1}]", kMark},
                                  {"game_list", "a", true, "[{\"ok\":1}]", kMark}}},
                      RepeatCase{"a_text_too_long_to_keep_is_never_a_mark_and_drops_the_one_kept",
                                 {{"creator_state", "a", false, "{\"ok\":1}", "{\"ok\":1}"},
                                  {"creator_state", "a", true, kBig, kBig},
                                  {"creator_state", "a", true, kBig, kBig},
                                  {"creator_state", "a", true, "{\"ok\":1}", "{\"ok\":1}"}}},
                      // Document "a" was replaced by "b" while its dialog was open: the answer to it
                      // reached nobody, and "b" holds its own.
                      RepeatCase{"an_answer_sent_to_a_replaced_document_is_no_mark_for_the_next",
                                 {{"game_choose_folder", "b", false, kNotAGame, kNotAGame},
                                  {"game_choose_folder", "a", false, kCancelled, kCancelled},
                                  {"game_choose_folder", "b", true, kCancelled, kCancelled},
                                  {"game_choose_folder", "b", true, kCancelled, kMark}}},
                      RepeatCase{"a_batch_sent_to_another_document_is_no_mark",
                                 {{"batch", "a", false, "[{\"ok\":1},{\"ok\":2}]", "[{\"ok\":1},{\"ok\":2}]"},
                                  {"batch", "b", true, "[{\"ok\":1},{\"ok\":2}]", "[{\"ok\":1},{\"ok\":2}]"},
                                  {"batch", "b", true, "[{\"ok\":1},{\"ok\":2}]", kMark}}},
                      RepeatCase{"a_call_that_names_no_document_is_never_a_mark",
                                 {{"app_info", "", false, "{\"ok\":1}", "{\"ok\":1}"},
                                  {"app_info", "", true, "{\"ok\":1}", "{\"ok\":1}"}}},
                      // A refused name keeps nothing, and a refusal drops what its kind had kept, as
                      // the page's side does not hold it.
                      RepeatCase{"refusals_are_never_kept",
                                 {{"no_such_command", "a", false, kRefused, kRefused},
                                  {"no_such_command", "a", true, kRefused, kRefused},
                                  {"window_control", "a", false, "{\"ok\":false}", "{\"ok\":false}"},
                                  {"window_control", "a", true, "{\"reject\":\"invalid args\"}",
                                   "{\"reject\":\"invalid args\"}"},
                                  {"window_control", "a", true, "{\"ok\":false}", "{\"ok\":false}"}}}),
    [](const auto& tp) { return tp.param.name; });

// The form is a 0 or 1, the document token, the call kind and the call, parted by single spaces.
// The digit becomes page_holds.
TEST(RelayedCall, ReadsTheRelaysFormAndNothingElse) {
  // Both sit exactly at their length limit and must be read; the rows that add one more character
  // to either must be refused.
  const std::string token(kMaxDocumentToken, 'f');
  const std::string kind(kMaxCallKind, 'k');
  struct Case {
    std::string text;
    bool read;
    RepeatCall repeat;
    std::string call;
  };
  // Only the first three spaces separate, so the call may hold spaces itself, as in "b c". The
  // call may be empty, but the space before it is required: "0 0a1b app_info " is read and "1 0a1b
  // app_info" is not. An empty token or kind is refused.
  const std::vector<Case> cases = {
      {R"(1 0a1b batch {"batch":[{"name":"app_info","args":{}}]})",
       true,
       {"batch", "0a1b", true},
       R"({"batch":[{"name":"app_info","args":{}}]})"},
      {R"(0 0a1b app_info {"name":"app_info","args":{"a":"b c"}})",
       true,
       {"app_info", "0a1b", false},
       R"({"name":"app_info","args":{"a":"b c"}})"},
      {"0 " + token + " " + kind + " {}", true, {kind, token, false}, "{}"},
      {"0 0a1b app_info ", true, {"app_info", "0a1b", false}, ""},
      {"0 " + token + "f app_info {}", false, {}, ""},
      {"0 0a1b " + kind + "k {}", false, {}, ""},
      {"2 0a1b app_info {}", false, {}, ""},
      {"10 0a1b app_info {}", false, {}, ""},
      {"1  app_info {}", false, {}, ""},
      {"1 0a1b  {}", false, {}, ""},
      {"1 0a1b app_info", false, {}, ""},
      {R"({"name":"app_info","args":{}})", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const Case& c : cases) {
    const auto relayed = read_relayed_call(c.text);
    // Stops the test on a mismatch, so the members below are read only when a value was expected
    // and given.
    ASSERT_EQ(relayed.has_value(), c.read) << c.text;
    if (!relayed) continue;
    EXPECT_EQ(relayed->repeat.kind, c.repeat.kind) << c.text;
    EXPECT_EQ(relayed->repeat.document, c.repeat.document) << c.text;
    EXPECT_EQ(relayed->repeat.page_holds, c.repeat.page_holds) << c.text;
    EXPECT_EQ(relayed->call, c.call) << c.text;
  }
}

}  // namespace
}  // namespace brenmar
