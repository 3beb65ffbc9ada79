/*
 * Checks how a command's arguments are read from JSON text and how refusals are worded.
 * parse_command_args first accepts or refuses the whole text by size, depth, syntax and being an
 * object; the typed readers then take one key each from the result. Both steps give either a value
 * or a Refusal whose text names the command. The texts are compared closely, so a change of
 * wording in the readers shows up here.
 */
#include "commands/command_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brenmar {
namespace {

constexpr std::string_view kCommand = "install_state";

// Selects the typed reader that extract calls for a row.
enum class Kind { Text, OptionalText, Bool, U64, I64 };

// The value an accepted argument gives, or the refusal's reason (after ": ").
using Expected = std::variant<std::string, std::optional<std::string>, bool, std::uint64_t, std::int64_t, Refusal>;

// The expected value must be spelled with its exact type: two variants are equal only when they
// hold the same alternative, so an unsigned 0 does not equal a signed 0.
struct KindCase {
  const char* what;
  Kind kind;
  std::string args;
  Expected expected;
};

// Holds just the part after the common prefix, which extract cuts from the real refusal before the
// two are compared.
Refusal reason(std::string text) {
  return Refusal{std::move(text)};
}

// Extracts the key "k" by `kind` and gives the value or the reason of the refusal.
Expected extract(const CommandArgs& args, Kind kind) {
  // Checks the common start of every refusal once, then removes it, so the table rows list only
  // what differs.
  auto strip = [](const Refusal& r) {
    std::string prefix = "invalid args `k` for command `install_state`: ";
    EXPECT_TRUE(r.text.starts_with(prefix)) << r.text;
    return Refusal{r.text.substr(prefix.size())};
  };
  // Folds the differing result types of the readers into one Expected. For optional text the value
  // is itself an optional, so an accepted null arrives as an empty optional and not as a refusal.
  auto result = [&](auto got) -> Expected {
    if (!got) return strip(got.error());
    return *got;
  };
  switch (kind) {
    case Kind::Text:
      return result(text_arg(args, kCommand, "k"));
    case Kind::OptionalText:
      return result(optional_text_arg(args, kCommand, "k"));
    case Kind::Bool:
      return result(bool_arg(args, kCommand, "k"));
    case Kind::U64:
      return result(u64_arg(args, kCommand, "k"));
    case Kind::I64:
      return result(i64_arg(args, kCommand, "k"));
  }
  // Needed only because the compiler cannot rule out a value beyond the enumerators; each Kind
  // returns above.
  return Refusal{"unreachable"};
}

const std::string kMissing = "command install_state missing required key k";

TEST(ArgumentKinds, EachKindAcceptsItsValuesAndRefusesTheRest) {
  // Numbers are judged by how they are written. 2.0 and 2e0 are floating point and refused
  // although their value is whole, and -0 is refused as unsigned but gives 0 as signed.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would come back changed if the
  // reader went through one. Null and a missing key are accepted for optional text alone.
  const KindCase cases[] = {
      // text
      {"text", Kind::Text, R"({"k":"abc"})", std::string("abc")},
      {"empty text", Kind::Text, R"({"k":""})", std::string("")},
      {"escaped text", Kind::Text, R"({"k":"a\u00e9\n"})", std::string("a\xc3\xa9\n")},
      {"text null", Kind::Text, R"({"k":null})", reason("invalid type: null, expected a string")},
      {"text number", Kind::Text, R"({"k":5})", reason("invalid type: integer `5`, expected a string")},
      {"text missing", Kind::Text, R"({})", reason(kMissing)},
      {"text array", Kind::Text, R"({"k":["a"]})", reason("invalid type: array, expected a string")},
      // optional text
      {"optional text", Kind::OptionalText, R"({"k":"x"})", std::optional<std::string>("x")},
      {"optional null", Kind::OptionalText, R"({"k":null})", std::optional<std::string>()},
      {"optional missing", Kind::OptionalText, R"({"other":1})", std::optional<std::string>()},
      {"optional zero", Kind::OptionalText, R"({"k":0})",
       reason("invalid type: integer `0`, expected a string or null")},
      {"optional false", Kind::OptionalText, R"({"k":false})",
       reason("invalid type: boolean `false`, expected a string or null")},
      // boolean
      {"true", Kind::Bool, R"({"k":true})", true},
      {"false", Kind::Bool, R"({"k":false})", false},
      {"bool as text", Kind::Bool, R"({"k":"true"})", reason("invalid type: string \"true\", expected a boolean")},
      {"bool as one", Kind::Bool, R"({"k":1})", reason("invalid type: integer `1`, expected a boolean")},
      {"bool null", Kind::Bool, R"({"k":null})", reason("invalid type: null, expected a boolean")},
      {"bool missing", Kind::Bool, R"({"K":true})", reason(kMissing)},
      // unsigned 64-bit
      {"u64 zero", Kind::U64, R"({"k":0})", std::uint64_t{0}},
      {"u64 max", Kind::U64, R"({"k":18446744073709551615})", std::uint64_t{18446744073709551615u}},
      {"u64 beyond a float's precision", Kind::U64, R"({"k":9007199254740993})", std::uint64_t{9007199254740993u}},
      {"u64 max + 1", Kind::U64, R"({"k":18446744073709551616})",
       reason("invalid value: integer `18446744073709551616`, expected an unsigned 64-bit integer")},
      {"u64 negative", Kind::U64, R"({"k":-1})",
       reason("invalid value: integer `-1`, expected an unsigned 64-bit integer")},
      {"u64 minus zero", Kind::U64, R"({"k":-0})",
       reason("invalid value: integer `-0`, expected an unsigned 64-bit integer")},
      {"u64 fraction", Kind::U64, R"({"k":2.0})",
       reason("invalid type: floating point `2.0`, expected an unsigned 64-bit integer")},
      {"u64 exponent", Kind::U64, R"({"k":2e0})",
       reason("invalid type: floating point `2e0`, expected an unsigned 64-bit integer")},
      {"u64 capital exponent", Kind::U64, R"({"k":1E2})",
       reason("invalid type: floating point `1E2`, expected an unsigned 64-bit integer")},
      {"u64 as text", Kind::U64, R"({"k":"5"})",
       reason("invalid type: string \"5\", expected an unsigned 64-bit integer")},
      {"u64 missing", Kind::U64, R"({})", reason(kMissing)},
      // signed 64-bit
      {"i64 min", Kind::I64, R"({"k":-9223372036854775808})", std::int64_t{INT64_MIN}},
      {"i64 max", Kind::I64, R"({"k":9223372036854775807})", std::int64_t{INT64_MAX}},
      {"i64 minus zero", Kind::I64, R"({"k":-0})", std::int64_t{0}},
      {"i64 negative beyond a float's precision", Kind::I64, R"({"k":-9007199254740993})",
       std::int64_t{-9007199254740993}},
      {"i64 max + 1", Kind::I64, R"({"k":9223372036854775808})",
       reason("invalid value: integer `9223372036854775808`, expected a signed 64-bit integer")},
      {"i64 min - 1", Kind::I64, R"({"k":-9223372036854775809})",
       reason("invalid value: integer `-9223372036854775809`, expected a signed 64-bit integer")},
      {"i64 fraction", Kind::I64, R"({"k":-1.5})",
       reason("invalid type: floating point `-1.5`, expected a signed 64-bit integer")},
      {"i64 exponent", Kind::I64, R"({"k":1e2})",
       reason("invalid type: floating point `1e2`, expected a signed 64-bit integer")},
      {"i64 bool", Kind::I64, R"({"k":true})",
       reason("invalid type: boolean `true`, expected a signed 64-bit integer")},
      {"i64 object", Kind::I64, R"({"k":{"n":1}})", reason("invalid type: object, expected a signed 64-bit integer")},
  };
  for (const KindCase& c : cases) {
    auto args = parse_command_args(kCommand, c.args);
    // The argument text of every row is a valid object, so a refusal has to come from the typed
    // reader and not from parsing.
    ASSERT_TRUE(args.has_value()) << c.what;
    EXPECT_EQ(extract(*args, c.kind), c.expected) << c.what;
  }
}

TEST(ArgumentKinds, KeysMatchExactlyAndOtherMembersAreIgnored) {
  // Only the third member is named "rescan" once its escape is decoded, and only it is true. The
  // lookalikes, one with a capital and one with a trailing space, are false, so a looser match
  // would give the wrong value. The brace inside a text checks that nested content does not end
  // the object early.
  auto args = parse_command_args(kCommand, R"( { "Rescan" : false , "rescan " : false, "\u0072escan" : true,
                                               "extra": [1, {"a": "}"}] } )");
  ASSERT_TRUE(args.has_value());
  auto rescan = bool_arg(*args, kCommand, "rescan");
  ASSERT_TRUE(rescan.has_value());
  EXPECT_TRUE(*rescan);
  EXPECT_FALSE(bool_arg(*args, kCommand, "RESCAN").has_value());
}

