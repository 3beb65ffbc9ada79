/*
 * Pins down what json_parse accepts, the values it builds and which fault it reports when a text
 * has more than one. The tests rely on an order: size comes first, then UTF-8, then the grammar,
 * with nesting, numbers, surrogates and repeated names judged along the way. Short texts go
 * through parse(), which fills in the document limits unless a test gives its own, and the result
 * is compared as a value or as an exact error. The last tests cover member lookup, error wording
 * and the object builder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "testing/expected_error.h"

namespace brenmar {

// googletest finds PrintTo by argument-dependent lookup, so it must sit in brenmar beside
// JsonError. In the unnamed namespace below it would not be found, and failed comparisons would
// lose the error's text.
void PrintTo(const JsonError& e, std::ostream* os) {
  *os << e.text();
}

namespace {

using Kind = JsonError::Kind;

std::expected<JsonValue, JsonError> parse(std::string_view text, std::size_t bytes = kJsonDocumentBytes,
                                          std::size_t depth = kJsonDocumentDepth) {
  return json_parse(text, bytes, depth);
}

struct SyntaxCase {
  std::string text;
  // Counted in source bytes from 0. A text cut short gives its length, so "[1" gives 2; a misspelt
  // literal gives its first byte, so "tru" gives 0; a bad escape gives the byte after the
  // backslash.
  std::uint64_t offset;
};

class SyntaxFaults : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxFaults, ReportTheOffsetOfTheFault) {
  auto r = parse(GetParam().text);
  ASSERT_FALSE(r.has_value()) << GetParam().text;
  EXPECT_EQ(r.error(), JsonError::syntax(GetParam().offset)) << GetParam().text << ": " << r.error().text();
}

// The form feed and the "1" are separate literals because a hex escape swallows every hex digit
// after it. In the last case the escape counts as the six bytes it takes in the source, which puts
// the x at 10.
INSTANTIATE_TEST_SUITE_P(
    Reader, SyntaxFaults,
    ::testing::Values(SyntaxCase{"", 0}, SyntaxCase{"   ", 3}, SyntaxCase{"tru", 0}, SyntaxCase{"nul", 0},
                      SyntaxCase{"True", 0}, SyntaxCase{"fals", 0}, SyntaxCase{"[1 2]", 3}, SyntaxCase{"[1,]", 3},
                      SyntaxCase{"-", 1}, SyntaxCase{"-a", 1}, SyntaxCase{"1.", 2}, SyntaxCase{"1.e5", 2},
                      SyntaxCase{"1e+", 3}, SyntaxCase{"1e", 2}, SyntaxCase{"01", 1}, SyntaxCase{"[01]", 2},
                      SyntaxCase{"{\"a\":1,}", 7}, SyntaxCase{"{} x", 3}, SyntaxCase{"\xEF\xBB\xBF{}", 0},
                      SyntaxCase{"[", 1}, SyntaxCase{"[1", 2}, SyntaxCase{"{", 1}, SyntaxCase{"{\"a\"", 4},
                      SyntaxCase{"{\"a\" 1}", 5}, SyntaxCase{"{1:2}", 1}, SyntaxCase{"{\"a\":}", 5},
                      SyntaxCase{"\"abc", 4}, SyntaxCase{"\"a\tb\"", 2}, SyntaxCase{"\"\\x\"", 2},
                      SyntaxCase{"\"\\u12g4\"", 2}, SyntaxCase{"\"\\u12\"", 2}, SyntaxCase{"\"\\", 2},
                      SyntaxCase{"]", 0}, SyntaxCase{",", 0}, SyntaxCase{"[,1]", 1}, SyntaxCase{"+1", 0},
                      SyntaxCase{".5", 0},
                      SyntaxCase{"\x0c"
                                 "1",
                                 0},
                      SyntaxCase{"[1]]", 3}, SyntaxCase{"{\"a\":1 \"b\":2}", 7}, SyntaxCase{"[\"\\u00e9\" x]", 10}));

TEST(Reader, LimitsComeBeforeEverythingElse) {
  // A text of exactly the limit passes. One trailing blank then makes it 4 bytes and too large,
  // though the blank means nothing to the grammar.
  EXPECT_TRUE(parse("[1]", 3).has_value());
  auto r = parse("[1] ", 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), JsonError::too_large(3));
  EXPECT_EQ(r.error().text(), "the JSON is larger than 3 bytes");
  // Not JSON at all, and still too large first.
  EXPECT_EQ(testing::error_of(parse("\xff\xff\xff\xff", 3)), JsonError::too_large(3));
  // Encoding is checked before the grammar, also inside strings.
  EXPECT_EQ(testing::error_of(parse("[\"\xc3\"]")), JsonError::not_utf8());
  EXPECT_EQ(testing::error_of(parse("\xed\xa0\x80")), JsonError::not_utf8());          // a raw surrogate
  EXPECT_EQ(testing::error_of(parse("\"\xc0\xaf\"")), JsonError::not_utf8());          // overlong
  EXPECT_EQ(testing::error_of(parse("\"\xf4\x90\x80\x80\"")), JsonError::not_utf8());  // above U+10FFFF
}

TEST(Reader, NestingStopsAtTheDepthLimit) {
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse(nested(32)).has_value());
  EXPECT_EQ(testing::error_of(parse(nested(33))), JsonError::too_deep(32));
  EXPECT_EQ(testing::error_of(parse(nested(33))).text(), "the JSON nests deeper than 32 levels");
  // An empty container at the limit is refused too.
  EXPECT_EQ(testing::error_of(json_parse("{\"a\":[[[[[[[[]]]]]]]]}", 64, 8)), JsonError::too_deep(8));
  // The object counts as a level too: one object and seven arrays make exactly 8.
  EXPECT_TRUE(json_parse("{\"a\":[[[[[[[]]]]]]]}", 64, 8).has_value());
  // Deep input never reaches the call stack.
  std::string deep(100000, '[');
  EXPECT_EQ(testing::error_of(json_parse(deep, deep.size(), 32)), JsonError::too_deep(32));
  // Takes both limits to the edge, with 5000 levels in 10000 bytes, and shows that only the given
  // limit stops deep nesting.
  EXPECT_TRUE(json_parse(nested(5000), 10000, 5000).has_value());
}

TEST(Reader, Numbers) {
  struct Case {
    const char* text;
    double value;
    bool negative_zero;
  };
  // Too small is no fault: 1e-400 becomes zero and keeps its sign. 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and rounds to the even one, 9007199254740992.
  for (const Case& c : {Case{"1e-400", 0.0, false}, Case{"-1e-400", 0.0, true}, Case{"-0", 0.0, true},
                        Case{"1E2", 100.0, false}, Case{"0.1", 0.1, false}, Case{"-12.5e-1", -1.25, false},
                        Case{"1.7976931348623157e308", 1.7976931348623157e308, false}, Case{"5e-324", 5e-324, false},
                        Case{"0e99999999999999", 0.0, false}, Case{"9007199254740993", 9007199254740992.0, false}}) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().text();
    ASSERT_TRUE(r->is_number());
    EXPECT_EQ(*r->as_number(), c.value) << c.text;
    // 0.0 and -0.0 compare equal, so the check above cannot see a lost minus sign.
    EXPECT_EQ(std::signbit(*r->as_number()), c.negative_zero || c.value < 0) << c.text;
  }
  // Too large is a fault, unlike too small: no infinity may come out, not even from a number
  // inside an array.
  for (const char* text : {"1e400", "-2e308", "1e99999999999999999999", "[1,2e400]"}) {
    auto r = parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), JsonError::number_too_large()) << text;
  }
}

TEST(Reader, Strings) {
  auto str = [](std::string_view text) {
    auto r = json_parse(text, 100, 4);
    // A refusal and a value of another kind both become "<refused>", so a failed comparison shows
    // it instead of reading a missing value.
    return r && r->is_string() ? *r->as_string() : std::string("<refused>");
  };
  EXPECT_EQ(str("\"\\u00e9\""), "\xc3\xa9");
  EXPECT_EQ(str("\"\xc3\xa9\""), "\xc3\xa9");
  // A surrogate pair is joined into one character: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, four
  // bytes in UTF-8.
  EXPECT_EQ(str("\"\\ud83d\\ude00\""), "\xf0\x9f\x98\x80");
  // Built by length, because a literal "\0" would turn into an empty string.
  EXPECT_EQ(str("\"\\u0000\""), std::string(1, '\0'));
  EXPECT_EQ(str("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(str("\"\x7f\""), "\x7f");
  // A low half alone, a high half alone, and high halves followed by something other than a low
  // one. In the fifth text the last two escapes do pair up, but the first is still left alone.
  for (const char* text : {"\"\\ude00\"", "\"\\ud83d\"", "\"\\ud83d\xc3\xa9\"", "\"\\ud83d\\u0041\"",
                           "\"\\ud83d\\ud83d\\ude00\"", "[\"\\ud800\",1]"}) {
    auto r = parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), JsonError::lone_surrogate()) << text;
  }
  // A syntax fault later in the same string wins over a lone surrogate found earlier.
  EXPECT_EQ(testing::error_of(parse("\"\\ud800\t\"")), JsonError::syntax(7));
}

// Plain bytes are read in runs, several at a time: a quotation mark, an escape or a
// control byte is found wherever it falls in the run.
TEST(Reader, StringsEndAndEscapeAtAnyByte) {
  // Moves the byte of interest through 24 successive positions, with plain bytes before and after
  // it.
  for (std::size_t at = 0; at < 24; ++at) {
    const std::string before(at, 'a');
    const std::string after(24 - at, 'b');
    EXPECT_EQ(*parse("\"" + before + "\"")->as_string(), before) << at;
    EXPECT_EQ(*parse("\"" + before + "\\n" + after + "\"")->as_string(), before + "\n" + after) << at;
    EXPECT_EQ(*parse("\"" + before + "\xc3\xa9" + after + "\"")->as_string(), before + "\xc3\xa9" + after) << at;
    // The opening quotation mark is byte 0, so the control byte after the plain ones stands at at
    // + 1. The unclosed string below is at + 1 bytes long and gives the same offset for its end.
    EXPECT_EQ(testing::error_of(parse("\"" + before + "\x1f" + after + "\"")), JsonError::syntax(at + 1)) << at;
    EXPECT_EQ(testing::error_of(parse("\"" + before)), JsonError::syntax(at + 1)) << at;
  }
}

// Whole numbers are the doubles the C library reads from the same text.
TEST(Reader, WholeNumbersAsTheLibraryReadsThem) {
  // The list crosses 2^53. Up to there each whole number is exactly a double; beyond it the reader
  // has to round as strtod does.
  for (const char* text : {"0", "7", "-7", "123456789012345", "-999999999999999", "1000000000000000",
                           "9007199254740993", "12345678901234567890123", "-100000000000000000000"}) {
    auto r = parse(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(*r->as_number(), std::strtod(text, nullptr)) << text;
  }
  // An integer zero has no sign, so reading whole numbers as integers must not lose this minus.
  EXPECT_TRUE(std::signbit(*parse("-0")->as_number()));
}

TEST(Reader, DuplicateMembers) {
  auto r = parse("{\"a\":1,\"b\":2,\"a\":3}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), JsonError::duplicate_member("a"));
  EXPECT_EQ(r.error().text(), "an object names a member twice: a");
  // An escaped name equals the plain one; case matters.
  EXPECT_EQ(testing::error_of(parse("{\"a\":1,\"\\u0061\":2}")), JsonError::duplicate_member("a"));
  EXPECT_TRUE(parse("{\"a\":1,\"A\":2}").has_value());
  // The same name in different objects is fine.
  EXPECT_TRUE(parse("{\"a\":{\"a\":1},\"b\":{\"a\":2}}").has_value());
  // A fault inside the repeated member's value comes first.
  EXPECT_EQ(testing::error_of(parse("{\"a\":1,\"a\":[1 2]}")), JsonError::syntax(14));
  // The repetition is reported before a later fault.
  EXPECT_EQ(testing::error_of(parse("{\"a\":1,\"a\":2 x")), JsonError::duplicate_member("a"));
  // Large objects, where the index takes over from the linear scan.
  std::string big = "{";
  for (int i = 0; i < 500; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Cuts off the last comma, so the 500 distinct names form a valid object.
  EXPECT_TRUE(parse(big.substr(0, big.size() - 1) + "}").has_value());
  EXPECT_EQ(testing::error_of(parse(big + "\"k321\":0}")), JsonError::duplicate_member("k321"));
  // Repeats the newest name, which is caught only if the member just before is already known.
  EXPECT_EQ(testing::error_of(parse(big + "\"k499\":0}")), JsonError::duplicate_member("k499"));
}

TEST(Reader, BuildsTheDocumentInOrder) {
  auto r = parse(" {\"z\": [true, false, null, \"s\", 2], \"a\": {}} ");
  ASSERT_TRUE(r);
  const JsonObject& o = *r->as_object();
  ASSERT_EQ(o.size(), 2u);
  // Members keep the order of the text: "z" stays ahead of "a".
  EXPECT_EQ(o[0].key, "z");
  EXPECT_EQ(o[1].key, "a");
  EXPECT_EQ(o[0].value, JsonValue(JsonArray{true, false, nullptr, "s", 2}));
  EXPECT_EQ(o[1].value, JsonValue(JsonObject{}));
}

TEST(Reader, MemberLookup) {
  auto obj = parse("{\"k\":1,\"k2\":2}");
  ASSERT_TRUE(obj);
  ASSERT_NE(json_member(*obj, "k"), nullptr);
  EXPECT_EQ(*json_member(*obj, "k"), JsonValue(1));
  EXPECT_EQ(json_member(*obj, "k3"), nullptr);
  // Asking a value that is not an object gives null, the same answer as for an absent name.
  EXPECT_EQ(json_member(*parse("[1]"), "k"), nullptr);
}

// Covers the wordings not already checked beside the size, depth and repeated-name tests.
TEST(Reader, ErrorTexts) {
  EXPECT_EQ(JsonError::not_utf8().text(), "the JSON is not valid UTF-8");
  EXPECT_EQ(JsonError::syntax(7).text(), "not valid JSON at byte 7");
  EXPECT_EQ(JsonError::lone_surrogate().text(), "a string holds a lone surrogate");
  EXPECT_EQ(JsonError::number_too_large().text(), "a number is too large to be represented");
}

TEST(Builders, ObjectBuilderRefusesRepeatedKeys) {
  // A repeated key makes the whole build fail; neither value is quietly chosen.
  EXPECT_FALSE(json_object({{"a", 1}, {"b", 2}, {"a", 3}}).has_value());
  auto ok = json_object({{"b", 1}, {"a", 2}});
  ASSERT_TRUE(ok);
  // The names come out sorted although "b" was given first.
  EXPECT_EQ(json_write(*ok), "{\"a\":2,\"b\":1}");
}

}  // namespace
}  // namespace brenmar
