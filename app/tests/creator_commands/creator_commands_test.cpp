// The creator commands through the dispatcher: arguments first, then the admin role,
// then the work; a refused call starts nothing and the service hears nothing of it.
// Against the local test service.
#include <gtest/gtest.h>

#include <optional>

#include "commands/command_dispatcher.h"
#include "commands/main_loop_poster.h"
#include "commands/worker_pool.h"
#include "creator_fixture.h"
#include "json/json_reader.h"
#include "pack/pack_file.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using testing::creator_saved_variables;

// Every test here starts with one capture under ACCOUNT and a dispatcher over the fixture's core,
// so commands run by name with JSON arguments rather than as direct function calls.
class CreatorCommands : public testing::CreatorTest {
 protected:
  void SetUp() override {
    CreatorTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so this check keeps the
    // dispatcher from being built over a half-made harness.
    if (HasFatalFailure()) return;
    dispatcher_ = std::make_unique<CommandDispatcher>(harness_.core, pool_, poster_);
    write_capture("ACCOUNT", creator_saved_variables(5, {"Details", "Bagnon", "HandMade"}));
  }

  // Runs one command to its end on the test thread. The callback writes to `answer` by reference,
  // so the answer has to arrive before this function returns. If none does, the expectation fails
  // and an internal error stands in, which lets the test go on without reading an empty optional.
  CommandOutcome call(std::string_view name, std::string args = "{}") {
    std::optional<CommandOutcome> answer;
    EXPECT_TRUE(dispatcher_->invoke(name, std::move(args), [&answer](CommandOutcome o) { answer = std::move(o); }));
    // An answer may arrive inside invoke itself; only a call still without one needs the poster to
    // run its single queued task.
    if (!answer) poster_.run_exactly(1);
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : CommandOutcome(CommandError::internal());
  }

  // An outcome without an error gives "(no error)", which equals no expected code, so a wrong kind
  // of outcome fails with readable text instead of a null dereference.
  static std::string_view code_of(const CommandOutcome& outcome) {
    return outcome.error() != nullptr ? outcome.error()->code() : std::string_view("(no error)");
  }

  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. After a
  // failure the caller gets a default JsonValue, and its own member checks then fail too.
  JsonValue reply_of(const CommandOutcome& outcome) {
    EXPECT_EQ(outcome.kind(), CommandOutcome::Kind::Reply) << code_of(outcome) << outcome.refusal_text();
    auto value = json_parse(outcome.reply_json(), 64 * 1024 * 1024, 64);
    EXPECT_TRUE(value.has_value());
    return value ? std::move(*value) : JsonValue();
  }

