/*
 * Exercises the dispatcher with a small table of its own, so that each route can be checked
 * without the application's commands. The handlers echo a flag, throw, or hand over to the pool,
 * and two global counters record what they saw. A call goes through the fixture, which stores the
 * answer in a shared slot: main-thread answers are there when invoke returns, while pool answers
 * appear after the test runs the poster. Tests therefore check the immediate result first, then
 * run the poster, then read the slot.
 */
#include "commands/command_dispatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "test_core.h"

namespace brenmar {
namespace {

// Atomic because handlers raise it on pool threads while the test thread reads it.
std::atomic<int> g_handler_runs{0};
std::atomic<long> g_core_count_seen{0};

// Counts the run before it reads the argument, so a call refused for a bad flag counts as well. It
// also notes how many handles share the core while the work is running.
CommandOutcome echo_flag(const CommandCall& call) {
  ++g_handler_runs;
  g_core_count_seen = call.core.use_count();
  auto flag = bool_arg(call.args, call.name, "flag");
  if (!flag) return flag.error();
  return CommandOutcome::reply_text(*flag ? "true" : "false");
}

CommandOutcome throws_first(const CommandCall& call) {
  ++g_handler_runs;
  auto fail = bool_arg(call.args, call.name, "fail");
  // A missing or malformed "fail" counts as no failure here, so the handler then answers null
  // instead of refusing.
  if (fail && *fail) throw std::runtime_error("broken work");
  return CommandOutcome::reply_null();
}

// The main-thread answer of the known route: "main" when the flag is true, none (the
// pool's turn) when it is false; it throws when asked to fail.
std::optional<CommandOutcome> known_when_flagged(const CommandCall& call) {
  // The "fail" check comes first, so {"flag":true,"fail":true} throws and never reaches the "main"
  // answer. Calls that leave "fail" out go on to the flag.
  if (auto fail = bool_arg(call.args, call.name, "fail"); fail && *fail) throw std::runtime_error("broken read");
  auto flag = bool_arg(call.args, call.name, "flag");
  if (!flag) return flag.error();
  if (!*flag) return std::nullopt;
  return CommandOutcome::reply_text("\"main\"");
}

// The handler echo_flag serves four of the routes' entries, so differences in the answers come
// from the routing. Only known_echo names a second function, which gets the first try on the main
// thread.
constexpr std::array<CommandEntry, 5> kTestTable{{
    {"sync_echo", CommandRoute::Sync, echo_flag},
    {"inline_echo", CommandRoute::Inline, echo_flag},
    {"async_echo", CommandRoute::Async, echo_flag},
    {"async_throws", CommandRoute::Async, throws_first},
    {"known_echo", CommandRoute::Known, echo_flag, known_when_flagged},
}};

class DispatcherTest : public ::testing::Test {
 protected:
  // The counters are globals and outlive each fixture, so they are cleared before every test.
  void SetUp() override {
    g_handler_runs = 0;
    g_core_count_seen = 0;
  }

  // Invokes and gives the outcome if `done` ran before invoke returned.
  std::optional<CommandOutcome> call(std::string_view name, std::string args, bool* taken = nullptr) {
    // The slot is shared with the completion because a pool answer arrives after this function has
    // returned; a reference to a local would dangle by then.
    auto answer = std::make_shared<std::optional<CommandOutcome>>();
    bool t = dispatcher.invoke(name, std::move(args), [answer](CommandOutcome o) { *answer = std::move(o); });
    if (taken) *taken = t;
    last_answer = answer;
    // Returns a copy of the slot as it is now. It stays empty for an asynchronous call even after
    // the poster has run, so later answers must be read through last_answer.
    return *answer;
  }

