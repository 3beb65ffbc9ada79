#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {
namespace {

TEST(Writer, NumbersInEcmaScriptForm) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {
           Case{0.0, "0"},
           Case{-0.0, "0"},
           Case{1e21, "1e+21"},
           Case{1e20, "100000000000000000000"},
           Case{0.000001, "0.000001"},
           Case{0.0000001, "1e-7"},
           Case{0.1 + 0.2, "0.30000000000000004"},
           Case{9007199254740992.0, "9007199254740992"},
           Case{123.0, "123"},
           Case{123.45, "123.45"},
           Case{0.001234, "0.001234"},
           Case{1.5e-7, "1.5e-7"},
           Case{-1.5, "-1.5"},
           Case{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
           Case{std::numeric_limits<double>::denorm_min(), "5e-324"},
           Case{-5e-324, "-5e-324"},
           Case{1e16, "10000000000000000"},
           Case{123456789012345680000.0, "123456789012345680000"},
           Case{4.35, "4.35"},
           Case{2e-3, "0.002"},
           Case{-1e-7, "-1e-7"},
       }) {
    EXPECT_EQ(json_write(JsonValue(c.value)), c.text) << c.text;
  }
}

TEST(Writer, EveryFiniteNumberReadsBackExactly) {
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string text = json_write(JsonValue(d));
    auto back = json_parse(text, 64, 1);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back->as_number(), d) << text;
    ASSERT_TRUE(is_canonical_json(text)) << text;
  }
}

TEST(Writer, NonFiniteNumbersNeverLookCanonical) {
  std::string text = json_write(JsonValue(JsonArray{std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(text, "[null]");
  auto back = json_parse(text, 100, 4);
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back->as_array())[0].is_null());
}

TEST(Writer, ExactIntegersKeepEveryDigitInTheOrderedForm) {
  struct Case {
    JsonValue value;
    const char* ordered;
    const char* canonical;
  };
  const Case cases[] = {
      {JsonValue::signed_integer(0), "0", "0"},
      {JsonValue::signed_integer(-1), "-1", "-1"},
      {JsonValue::unsigned_integer(9007199254740993u), "9007199254740993", "9007199254740992"},
      {JsonValue::signed_integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807",
       "9223372036854776000"},
      {JsonValue::signed_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808",
       "-9223372036854776000"},
      {JsonValue::unsigned_integer(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615",
       "18446744073709552000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.kind(), JsonKind::Number);
    EXPECT_EQ(c.value.as_number(), nullptr);
    EXPECT_EQ(json_write_ordered(JsonValue(JsonArray{c.value})), std::string("[") + c.ordered + "]");
    EXPECT_EQ(json_write(c.value), c.canonical);
    // Both forms read back as a number.
    auto back = json_parse(json_write_ordered(c.value), 100, 4);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->is_number());
  }
  EXPECT_NE(JsonValue::signed_integer(5), JsonValue(5));
}

TEST(Writer, MembersSortByUtf16CodeUnits) {
  JsonValue v(JsonObject{{"b", 1}, {"a", 2}, {"B", 3}});
  EXPECT_EQ(json_write(v), "{\"B\":3,\"a\":2,\"b\":1}");
  // U+1F600 (D83D DE00) sorts before U+E000 and U+FFFD, unlike by code points.
  JsonValue w(JsonObject{{"\xee\x80\x80", 1}, {"\xef\xbf\xbd", 2}, {"\xf0\x9f\x98\x80", 3}});
  EXPECT_EQ(json_write(w), "{\"\xf0\x9f\x98\x80\":3,\"\xee\x80\x80\":1,\"\xef\xbf\xbd\":2}");
  // The ordered writer keeps the members' own order.
  EXPECT_EQ(json_write_ordered(v), "{\"b\":1,\"a\":2,\"B\":3}");
}

TEST(Writer, Utf16Order) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  for (const Case& c : {Case{"", "", 0}, Case{"", "a", -1}, Case{"ab", "a", 1}, Case{"a", "b", -1},
                        Case{"\xf0\x9f\x98\x80", "\xee\x80\x80", -1},  // surrogate pair < U+E000
                        Case{"\xed\x9f\xbf", "\xf0\x90\x80\x80", -1},  // U+D7FF < U+10000
                        Case{"\xf0\x90\x80\x80", "\xf0\x90\x80\x81", -1}, Case{"x\xc3\xa9", "x\xc3\xa8", 1},
                        Case{"\x7f", "\xc2\x80", -1}}) {
    auto got = cmp_utf16(c.a, c.b);
    int sign = got < 0 ? -1 : (got > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.want) << c.a << " vs " << c.b;
  }
}

TEST(Writer, StringEscapes) {
  std::string s = std::string("\0\x1f\x7f/\xc3\xa9\"\\\b\t\n\f\r", 13);
  EXPECT_EQ(json_write(JsonValue(s)), std::string("\"\\u0000\\u001f\x7f/\xc3\xa9\\\"\\\\\\b\\t\\n\\f\\r\""));
}

TEST(Writer, ContainersAndDeepNesting) {
  EXPECT_EQ(json_write(JsonValue(JsonArray{})), "[]");
  EXPECT_EQ(json_write(JsonValue(JsonObject{})), "{}");
  EXPECT_EQ(json_write(JsonValue(JsonArray{nullptr, true, false, "x", JsonArray{1}})), "[null,true,false,\"x\",[1]]");
  // Deep values are written without recursion.
  JsonValue deep = JsonArray{};
  for (int i = 0; i < 20000; ++i) {
    JsonArray outer;
    outer.push_back(std::move(deep));
    deep = JsonValue(std::move(outer));
  }
  std::string text = json_write(deep);
  EXPECT_EQ(text.size(), 2u * 20001);
  EXPECT_EQ(text.substr(0, 3), "[[[");
}

TEST(Canonical, RecognisesOnlyTheWriterOwnForm) {
  for (const char* text : {"{\"a\": 1}", "{\"b\":1,\"a\":2}", "1.0", "1e2", "\"\\/\"", "\"\\u0041\"", " 1",
                           "{\"a\":1,\"a\":1}", "\"\\ud800\"", "-0", "1E+21", "\"\\u001F\""}) {
    EXPECT_FALSE(is_canonical_json(text)) << text;
  }
  for (const char* text : {"{\"a\":2,\"b\":1}", "1", "\"/\"", "[1e+21,0.5,null]", "\"\\u001f\"", "{}"}) {
    EXPECT_TRUE(is_canonical_json(text)) << text;
  }
}

TEST(Canonical, RoundTripOfAMixedDocument) {
  const char* text =
      "{\"a\":{\"x\":-1.5e-7,\"y\":[true,false,null]},\"b\":\"\\n\xc3\xa9\",\"c\":1e+300,\"\xf0\x9f\x98\x80\":[],"
      "\"\xee\x80\x80\":0}";
  auto parsed = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json_write(*parsed), text);
  EXPECT_TRUE(is_canonical_json(text));
}

}  // namespace
}  // namespace brenmar