TEST(ArgumentKinds, MissingKeyNamesTheKeyAndTheCommand) {
  auto args = parse_command_args("install_state", "{}");
  ASSERT_TRUE(args.has_value());
  auto rescan = bool_arg(*args, "install_state", "rescan");
  ASSERT_FALSE(rescan.has_value());
  // The key appears twice, once in the common prefix and once in the reason.
  EXPECT_EQ(rescan.error().text,
            "invalid args `rescan` for command `install_state`: command install_state missing required key rescan");
}

TEST(ArgumentKinds, LongRefusedTextsAreShortenedOnACharacterBoundary) {
  std::string long_text(30, 'a');
  // Each of these characters takes two bytes, so the text is 30 + 40 = 70 bytes long and a cut
  // beyond the first 30 could fall inside a character.
  for (int i = 0; i < 20; ++i) long_text += "\xc3\xa9";  // é
  auto args = parse_command_args(kCommand, "{\"k\":\"" + long_text + "\"}");
  ASSERT_TRUE(args.has_value());
  auto flag = bool_arg(*args, kCommand, "k");
  ASSERT_FALSE(flag.has_value());
  // The three dots stand inside the closing quote, in place of the part left out.
  EXPECT_NE(flag.error().text.find("...\", expected a boolean"), std::string::npos) << flag.error().text;
  EXPECT_EQ(flag.error().text.find("\xc3\""), std::string::npos) << "a cut inside a character";
}

