/*
 * Follows a call from the raw message through the gate to the dispatcher. The gate checks the name
 * and the source first; only an admitted call reaches the dispatcher, which can still refuse a
 * name that its table lacks. The fixture's table holds app_info alone, so both kinds of refusal
 * can be produced and told apart by their text. The last test looks at the message reader by
 * itself, which splits the name from the untouched argument text.
 */
#include "commands/command_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_core.h"

namespace brenmar {
namespace {

CommandOutcome answers_null(const CommandCall&) {
  return CommandOutcome::reply_null();
}

// A table that lacks one granted name, to reach the dispatcher's own refusal.
constexpr CommandEntry kPartialTable[] = {{"app_info", CommandRoute::Inline, answers_null}};

class GateTest : public ::testing::Test {
 protected:
  // Checks that each call is answered exactly once, never silently dropped or answered twice. The
  // completion refers to locals, which works because refusals and the table's one inline command
  // answer before answer_invoke returns.
  std::optional<CommandOutcome> call(std::string_view name, const CallSource& source = {}) {
    std::optional<CommandOutcome> answer;
    int answers = 0;
    answer_invoke(dispatcher, source, name, "{}", [&](CommandOutcome o) {
      ++answers;
      answer = std::move(o);
    });
    EXPECT_EQ(answers, 1) << name;
    return answer;
  }

  WorkerPool pool;
  QueuedPoster poster;
  CommandDispatcher dispatcher{testing::counted_core_handle(), pool, poster, kPartialTable};
};

TEST_F(GateTest, AdmitsExactlyTheGrantedNamesFromTheMainWindowsOwnPage) {
  for (std::string_view name : granted_commands()) {
    // The default source is admitted. The calls below change one thing at a time: the label must
    // equal "main" in full and in case, and the flag must be true even when the label is right.
    EXPECT_TRUE(admit_command(name)) << name;
    EXPECT_FALSE(admit_command(name, CallSource{"Main", true})) << name;
    EXPECT_FALSE(admit_command(name, CallSource{"main ", true})) << name;
    EXPECT_FALSE(admit_command(name, CallSource{"mai", true})) << name;
    EXPECT_FALSE(admit_command(name, CallSource{"", true})) << name;
    EXPECT_FALSE(admit_command(name, CallSource{"main", false})) << name;
  }
}

TEST_F(GateTest, RefusedNamesAreAnsweredWithTheAclText) {
  // Names that are declared but not granted get the same text as the unknown names below, so the
  // answer does not tell the two apart.
  for (std::string_view name : declared_only_commands()) {
    auto answer = call(name);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->refusal_text(), "Command " + std::string(name) + " not allowed by ACL");
  }
  // The name is quoted back unchanged, spaces included. For the empty name this leaves two spaces
  // in a row after "Command".
  for (std::string_view name : {"App_info", "app_info ", " app_info", "app-info", "plugin:updater|check", ""}) {
    auto answer = call(name);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->refusal_text(), "Command " + std::string(name) + " not allowed by ACL");
  }
  // The name app_info is granted, so it is the source alone that causes this refusal.
  auto from_elsewhere = call("app_info", CallSource{"main", false});
  EXPECT_EQ(from_elsewhere->refusal_text(), "Command app_info not allowed by ACL");
}

TEST_F(GateTest, AGrantedNameTheDispatcherLacksIsNotFound) {
  // The name install_all passes the gate but has no entry in kPartialTable, so the text says "not
  // found" and not "not allowed by ACL".
  auto answer = call("install_all");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->refusal_text(), "Command install_all not found");
  auto known = call("app_info");
  EXPECT_EQ(known->reply_json(), "null");
}

TEST_F(GateTest, AMessageIsAnsweredWithOneEnvelope) {
  struct Case {
    std::string message;
    std::string envelope;
  };
  // The creator_pin call stops at the gate. The call with 5 as arguments gets past it and is
  // refused before the handler matters, since answers_null ignores its arguments and would have
  // answered null. An empty expected envelope marks the unreadable message, where only the start
  // of the text is compared.
  const Case cases[] = {
      {R"({"name":"app_info","args":{}})", R"({"ok":null})"},
      {R"({"name":"install_all","args":{}})", R"({"reject":"Command install_all not found"})"},
      {R"({"name":"creator_pin"})", R"({"reject":"Command creator_pin not allowed by ACL"})"},
      {R"({"name":"app_info","args":5})",
       R"({"reject":"invalid args for command `app_info`: invalid type: integer `5`, expected an object of named arguments"})"},
      {"{\"name\":", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> envelopes;
    answer_invoke_message(dispatcher, CallSource{}, c.message, [&](std::string e) { envelopes.push_back(e); });
    ASSERT_EQ(envelopes.size(), 1u) << c.message;
    if (c.envelope.empty()) {
      EXPECT_TRUE(envelopes[0].starts_with(R"({"reject":"invalid invoke message: )")) << envelopes[0];
    } else {
      EXPECT_EQ(envelopes[0], c.envelope);
    }
  }
}

struct MessageCase {
  const char* what;
  std::string message;
  std::optional<std::string> name;  // none: refused
  std::string args;
};

TEST(InvokeMessage, SplitsNameAndLiteralArguments) {
  // Arguments are passed on as the literal text: 18446744073709551615 keeps all its digits, where
  // a double would round it to 18446744073709551616. Braces and brackets inside strings do not end
  // the argument text. Missing and null arguments both give an empty text, while an array is
  // passed on for a later step to refuse.
  const MessageCase cases[] = {
      {"plain", R"({"name":"game_select","args":{"flavor":"retail"}})", "game_select", R"({"flavor":"retail"})"},
      {"args first, spaced", "{ \"args\" : { \"n\" : 18446744073709551615 } ,\n \"name\" : \"x\" }", "x",
       R"({ "n" : 18446744073709551615 })"},
      {"no args", R"({"name":"app_info"})", "app_info", ""},
      {"null args", R"({"name":"app_info","args":null})", "app_info", ""},
      {"args with braces in texts", R"({"name":"n","args":{"t":"}{\"]"},"z":1})", "n", R"({"t":"}{\"]"})"},
      {"args not an object is passed on", R"({"name":"n","args":[1]})", "n", "[1]"},
      {"escaped name", R"({"name":"app\u005finfo"})", "app_info", ""},
      {"name not a text", R"({"name":5,"args":{}})", std::nullopt, ""},
      {"no name", R"({"args":{}})", std::nullopt, ""},
      {"not an object", R"(["app_info"])", std::nullopt, ""},
      {"not JSON", R"({"name":"app_info")", std::nullopt, ""},
      {"invalid UTF-8", "{\"name\":\"\xc3\"}", std::nullopt, ""},
  };
  for (const MessageCase& c : cases) {
    auto message = read_invoke_message(c.message);
    // Stops the test on a mismatch, because the lines below read the expected name whenever a
    // message was returned.
    ASSERT_EQ(message.has_value(), c.name.has_value()) << c.what;
    if (message) {
      EXPECT_EQ(message->name, *c.name) << c.what;
      EXPECT_EQ(message->args, c.args) << c.what;
    } else {
      EXPECT_TRUE(message.error().text.starts_with("invalid invoke message: ")) << c.what;
    }
  }
}

}  // namespace
}  // namespace brenmar
