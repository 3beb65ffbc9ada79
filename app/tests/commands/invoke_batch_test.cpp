/*
 * Covers messages that carry several calls at once. One function splits a batch into the texts of
 * its calls, and another runs them and joins their envelopes into one array. The two are tested
 * apart first, then together with the gate and the dispatcher, where one refused call must not
 * affect its neighbours.
 */
#include "commands/invoke_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_core.h"

namespace brenmar {
namespace {

// A read has three possible results: a list of calls, no list when the message should be handled
// as a single call, or a refusal. When refused is set, calls is not compared.
struct BatchCase {
  const char* what;
  std::string message;
  std::optional<std::vector<std::string>> calls;  // none: a single call
  bool refused = false;
};

std::string calls_of(std::size_t count) {
  std::string text = R"({"batch":[)";
  // The comma goes before every call but the first, so a count of 2 gives
  // {"batch":[{"name":"app_info"},{"name":"app_info"}]}.
  for (std::size_t i = 0; i < count; ++i) text += std::string(i == 0 ? "" : ",") + R"({"name":"app_info"})";
  return text + "]}";
}

TEST(InvokeBatch, ReadsEachCallAsSent) {
  const std::vector<std::string> two = {R"({"name":"a","args":{"n":18446744073709551615}})",
                                        R"({"name":"b","args":{"t":"],["}})"};
  // An unreadable message is not refused here but left to the single-call reader. The limit is
  // tested on both sides: kMaxBatchCalls calls are accepted and one more is refused. Members are
  // not checked at this stage, so a bare 5 comes through as the text "5".
  const BatchCase cases[] = {
      {"a single call", R"({"name":"app_info","args":{}})", std::nullopt},
      {"unreadable: left to the single road", R"({"batch":[)", std::nullopt},
      {"a batch member among others is a single call", R"({"batch":[],"name":"x"})", std::nullopt},
      {"two calls, spaced, digits and texts kept", "{ \"batch\" : [ " + two[0] + " ,\n " + two[1] + " ] }", two},
      {"a member that is no call is passed on", R"({"batch":[5]})", std::vector<std::string>{"5"}},
      {"the most calls", calls_of(kMaxBatchCalls), std::vector<std::string>(kMaxBatchCalls, R"({"name":"app_info"})")},
      {"too many calls", calls_of(kMaxBatchCalls + 1), std::nullopt, true},
      {"empty", R"({"batch":[]})", std::nullopt, true},
      {"not an array", R"({"batch":{"name":"app_info"}})", std::nullopt, true},
  };
  for (const BatchCase& c : cases) {
    auto read = read_invoke_batch(c.message);
    ASSERT_EQ(read.has_value(), !c.refused) << c.what;
    if (!read) {
      EXPECT_TRUE(read.error().text.starts_with("invalid invoke message: ")) << c.what;
      continue;
    }
    EXPECT_EQ(*read, c.calls) << c.what;
  }
}

TEST(InvokeBatch, AnswersInTheCallsOrderOnceTheLastAnswered) {
  // Holding the completions back lets the test answer in an order of its own choosing.
  std::vector<EnvelopeCompletion> waiting;
  std::vector<std::string> sent;
  answer_each(
      {"first", "second", "third"},
      [&](std::string call, EnvelopeCompletion done) {
        sent.push_back(call);
        waiting.push_back(std::move(done));
      },
      [&](std::string array) { sent.push_back("answer " + array); });
  ASSERT_EQ(waiting.size(), 3u);
  // Answers arrive for the third, first and second call. After two of them sent still has its
  // three call texts, so no partial array went out; the last answer releases the array in call
  // order.
  waiting[2](R"({"ok":3})");
  waiting[0](R"({"ok":1})");
  EXPECT_EQ(sent.size(), 3u);
  waiting[1](R"({"reject":"two"})");
  EXPECT_EQ(sent,
            (std::vector<std::string>{"first", "second", "third", R"(answer [{"ok":1},{"reject":"two"},{"ok":3}])"}));
}

CommandOutcome batch_answers_null(const CommandCall&) {
  return CommandOutcome::reply_null();
}

constexpr CommandEntry kBatchPartialTable[] = {{"app_info", CommandRoute::Inline, batch_answers_null}};

TEST(InvokeBatch, EachCallPassesTheGateAndTheDispatcherOnItsOwn) {
  WorkerPool pool;
  QueuedPoster poster;
  CommandDispatcher dispatcher{testing::counted_core_handle(), pool, poster, kBatchPartialTable};
  // The four members take different paths: app_info is answered, creator_pin stops at the gate,
  // install_all is missing from the table, and 7 is refused by the message reader. Each keeps its
  // place in the array.
  auto read = read_invoke_batch(
      R"({"batch":[{"name":"app_info","args":{}},{"name":"creator_pin"},{"name":"install_all","args":{}},7]})");
  ASSERT_TRUE(read.has_value() && read->has_value());
  std::vector<std::string> answers;
  answer_each(
      std::move(**read),
      [&](std::string call, EnvelopeCompletion done) {
        answer_invoke_message(dispatcher, CallSource{}, call, std::move(done));
      },
      [&](std::string array) { answers.push_back(std::move(array)); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0],
            R"([{"ok":null},{"reject":"Command creator_pin not allowed by ACL"},)"
            R"({"reject":"Command install_all not found"},{"reject":"invalid invoke message: not an object"}])");
}

}  // namespace
}  // namespace brenmar