struct WholeCase {
  const char* what;
  std::string args;
  bool accepted;
  std::string reason_part;  // a piece of the refusal text
};

// The object itself is the first level and each bracket pair adds one: nested(3) gives {"k":[[]]}.
// The depth must be at least 2, because with 1 the key would have no value.
std::string nested(std::size_t depth) {
  std::string text = "{\"k\":";
  for (std::size_t i = 1; i < depth; ++i) text += "[";
  for (std::size_t i = 1; i < depth; ++i) text += "]";
  return text + "}";
}

TEST(ArgumentObject, IsBoundedAndMustBeAnObject) {
  const std::string prefix = "{\"k\":\"";
  const std::string suffix = "\"}";
  // The filler is the bound less the 6 bytes before it and the 2 after it, so the whole text is
  // exactly kMaxArgumentBytes long.
  const std::string at_limit = prefix + std::string(kMaxArgumentBytes - prefix.size() - suffix.size(), 'x') + suffix;
  // The row over the bound adds only a trailing space, which JSON allows, so size is the one
  // reason to refuse it. 1e400 lies beyond the largest double, about 1.8e308. For broken JSON only
  // the common start of the refusal is checked, which leaves the parser's own wording free.
  const WholeCase cases[] = {
      {"empty text is an empty object", "", true, ""},
      {"empty object", "{}", true, ""},
      {"exactly the byte bound", at_limit, true, ""},
      {"one byte over the bound", at_limit + " ", false, "invalid args for command `install_state`: "},
      {"deepest nesting allowed", nested(kMaxArgumentDepth), true, ""},
      {"nested one level too deep", nested(kMaxArgumentDepth + 1), false, "invalid args for command `install_state`: "},
      {"not JSON", "{\"k\":", false, "invalid args for command `install_state`: "},
      {"invalid UTF-8", "{\"k\":\"\xff\"}", false, "invalid args for command `install_state`: "},
      {"lone surrogate", R"({"k":"\ud800"})", false, "invalid args for command `install_state`: "},
      {"repeated member", R"({"k":1,"k":2})", false, "invalid args for command `install_state`: "},
      {"number too large for a float", "{\"k\":1e400}", false, "invalid args for command `install_state`: "},
      {"array", "[1]", false, "invalid type: array, expected an object of named arguments"},
      {"null", "null", false, "invalid type: null, expected an object of named arguments"},
      {"text", "\"k\"", false, "invalid type: string \"k\", expected an object of named arguments"},
  };
  for (const WholeCase& c : cases) {
    auto args = parse_command_args(kCommand, c.args);
    EXPECT_EQ(args.has_value(), c.accepted) << c.what;
    // The second condition avoids asking for an error when a text was wrongly accepted; the line
    // above has already reported that.
    if (!c.accepted && !args.has_value()) {
      EXPECT_NE(args.error().text.find(c.reason_part), std::string::npos) << c.what << ": " << args.error().text;
    }
  }
}

TEST(ArgumentObject, TheLargestTextArgumentArrivesWhole) {
  const std::string prefix = "{\"k\":\"";
  const std::string suffix = "\"}";
  // The filler needs no escaping, so the value read back must equal it byte for byte, with nothing
  // cut at the bound.
  std::string body(kMaxArgumentBytes - prefix.size() - suffix.size(), 'y');
  auto args = parse_command_args(kCommand, prefix + body + suffix);
  ASSERT_TRUE(args.has_value());
  auto text = text_arg(*args, kCommand, "k");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, body);
}

}  // namespace
}  // namespace brenmar