  // Members are built in this order, and the dispatcher comes after the core, pool and poster it
  // is given. It is also destroyed before them.
  CoreHandle core = testing::counted_core_handle();
  WorkerPool pool;
  QueuedPoster poster;
  CommandDispatcher dispatcher{core, pool, poster, kTestTable};
  std::shared_ptr<std::optional<CommandOutcome>> last_answer;
};

TEST_F(DispatcherTest, SynchronousRoutesAnswerBeforeInvokeReturns) {
  for (std::string_view name : {"sync_echo", "inline_echo"}) {
    auto answer = call(name, R"({"flag":true})");
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_EQ(answer->reply_json(), "true");
  }
  // Nothing may be left in the poster, which shows that these routes answered directly and did not
  // post a second time.
  EXPECT_EQ(poster.run_pending(), 0u);
}

TEST_F(DispatcherTest, AsynchronousRouteAnswersThroughThePosterWithItsOwnCoreClone) {
  bool taken = false;
  auto answer = call("async_echo", R"({"flag":false})", &taken);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(answer.has_value());
  poster.run_exactly(1);
  ASSERT_TRUE(last_answer->has_value());
  EXPECT_EQ((*last_answer)->reply_json(), "false");
  // The fixture's handle, the dispatcher's and the work's own clone.
  EXPECT_EQ(g_core_count_seen.load(), 3);
  // The work let go of its clone before it posted the answer.
  EXPECT_EQ(core.use_count(), 2);
}

TEST_F(DispatcherTest, RefusedArgumentsAnswerTheRefusal) {
  // The flag is a string, so echo_flag refuses it on the pool, and the refusal travels through the
  // poster like a normal reply.
  call("async_echo", R"({"flag":"yes"})");
  poster.run_exactly(1);
  ASSERT_TRUE(last_answer->has_value());
  EXPECT_EQ((*last_answer)->refusal_text(),
            "invalid args `flag` for command `async_echo`: invalid type: string \"yes\", expected a boolean");

  // A lone bracket is not complete JSON, so the refusal names no single argument. Only the start
  // of the text is compared, because the parser's own detail follows it.
  auto answer = call("sync_echo", "[");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind(), CommandOutcome::Kind::Refusal);
  EXPECT_TRUE(answer->refusal_text().starts_with("invalid args for command `sync_echo`: "));
}

TEST_F(DispatcherTest, AThrowingWorkAnswersInternalAndTheNextCallRuns) {
  call("async_throws", R"({"fail":true})");
  poster.run_exactly(1);
  ASSERT_TRUE(last_answer->has_value());
  ASSERT_NE((*last_answer)->error(), nullptr);
  EXPECT_EQ(*(*last_answer)->error(), CommandError::internal());

  // Runs the same command again to show that the exception did not stop the pool from taking
  // further work.
  call("async_throws", R"({"fail":false})");
  poster.run_exactly(1);
  ASSERT_TRUE(last_answer->has_value());
  EXPECT_EQ((*last_answer)->reply_json(), "null");
}

TEST_F(DispatcherTest, UnknownNamesAreNotTakenAndStartNothing) {
  // The last name is given its length of 10 so that the zero byte stays inside it; built from a
  // plain literal it would end at "sync_ech".
  const std::string_view names[] = {"",           "Async_echo", "async_echo ", " async_echo",
                                    "async-echo", "async_ech",  "async_echoo", std::string_view("sync_ech\0o", 10)};
  for (std::string_view name : names) {
    bool called = false;
    // A false result means the dispatcher did not take the call, so the completion must stay
    // unused and the caller has to answer by itself.
    bool taken = dispatcher.invoke(name, "{}", [&called](CommandOutcome) { called = true; });
    EXPECT_FALSE(taken) << name;
    EXPECT_FALSE(called) << name;
  }
  EXPECT_EQ(g_handler_runs.load(), 0);
  EXPECT_EQ(poster.run_pending(), 0u);
}

TEST_F(DispatcherTest, TheKnownRouteAnswersOnTheMainThreadOrElseOnThePool) {
  struct Case {
    const char* args;
    const char* answered_at_once;  // none: through the poster
    const char* answered;
    // Counts runs of echo_flag alone, as known_when_flagged does not touch the counter.
    int pool_runs;
  };
  // A true flag gives "main" at once with no pool run. A false flag makes the first function
  // return nothing, so echo_flag runs once on the pool and answers false. A throw in the first
  // function becomes an internal error at once and does not fall back to the pool.
  const Case cases[] = {
      {R"({"flag":true})", "\"main\"", "\"main\"", 0},
      {R"({"flag":false})", nullptr, "false", 1},
      {R"({"flag":true,"fail":true})", "internal", "internal", 0},
  };
  for (const Case& c : cases) {
    g_handler_runs = 0;
    const std::optional<CommandOutcome> at_once = call("known_echo", c.args);
    // Reduces an outcome to one comparable text: the code for an error, otherwise the reply's
    // JSON.
    const auto text = [](const CommandOutcome& o) {
      return o.error() != nullptr ? std::string(o.error()->code()) : std::string(o.reply_json());
    };
    if (c.answered_at_once == nullptr) {
      EXPECT_FALSE(at_once.has_value()) << c.args;
      poster.run_exactly(1);
    } else {
      ASSERT_TRUE(at_once.has_value()) << c.args;
      EXPECT_EQ(text(*at_once), c.answered_at_once) << c.args;
      EXPECT_EQ(poster.run_pending(), 0u) << c.args;
    }
    ASSERT_TRUE(last_answer->has_value()) << c.args;
    EXPECT_EQ(text(**last_answer), c.answered) << c.args;
    EXPECT_EQ(g_handler_runs.load(), c.pool_runs) << c.args;
  }
}

TEST_F(DispatcherTest, TwoCallsOfOneCommandRunSideBySide) {
  call("async_echo", R"({"flag":true})");
  // Keeps the first slot, because the next call replaces last_answer. Each completion owns its
  // slot, so the checks hold whichever work finishes first.
  auto first = last_answer;
  call("async_echo", R"({"flag":false})");
  auto second = last_answer;
  poster.run_exactly(2);
  ASSERT_TRUE(first->has_value() && second->has_value());
  EXPECT_EQ((*first)->reply_json(), "true");
  EXPECT_EQ((*second)->reply_json(), "false");
  EXPECT_EQ(g_handler_runs.load(), 2);
}

}  // namespace
}  // namespace brenmar
