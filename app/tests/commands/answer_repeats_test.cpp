#include "commands/answer_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenmar {
namespace {

struct Step {
  std::string kind;
  bool page_holds;
  std::string envelope;
  std::string sent;  // what crosses: the envelope or the mark
};

struct RepeatCase {
  std::string name;
  std::vector<Step> steps;
};

class AnswerRepeatsTable : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(AnswerRepeatsTable, SendsWhatThePageDoesNotHold) {
  AnswerRepeats repeats;
  for (const Step& s : GetParam().steps) {
    EXPECT_EQ(repeats.text_to_send(s.kind, s.page_holds, s.envelope), s.sent) << s.kind << " " << s.envelope;
  }
}

const std::string kBig(kMaxRepeatedAnswer + 1, 'x');
const std::string kMark(kRepeatedAnswer);

INSTANTIATE_TEST_SUITE_P(Table, AnswerRepeatsTable,
                         ::testing::Values(RepeatCase{"the_same_answer_again_is_the_mark",
                                                      {{"install_state", false, "{\"ok\":1}", "{\"ok\":1}"},
                                                       {"install_state", true, "{\"ok\":1}", kMark},
                                                       {"install_state", true, "{\"ok\":1}", kMark}}},
                                           RepeatCase{"a_changed_answer_crosses_whole_and_is_then_the_one_held",
                                                      {{"install_state", false, "{\"ok\":1}", "{\"ok\":1}"},
                                                       {"install_state", true, "{\"ok\":2}", "{\"ok\":2}"},
                                                       {"install_state", true, "{\"ok\":1}", "{\"ok\":1}"},
                                                       {"install_state", true, "{\"ok\":1}", kMark}}},
                                           RepeatCase{"a_page_that_holds_nothing_gets_it_whole",
                                                      {{"session_state", false, "{\"ok\":1}", "{\"ok\":1}"},
                                                       {"session_state", false, "{\"ok\":1}", "{\"ok\":1}"}}},
                                           RepeatCase{"kinds_are_kept_apart",
                                                      {{"batch", false, "[{\"ok\":1}]", "[{\"ok\":1}]"},
                                                       {"game_list", true, "[{\"ok\":1}]", "[{\"ok\":1}]"},
                                                       {"batch", true, "[{\"ok\":1}]", kMark},
                                                       {"game_list", true, "[{\"ok\":1}]", kMark}}},
                                           RepeatCase{"a_text_too_long_to_keep_is_never_a_mark_and_drops_the_one_kept",
                                                      {{"creator_state", false, "{\"ok\":1}", "{\"ok\":1}"},
                                                       {"creator_state", true, kBig, kBig},
                                                       {"creator_state", true, kBig, kBig},
                                                       {"creator_state", true, "{\"ok\":1}", "{\"ok\":1}"}}}),
                         [](const auto& tp) { return tp.param.name; });

}  // namespace
}  // namespace brenmar