  // Members are destroyed in reverse order, so the dispatcher goes before the poster and the pool
  // it was constructed with. Keep it declared last.
  WorkerPool pool_;
  QueuedPoster poster_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

// A missing member and one that is not a boolean both read as false, so only an expected true
// proves that the member is there.
bool flag(const JsonValue& value, std::string_view key) {
  const JsonValue* member = json_member(value, key);
  return member != nullptr && member->as_bool() != nullptr && *member->as_bool();
}

// A missing or non-numeric member reads as -1, which cannot be mistaken for the release number 1
// checked below.
double number(const JsonValue& value, std::string_view key) {
  const JsonValue* member = json_member(value, key);
  return member != nullptr && member->as_number() != nullptr ? *member->as_number() : -1.0;
}

struct Call {
  std::string_view name;
  std::string args;
};

// The arguments are well formed, so each call gets past the argument check and meets the role
// check. Whether the profile or the release they name exists does not matter, as the role is
// judged first. A new creator command is covered by the role test only once it is listed here.
const std::vector<Call> kEveryCreatorCall = {
    {"creator_local", "{}"},
    {"creator_state", "{}"},
    {"creator_save_pack", R"({"capture":0})"},
    {"creator_interface", R"({"capture":0,"addon":"Details","on":true})"},
    {"creator_profile_paste", R"({"capture":0,"addon":"Bagnon","name":"Mine","import":"X","resolution":"1440P"})"},
    {"creator_profile_remove", R"({"capture":0,"profile":"p-00000000"})"},
    {"creator_publish", R"({"number":1})"},
    {"creator_make_stable", R"({"release":1})"},
    {"creator_link", R"({"addon":"HandMade","link":"4242"})"},
    {"creator_conflict", R"({"addon":"Details","keepLink":true})"},
};

// A signed-out caller and a signed-in caller without the role get different codes, so the two
// cases cannot stand in for each other.
TEST_F(CreatorCommands, CallersWithoutTheAdminRoleStartNothing) {
  struct Caller {
    std::string_view account;
    std::string_view code;
  };
  for (const Caller& caller : {Caller{"", "signed_out"}, Caller{"user", "invalid_request"}}) {
    sign_in(caller.account);
    // Cleared after sign_in, so that a request made by signing in is not counted against the
    // commands.
    service().clear_requests();
    for (const Call& c : kEveryCreatorCall) {
      const CommandOutcome outcome = call(c.name, c.args);
      EXPECT_EQ(code_of(outcome), caller.code) << c.name << " as " << caller.account;
    }
    // Each path begins with "/", so this prefix matches any logged request.
    EXPECT_TRUE(requests_to("/").empty()) << "the service hears nothing, as " << caller.account;
  }
  // The list includes saving a pack and storing a link, so a call that slipped through would leave
  // a file or a setting behind.
  EXPECT_FALSE(std::filesystem::exists(saved_pack_file()));
  EXPECT_TRUE(settings_links_for(*core().settings, "retail").empty());
}

// Nobody is signed in, so a role check that ran first would answer "signed_out". A Refusal instead
// shows that the arguments were judged before it.
TEST_F(CreatorCommands, ArgumentsAreCheckedBeforeTheRole) {
  sign_in("");
  // Each entry spoils one argument: a negative, fractional or quoted number, a quoted boolean, a
  // missing import or keepLink, a numeric resolution.
  const std::vector<Call> bad = {
      {"creator_save_pack", R"({"capture":-1})"},
      {"creator_save_pack", R"({"capture":1.5})"},
      {"creator_save_pack", R"({"capture":"0"})"},
      {"creator_interface", R"({"capture":0,"addon":"Details","on":"true"})"},
      {"creator_profile_paste", R"({"capture":0,"addon":"Bagnon","name":"Mine"})"},
      {"creator_profile_paste", R"({"capture":0,"addon":"Bagnon","name":"Mine","import":"X","resolution":7})"},
      {"creator_publish", R"({"number":"1"})"},
      {"creator_conflict", R"({"addon":"Details"})"},
  };
  for (const Call& c : bad) {
    const CommandOutcome outcome = call(c.name, c.args);
    ASSERT_EQ(outcome.kind(), CommandOutcome::Kind::Refusal) << c.name << " " << c.args;
    EXPECT_TRUE(outcome.refusal_text().starts_with("invalid args `")) << outcome.refusal_text();
  }
}

TEST_F(CreatorCommands, PastedTextsAreTrimmedAndTheResolutionIsExact) {
  // A pack has to be on disk first, so that the refused pastes below have a text they could
  // change.
  ASSERT_EQ(call("creator_save_pack", R"({"capture":0})").kind(), CommandOutcome::Kind::Reply);
  const std::string before = saved_pack_text().value_or("");
  // The first value fails on its capital letter, the second on its leading space and the third on
  // being empty. All three are strings, so they pass the argument check and come back as an error
  // code, unlike the number 7 in the test above.
  for (std::string_view resolution : {R"("1440P")", R"(" 1440p")", R"("")"}) {
    const CommandOutcome outcome =
        call("creator_profile_paste", std::string(R"({"capture":0,"addon":"Bagnon","name":"Mine","import":"X",)") +
                                          R"("resolution":)" + std::string(resolution) + "}");
    EXPECT_EQ(code_of(outcome), "invalid_request") << resolution;
  }
  // The raw string keeps the backslashes, so the JSON parser makes the tab and the ideographic
  // space; trimming has to cover more than ASCII blanks.
  EXPECT_EQ(code_of(call("creator_profile_paste",
                         R"({"capture":0,"addon":"Bagnon","name":" \t\u3000 ","import":"X","resolution":null})")),
            "invalid_request")
      << "a name of white space alone is empty";
  EXPECT_EQ(saved_pack_text().value_or(""), before);

  const CommandOutcome pasted = call(
      "creator_profile_paste",
      R"({"capture":0,"addon":"Bagnon","name":"  Mine  ","import":"\n\u3000BAG1\u3000\r\n","resolution":"1080p"})");
  ASSERT_EQ(pasted.reply_json(), "null") << code_of(pasted);
  auto pack = read_pack_file(saved_pack_file());
  ASSERT_TRUE(pack.has_value());
  // The profile that came with the capture has no paste time, so the first one with pasted_at is
  // the profile just pasted.
  const auto profile = std::find_if(pack->profiles.begin(), pack->profiles.end(),
                                    [](const PackProfile& p) { return p.pasted_at.has_value(); });
  ASSERT_NE(profile, pack->profiles.end());
  EXPECT_EQ(profile->source, "Mine");
  EXPECT_EQ(profile->import, "BAG1");
  EXPECT_EQ(profile->resolution, Resolution::k1080p);
}

// The steps build on each other: the pack is saved before it is edited, and release 1 is published
// before it is made stable or refused as taken.
TEST_F(CreatorCommands, RepliesOfTheCreatorTab) {
  const JsonValue local = reply_of(call("creator_local"));
  EXPECT_EQ(flag(local, "pending"), true);
  EXPECT_EQ(flag(local, "found"), true);
  const JsonValue state = reply_of(call("creator_state"));
  EXPECT_EQ(flag(state, "pending"), false);

  const JsonValue saved = reply_of(call("creator_save_pack", R"({"capture":0})"));
  ASSERT_NE(json_member(saved, "changes"), nullptr);
  EXPECT_EQ(flag(*json_member(saved, "changes"), "first"), true);
  EXPECT_EQ(call("creator_interface", R"({"capture":0,"addon":"Details","on":true})").reply_json(), "null");

  // The plan refresh after a publish fails; the publish still answers.
  control(R"("rules":[{"pathPrefix":"/v1/plan/","status":500}])");
  // Clears the log so that the plan request found below can only come from the publish, which also
  // shows that the failing rule was met.
  service().clear_requests();
  const JsonValue published = reply_of(call("creator_publish", R"({"number":1})"));
  EXPECT_EQ(number(published, "number"), 1.0);
  EXPECT_EQ(number(published, "publishedAt"), static_cast<double>(harness_.clock->now_ms()));
  EXPECT_FALSE(requests_to("/v1/plan/").empty()) << "the plan is refreshed after a publish";

  EXPECT_EQ(call("creator_make_stable", R"({"release":1})").reply_json(), "null");
  // Release 4 was never published, while number 1 in the next call already was.
  EXPECT_EQ(code_of(call("creator_make_stable", R"({"release":4})")), "not_on_beta_yet");
  EXPECT_EQ(code_of(call("creator_publish", R"({"number":1})")), "number_taken");

  EXPECT_EQ(call("creator_link", R"({"addon":"HandMade","link":"4242"})").reply_json(), "null");
  // HandMade matches no CurseForge project, so its new link contradicts nothing and there is no
  // conflict to settle.
  EXPECT_EQ(code_of(call("creator_conflict", R"({"addon":"HandMade","keepLink":true})")), "invalid_request");
}

}  // namespace
}  // namespace brenmar
