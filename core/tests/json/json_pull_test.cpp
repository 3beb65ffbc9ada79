/*
 * Holds JsonPull, which hands out a document one value at a time, to the verdicts of json_parse,
 * then checks its calls singly. The first test sends good and broken texts through both readers,
 * using two helpers that reduce the outcomes to one comparable type. The others walk a document in
 * order, opening a container, moving to the next member or element and taking its value. They show
 * that asking for the wrong kind does no harm, while a real fault makes the later reads fail.
 */
#include "json/json_pull.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_reader.h"

namespace brenmar {
namespace {

// The whole text read by skip(), as a reader that keeps nothing reads it: its verdict,
// or its fault.
std::expected<void, JsonError> pulled(std::string_view text, std::size_t bytes = 4096, std::size_t depth = 8) {
  // skip() takes one whole value and finish() makes sure nothing else follows, so both are needed
  // to judge a text: in "[] []" the first array alone is fine.
  JsonPull pull(text, bytes, depth);
  if (pull.skip() && pull.finish()) return {};
  // A refusal must leave a fault behind. If it did not, this check fails and the fallback below
  // still gives the helper something to return.
  EXPECT_TRUE(pull.failed()) << text;
  return std::unexpected(pull.error().value_or(JsonError::syntax(0)));
}

// Drops the value json_parse builds, since pulled() has none to compare it with.
std::expected<void, JsonError> parsed(std::string_view text, std::size_t bytes = 4096, std::size_t depth = 8) {
  auto value = json_parse(text, bytes, depth);
  if (!value) return std::unexpected(value.error());
  return {};
}

// nested(2) is "[[]]". nested(9) goes one level past the default depth of 8 that both helpers
// share.
std::string nested(std::size_t arrays) {
  return std::string(arrays, '[') + std::string(arrays, ']');
}

// What it takes is what json_parse takes, and it refuses the rest with the same fault:
// the containers it opens and closes, the commas and colons between their parts, the
// names it sees twice and the nesting it counts are its own.
TEST(JsonPull, ReadsAndRefusesAsTheDocumentReader) {
  std::string large = "{";
  // Ends in a comma on purpose, so that each use can add a last member and the brace. "k7" repeats
  // an early name, "k39" the newest one, and "new" none.
  for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  const std::vector<std::string> texts = {"{}",
                                          "[]",
                                          " [ ] ",
                                          "{\"a\":[1,{\"b\":null}],\"c\":\"x\"}",
                                          "[true,false,null,-0,1e5,\"\\u00e9\"]",
                                          "\"plain\"",
                                          "12",
                                          "{\"a\":{},\"b\":[],\"c\":{\"a\":1}}",
                                          "[[[[[[[[]]]]]]]]",
                                          nested(9),
                                          "{\"a\":[[[[[[[1]]]]]]]}",
                                          "{\"a\":[[[[[[[[1]]]]]]]]}",
                                          "",
                                          " ",
                                          "[",
                                          "[1",
                                          "[1,",
                                          "[1,]",
                                          "[,1]",
                                          "[1 2]",
                                          "[1]]",
                                          "{",
                                          "{\"a\"",
                                          "{\"a\":",
                                          "{\"a\":1",
                                          "{\"a\":1,",
                                          "{\"a\":1,}",
                                          "{,}",
                                          "{\"a\" 1}",
                                          "{1:2}",
                                          "{\"a\":}",
                                          "{\"a\":1 \"b\":2}",
                                          "{\"a\":1,\"b\":2,\"a\":3}",
                                          "{\"a\":1,\"\\u0061\":2}",
                                          "{\"a\":{\"a\":1},\"b\":{\"a\":2}}",
                                          "{\"x\":{\"a\":1,\"a\":2}}",
                                          "[{\"a\":1,\"a\":1}]",
                                          large + "\"k7\":0}",
                                          large + "\"k39\":0}",
                                          large + "\"new\":0}",
                                          "{} x",
                                          "[] []",
                                          "tru",
                                          "nul",
                                          "[fals]",
                                          "\"abc",
                                          "\"a\tb\"",
                                          "\"\\x\"",
                                          "[\"\\ud800\",1]",
                                          "{\"\\ud800\":1}",
                                          "1e400",
                                          "[1,2e400]",
                                          "01",
                                          "-",
                                          "\xEF\xBB\xBF{}",
                                          "[\"\xff\"]",
                                          "]",
                                          ",",
                                          ":",
                                          "}"};
  // Equal means the same fault in full, with its offset or name, not merely that both refuse. A
  // text with two faults may differ: for a repeated name whose value is broken, json_parse reports
  // the broken value.
  for (const std::string& text : texts) EXPECT_EQ(pulled(text), parsed(text)) << text;
  // Two faults: the repeated name is seen before its value is read.
  EXPECT_EQ(pulled("{\"a\":1,\"a\":[1 2]}"), std::unexpected(JsonError::duplicate_member("a")));
  // 5002 bytes against a limit of 100. The text is otherwise a valid empty array, so only its size
  // can be the reason.
  const std::string big = "[" + std::string(5000, ' ') + "]";
  EXPECT_EQ(pulled(big, 100), std::unexpected(JsonError::too_large(100)));
}

TEST(JsonPull, GivesWhatTheReaderAsksForInOrder) {
  JsonPull pull(R"({"name":"A\"b","n":-2.5,"list":[1,{"skip":[true]},"x"],"end":null})", 4096, 8);
  std::string_view key;
  std::string text;
  double number = 0;
  ASSERT_TRUE(pull.begin_object());
  ASSERT_TRUE(pull.next_member(key));
  EXPECT_EQ(key, "name");
  // A wrong guess returns false and leaves the value in place, which is why text() below can still
  // read it.
  EXPECT_FALSE(pull.number(number)) << "a text is no number";
  EXPECT_FALSE(pull.failed()) << "asking for another kind is no fault";
  ASSERT_TRUE(pull.text(text));
  EXPECT_EQ(text, "A\"b");
  ASSERT_TRUE(pull.next_member(key));
  EXPECT_EQ(key, "n");
  // peek() tells the kind without taking the value, so number() still finds -2.5.
  EXPECT_EQ(pull.peek(), JsonKind::Number);
  ASSERT_TRUE(pull.number(number));
  EXPECT_EQ(number, -2.5);
  ASSERT_TRUE(pull.next_member(key));
  EXPECT_EQ(key, "list");
  ASSERT_TRUE(pull.begin_array());
  ASSERT_TRUE(pull.next_element());
  ASSERT_TRUE(pull.number(number));
  EXPECT_EQ(number, 1);
  ASSERT_TRUE(pull.next_element());
  // Passes over the whole object, with the array inside it, so the next element is "x".
  ASSERT_TRUE(pull.skip());
  ASSERT_TRUE(pull.next_element());
  ASSERT_TRUE(pull.text(text));
  EXPECT_EQ(text, "x");
  // The false that ends the array also closes it. There is no separate call to leave it, and
  // next_member() goes straight on in the outer object.
  EXPECT_FALSE(pull.next_element()) << "the array ends";
  ASSERT_TRUE(pull.next_member(key));
  EXPECT_EQ(key, "end");
  EXPECT_EQ(pull.peek(), JsonKind::Null);
  // A null is taken with skip(), like a value the reader does not want.
  ASSERT_TRUE(pull.skip());
  // next_member() returns false both at the end of the object and on a fault, so a caller has to
  // ask failed() to tell them apart.
  EXPECT_FALSE(pull.next_member(key)) << "the object ends";
  EXPECT_FALSE(pull.failed());
  EXPECT_TRUE(pull.finish());
}

TEST(JsonPull, AFaultStopsEveryLaterRead) {
  JsonPull pull(R"({"a":1,"a":"x"})", 4096, 8);
  std::string_view key;
  double number = 0;
  ASSERT_TRUE(pull.begin_object());
  ASSERT_TRUE(pull.next_member(key));
  ASSERT_TRUE(pull.number(number));
  // The repeat is found while the second name is read, before its value. Here false means a fault,
  // although the object has not ended.
  EXPECT_FALSE(pull.next_member(key));
  EXPECT_EQ(pull.error(), JsonError::duplicate_member("a"));
  std::string text;
  // The value waiting here is a text, so this read would fit it. It fails because the earlier
  // fault stays in force.
  EXPECT_FALSE(pull.text(text));
  EXPECT_FALSE(pull.skip());
  EXPECT_FALSE(pull.finish());

  JsonPull unfinished("[1,2]", 4096, 8);
  ASSERT_TRUE(unfinished.begin_array());
  EXPECT_FALSE(unfinished.finish()) << "an array still open is no whole text";
}

}  // namespace
}  // namespace brenmar
