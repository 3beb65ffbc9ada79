/*
 * Pins down how the small readers of document members treat values of the wrong type, range or
 * spelling. Most tests walk a table that pairs a JSON text with the expected result: the text goes
 * through the shared parse helper, one reader is called on the value, and the text is streamed
 * into the failure message. Some readers drop what they do not recognise and others refuse the
 * whole entry with a fixed error, and the tables show which does what. The tests share no state
 * and can run in any order.
 */
#include "signed_documents/document_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "signed_documents/parsed_json.h"
#include "signed_documents/refusal_order.h"

namespace brenmar {
namespace {

using testing::parse;

// Unknown elements are skipped, not refused, and order and duplicates survive. In the first row
// "gamma" and 3 drop out while both "beta" entries stay, so five elements read as three channels.
// Case and stray blanks count as a different word.
TEST(MemberReaders, ChannelListTakesOnlyTheTwoExactWords) {
  struct Row {
    const char* list;
    std::vector<Channel> channels;
  };
  const Row rows[] = {
      {R"(["beta","stable","gamma",3,"beta"])", {Channel::Beta, Channel::Stable, Channel::Beta}},
      {R"(["Stable"])", {}},
      {R"([])", {}},
      {R"([null,true,[],{},"stable "," stable"])", {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read_channel_list(*parse(row.list).as_array()), row.channels) << row.list;
  }
}

TEST(MemberReaders, IntegerRule) {
  struct Row {
    const char* value;
    std::optional<std::int64_t> integer;
  };
  // The value decides, not its spelling, so 1.0 reads as 1. The accepted range ends at 2^53 - 1 on
  // both sides, because a double can no longer tell neighbouring integers apart beyond it. A
  // number inside quotes is a text and gives nothing.
  const Row rows[] = {
      {"1", 1},
      {"1.0", 1},
      {"-3", -3},
      {"0", 0},
      {"-0", 0},
      {"9007199254740991", 9007199254740991},
      {"-9007199254740991", -9007199254740991},
      {"9007199254740992", std::nullopt},
      {"-9007199254740992", std::nullopt},
      {"1e300", std::nullopt},
      {"12.5", std::nullopt},
      {"\"12\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const Row& row : rows) {
    const JsonValue value = parse(row.value);
    EXPECT_EQ(json_integer(&value), row.integer) << row.value;
  }
  // A null pointer is accepted as input and reads as no integer.
  EXPECT_EQ(json_integer(nullptr), std::nullopt);
}

TEST(MemberReaders, ReleaseEntry) {
  struct Row {
    const char* entry;
    std::optional<AdminReleaseEntry> read;  // none: the entry fails
  };
  // Milliseconds since the Unix epoch; the same instant as 2023-11-14T22:13:20Z in the first row.
  const std::int64_t t = 1'700'000'000'000;
  // Only an integer number and a channels array are required, and without either the entry fails.
  // The optional members never fail it: a publishedAt that is no real time, such as 30 February,
  // becomes none, and a beenOnStable that is not the literal true becomes false. Unknown members
  // are ignored.
  const Row rows[] = {
      {R"({"number":4,"publishedAt":"2023-11-14T22:13:20Z","channels":["stable","beta"],"beenOnStable":true})",
       AdminReleaseEntry{4, t, {Channel::Stable, Channel::Beta}, true}},
      {R"({"number":-3,"channels":[]})", AdminReleaseEntry{-3, std::nullopt, {}, false}},
      {R"({"number":1,"publishedAt":"yesterday","channels":[]})", AdminReleaseEntry{1, std::nullopt, {}, false}},
      {R"({"number":1,"publishedAt":5,"channels":[]})", AdminReleaseEntry{1, std::nullopt, {}, false}},
      {R"({"number":1,"publishedAt":"2024-02-30T00:00:00Z","channels":[]})",
       AdminReleaseEntry{1, std::nullopt, {}, false}},
      {R"({"number":1,"channels":[],"beenOnStable":"true"})", AdminReleaseEntry{1, std::nullopt, {}, false}},
      {R"({"number":1,"channels":[],"beenOnStable":1})", AdminReleaseEntry{1, std::nullopt, {}, false}},
      {R"({"number":1,"channels":["stable","later",2],"extra":{}})",
       AdminReleaseEntry{1, std::nullopt, {Channel::Stable}, false}},
      {R"({"number":12.5,"channels":[]})", std::nullopt},
      {R"({"number":"12","channels":[]})", std::nullopt},
      {R"({"number":9007199254740992,"channels":[]})", std::nullopt},
      {R"({"channels":[]})", std::nullopt},
      {R"({"Number":1,"channels":[]})", std::nullopt},
      {R"({"number":1})", std::nullopt},
      {R"({"number":1,"channels":"stable"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(7)", std::nullopt},
  };
  for (const Row& row : rows) {
    auto read = read_release_entry(parse(row.entry));
    if (row.read) {
      ASSERT_TRUE(read) << row.entry;
      EXPECT_EQ(*read, *row.read) << row.entry;
    } else {
      ASSERT_FALSE(read) << row.entry;
      EXPECT_EQ(read.error().kind, VerifyKind::DocumentMalformed) << row.entry;
    }
  }
}

TEST(MemberReaders, DependencyAddon) {
  EXPECT_EQ(read_dependency_addon(parse(R"({"addon":"details","why":1})")), "details");
  // An empty name is still a text, so this reader passes it on; only a missing or non-text member
  // is refused.
  EXPECT_EQ(read_dependency_addon(parse(R"({"addon":""})")), "");
  for (const char* bad : {R"({"addon":5})", R"({"addon":null})", R"({})", R"("details")", R"([{"addon":"x"}])"}) {
    auto read = read_dependency_addon(parse(bad));
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error(), verify_error(VerifyKind::ManifestMalformed, "a dependency")) << bad;
  }
}

TEST(MemberReaders, NamedTexts) {
  const JsonValue doc = parse(R"({"keyId":"k","statement":"s","signature":"g","n":1})");
  // Results follow the order of the names asked for, not of the document: keyId comes first in the
  // text, yet "s" comes first in the result.
  const std::string_view all[] = {"statement", "keyId", "signature"};
  auto texts = read_named_texts(doc, all, "attestation");
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::vector<std::string_view>{"s", "k", "g"}));
  EXPECT_TRUE(read_named_texts(doc, {}, "attestation")->empty());

