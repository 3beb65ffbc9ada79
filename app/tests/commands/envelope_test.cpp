/*
 * Compares the exact envelope text for replies, errors and refusals, which go under "ok", "error"
 * and "reject". Each text is then parsed again to prove that it is valid JSON with a single
 * member.
 */
#include "commands/command_outcome.h"

#include <gtest/gtest.h>

#include "errors/error_code.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {
namespace {

struct EnvelopeCase {
  const char* what;
  CommandOutcome outcome;
  std::string envelope;
};

TEST(Envelope, CarriesExactlyOneOfTheThreeShapes) {
  // Reply members keep the order they were given in, so "b" stays before "a". In the bad UTF-8
  // case the bytes ff and c3 each turn into one replacement character, ef bf bd, which keeps the
  // envelope parseable.
  const EnvelopeCase cases[] = {
      {"reply record", CommandOutcome::reply_text(R"({"b":1,"a":[true]})"), R"({"ok":{"b":1,"a":[true]}})"},
      {"null reply", CommandOutcome::reply_null(), R"({"ok":null})"},
      {"ordered reply", CommandOutcome::reply(JsonValue(JsonObject{{"z", 1}, {"a", "x"}})),
       R"({"ok":{"z":1,"a":"x"}})"},
      {"error", CommandError::internal(),
       R"({"error":{"code":"internal","message":"Something went wrong inside the app. Try again."}})"},
      {"error from the table", command_error(ErrorCode::Installing),
       "{\"error\":{\"code\":\"installing\",\"message\":" +
           [] {
             // Escapes the table's message as a JSON string, so this case follows the table when
             // the wording changes.
             std::string m;
             json_append_string(m, command_error(ErrorCode::Installing).message());
             return m;
           }() +
           "}}"},
      {"refusal", Refusal{"Command \"x\"\n not found"}, R"({"reject":"Command \"x\"\n not found"})"},
      {"refusal with bad UTF-8", Refusal{"Command a\xff\xc3 not found"},
       "{\"reject\":\"Command a\xef\xbf\xbd\xef\xbf\xbd not found\"}"},
  };
  for (const EnvelopeCase& c : cases) {
    std::string text = envelope_text(c.outcome);
    EXPECT_EQ(text, c.envelope) << c.what;
    auto parsed = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
    ASSERT_TRUE(parsed.has_value()) << c.what;
    ASSERT_EQ(parsed->as_object()->size(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace brenmar