  struct Bad {
    const char* doc;
    std::string_view name;
  };
  for (const Bad& bad : {Bad{R"({"keyId":"k"})", "statement"}, Bad{R"({"n":1})", "n"},
                         Bad{R"({"Statement":"s"})", "statement"}, Bad{R"(["statement"])", "statement"}}) {
    const std::string_view names[] = {bad.name};
    // The parsed value is a temporary that ends with this statement, so only the error may be used
    // afterwards. That error carries the label passed in, not the name of the member at fault.
    auto read = read_named_texts(parse(bad.doc), names, "releaseSignature");
    ASSERT_FALSE(read) << bad.doc;
    EXPECT_EQ(read.error(), verify_error(VerifyKind::DocumentMalformed, "releaseSignature")) << bad.doc;
  }
}

TEST(MemberReaders, FirstEmptyValue) {
  const JsonValue doc = parse(R"([1,"x",[],{},"",0,null,false,-0,0.5])");
  const JsonArray& a = *doc.as_array();
  std::vector<const JsonValue*> values;
  // The pointers refer to elements inside doc, which therefore has to outlive them.
  for (const JsonValue& v : a) values.push_back(&v);

  // Over 1, "x", [], {}, "" and 0: the empty text first, then 0, then nothing.
  std::span<const JsonValue* const> first_six(values.data(), 6);
  // The position is both input and output. A hit leaves it one past the element found, so the next
  // call resumes there: the empty text at index 4 gives 5, the 0 at index 5 gives 6, and the
  // failed third call leaves it at the end.
  std::size_t position = 0;
  EXPECT_TRUE(first_empty_json_value(first_six, position));
  EXPECT_EQ(position, 5u);
  EXPECT_TRUE(first_empty_json_value(first_six, position));
  EXPECT_EQ(position, 6u);
  EXPECT_FALSE(first_empty_json_value(first_six, position));
  EXPECT_EQ(position, 6u);

  // null, false and -0 are empty too; 0.5 is not.
  std::vector<std::size_t> found;
  // The cursor still holds 6 from the calls above and has to be rewound before another walk.
  position = 0;
  while (first_empty_json_value(values, position)) found.push_back(position - 1);
  EXPECT_EQ(found, (std::vector<std::size_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(position, values.size());

  // A missing member counts as empty.
  const std::vector<const JsonValue*> with_missing = {values[0], nullptr};
  position = 0;
  EXPECT_TRUE(first_empty_json_value(with_missing, position));
  EXPECT_EQ(position, 2u);
}

TEST(MemberReaders, AnyNonzeroByte) {
  const std::uint8_t zeros[] = {0, 0};
  const std::uint8_t some[] = {0, 1};
  EXPECT_FALSE(any_nonzero_byte(true, std::span<const std::uint8_t>()));
  EXPECT_FALSE(any_nonzero_byte(true, zeros));
  EXPECT_TRUE(any_nonzero_byte(true, some));
  // The first argument switches the whole test off: with false, even a nonzero byte is not
  // reported.
  EXPECT_FALSE(any_nonzero_byte(false, some));
  const std::vector<Channel> stable_only = {Channel::Stable};
  const std::vector<Channel> with_beta = {Channel::Stable, Channel::Beta};
  // The same function takes channels, where Stable counts as zero and Beta does not.
  EXPECT_FALSE(any_nonzero_byte(true, stable_only));
  EXPECT_TRUE(any_nonzero_byte(true, with_beta));
  EXPECT_FALSE(any_nonzero_byte(false, with_beta));
}

TEST(Channels, Names) {
  EXPECT_EQ(channel_name(Channel::Stable), "stable");
  EXPECT_EQ(channel_name(Channel::Beta), "beta");
  EXPECT_EQ(channel_from_name("beta"), Channel::Beta);
  EXPECT_EQ(channel_from_name("Beta"), std::nullopt);
  EXPECT_EQ(channel_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace brenmar
