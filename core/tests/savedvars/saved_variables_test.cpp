/*
 * Pins down what the Lua text reader accepts, what it builds and where it reports a fault. Most
 * tests are tables of input and wanted text: value_text reads a single value, file_text reads a
 * whole file of assignments, and both turn the result or the error into a short string that is
 * compared. Tests that need more than that text call parse_lua_value with a LuaCursor, or
 * parse_saved_variables, and look at the values, the cursor's end position or the pointers
 * directly. Large, deep and far-offset inputs are generated in code.
 */
#include "savedvars/saved_variables.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "savedvars/lua_text.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using namespace std::string_view_literals;
using testing::file_text;
using testing::value_text;

struct Case {
  std::string_view input;
  // Holds either the value as lua_text writes it or a failure such as "syntax at 2", so good and
  // bad inputs share one table.
  std::string_view want;
};

// Reads a single value and ignores what follows it, which is why "1}" can be expected to give 1.
void expect_values(std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(value_text(c.input), c.want) << "value: " << c.input;
}

// Reads the input to its end as assignments, so anything left over after a value is a fault here.
void expect_files(std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(file_text(c.input), c.want) << "file: " << c.input;
}

// nested(2) is "{{}}": each table is the only entry of the one around it, and the innermost is
// empty.
std::string nested(std::size_t levels) {
  return std::string(levels, '{') + std::string(levels, '}');
}

// A bad escape is reported at the byte after its backslash: in "\256" the quote is at 0, the
// backslash at 1 and the fault at 2. An unfinished string is reported at the input's length. 255
// still fits in a byte and so fails later, as UTF-8, while 256 is already a syntax fault.
TEST(LuaStrings, EscapesAndFaults) {
  expect_values({
      {R"("abc")", R"("abc")"},
      {R"("")", R"("")"},
      {R"("a\"b")", R"("a\"b")"},
      {R"("it\'s")", R"("it's")"},
      {R"("back\\slash")", R"("back\\slash")"},
      {R"("\n\a\b\f\r\t\v")", R"("\010\007\008\012\013\009\011")"},
      {"\"a\\\nb\"", R"("a\010b")"},  // a backslash before a line feed
      // Decimal escapes take up to three digits.
      {R"("\065")", R"("A")"},
      {R"("\65x")", R"("Ax")"},
      {R"("\0651")", R"("A1")"},
      {R"("\1234")", R"("{4")"},
      {R"("\9")", R"("\009")"},
      {R"("\0")", R"("\000")"},
      {R"("\255")", "not utf8"},
      {R"("\256")", "syntax at 2"},
      {R"("\999")", "syntax at 2"},
      {R"("\2556")", "not utf8"},  // 255 then "6"
      // UTF-8 is checked on the bytes after the escapes.
      {R"("\195\169")", R"("\195\169")"},
      {R"("\195")", "not utf8"},
      {"\"\xC3\xA9\"", R"("\195\169")"},
      {"\"\xC3\"", "not utf8"},
      {"\"\xC0\xAF\"", "not utf8"},          // overlong
      {"\"\xED\xA0\x80\"", "not utf8"},      // a surrogate
      {"\"\xF4\x90\x80\x80\"", "not utf8"},  // above U+10FFFF
      {R"("\237\160\128")", "not utf8"},
      // Raw control bytes other than line breaks stay.
      {"\"a\tb\"", R"("a\009b")"},
      {"\"a\0b\""sv, R"("a\000b")"},
      {"\"a\x7F\"", R"("a\127")"},
      // Line breaks, unknown escapes and the end of the input.
      {"\"a\nb\"", "syntax at 2"},
      {"\"a\rb\"", "syntax at 2"},
      {"\"a\\\rb\"", "syntax at 3"},
      {R"("\x41")", "syntax at 2"},
      {R"("\z")", "syntax at 2"},
      {R"("\u{41}")", "syntax at 2"},
      {R"("\ ")", "syntax at 2"},
      {R"("abc)", "syntax at 4"},
      {R"("ab\)", "syntax at 4"},
      {R"("\06)", "syntax at 4"},
      {"\"", "syntax at 1"},
      // Only double quotes delimit strings; there are no long strings.
      {"'a'", "syntax at 0"},
      {"[[a]]", "syntax at 0"},
      {"[==[a]==]", "syntax at 0"},
      {R"("--")", R"("--")"},
  });
}

// Mixes plain bytes with escapes that shrink when read: \" goes from two bytes to one and \195\169
// from eight to two, so positions in the input and in the result drift apart.
TEST(LuaStrings, LongStringsKeepEveryByte) {
  std::string body;
  for (int i = 0; i < 200000; ++i) body += (i % 7 == 0) ? "\\\"" : (i % 11 == 0 ? "\\195\\169" : "x");
  std::string expected;
  // The conditions must stay in the same order as above: 77 divides by both 7 and 11, and both
  // loops have to choose the quote.
  for (int i = 0; i < 200000; ++i) expected += (i % 7 == 0) ? "\"" : (i % 11 == 0 ? "\xC3\xA9" : "x");
  const std::string text = "\"" + body + "\"";
  LuaCursor at{text, 0};
  auto v = parse_lua_value(at, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v->as_string(), expected);
  // The cursor must stand after the closing quote, which is the last byte of the text.
  EXPECT_EQ(at.pos, text.size());
}

// A malformed number is reported at the first byte that can't continue it, as in "1.5.2" at 3. A
// well-formed one that overflows is reported at its start, sign included, because no single byte
// is to blame. Underflow is no fault and keeps the sign of the zero.
TEST(LuaNumbers, FormsAndFaults) {
  expect_values({
      {"0", "0"},
      {"42", "42"},
      {"-7", "-7"},
      {"007", "7"},
      {"-0", "-0"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"-0.5e-3", "-5e-04"},
      {"1E5", "100000"},
      {"1e+5", "100000"},
      {"2.5E-1", "0.25"},
      {"9007199254740993", "9007199254740992"},  // the nearest double
      {"1.5e300", "1.5e+300"},
      {"4.9e-324", "5e-324"},
      {"1e-400", "0"},  // underflow gives the nearest value, a zero
      {"-1e-400", "-0"},
      {"0e99999", "0"},
      {"1e400", "syntax at 0"},  // infinite
      {"-1e400", "syntax at 0"},
      {"1.", "syntax at 2"},
      {".5", "syntax at 0"},
      {"+1", "syntax at 0"},
      {"0x10", "syntax at 1"},
      {"1e", "syntax at 2"},
      {"1e+", "syntax at 3"},
      {"1E-x", "syntax at 3"},
      {"5x", "syntax at 1"},
      {"1.5.2", "syntax at 3"},
      {"1.e5", "syntax at 2"},
      {"1e5e", "syntax at 3"},
      {"1_", "syntax at 1"},
      {"-", "syntax at 1"},
      {"-x", "syntax at 1"},
      {"- 1", "syntax at 1"},
      {"1--c", "1"},
      {"1,", "1"},
      {"1}", "1"},
  });
  // Overflow written as plain digits.
  EXPECT_EQ(value_text("1" + std::string(400, '0')), "syntax at 0");
  // This is 1e-401, far below the smallest double above zero, so it rounds to 0 although its last
  // digit isn't zero.
  EXPECT_EQ(value_text("0." + std::string(400, '0') + "1"), "0");
}

// Every number reads as the nearest double, which std::from_chars gives: short forms
// near the exact powers of ten and the largest exact integers, and a spread of digit
// counts and exponents around them.
TEST(LuaNumbers, NearestDouble) {
  // 1e22 is the largest power of ten a double holds exactly, so 1e23 already needs correct
  // rounding. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one,
  // 2^53. The last text is the largest finite double with its decimal point moved.
  std::vector<std::string> texts = {"0.1",
                                    "0.3",
                                    "1e22",
                                    "1e23",
                                    "1e-22",
                                    "1e-23",
                                    "9007199254740991",
                                    "9007199254740993",
                                    "90071992547409.91",
                                    "900719925474099.1e1",
                                    "-2.2250738585072014e-308",
                                    "1.7976931348623157e308",
                                    "4.35e-7",
                                    "123456789e-22",
                                    "0.000000000000000000000000000001",
                                    "17976931348623157e292"};
  // The fixed seed gives the same 20000 texts on each run, so a failure can be repeated.
  std::uint64_t state = 1;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 31 bits are used because the low bits of a generator that wraps at 2^64 repeat after
    // short periods.
    return static_cast<unsigned>(state >> 33);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t = next() % 2 ? "-" : "";
    // With up to 12 digits before the point and 9 after it, a text can have 21 digits, more than a
    // 64-bit integer can hold.
    const unsigned int_digits = 1 + next() % 12, frac_digits = next() % 10;
    for (unsigned d = 0; d < int_digits; ++d) t += static_cast<char>('0' + next() % 10);
    if (frac_digits > 0) t += '.';
    for (unsigned d = 0; d < frac_digits; ++d) t += static_cast<char>('0' + next() % 10);
    // The cast has to come before the subtraction: 0 to 60 becomes -30 to 30, while unsigned
    // arithmetic would wrap below zero.
    if (next() % 2) t += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    double want = 0;
    ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), want).ec, std::errc()) << t;
    LuaCursor at{t, 0};
    auto read = parse_lua_value(at, 0);
    ASSERT_TRUE(read.has_value() && read->is_number()) << t;
    // Comparing the bits tells -0 from 0, which compare equal as doubles.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read->as_number()), std::bit_cast<std::uint64_t>(want)) << t;
  }
}

// A word is taken whole before it is judged, so "truex" fails at its start and not at the "x".
// White space is skipped first, which puts the fault for three spaces at 3, the end of the input.
TEST(LuaValues, KeywordsAndFirstBytes) {
  expect_values({
      {"true", "true"},        {"false", "false"},
      {"nil", "nil"},          {"truex", "syntax at 0"},
      {"True", "syntax at 0"}, {"nil2", "syntax at 0"},
      {"x", "syntax at 0"},    {"end", "syntax at 0"},
      {"_", "syntax at 0"},    {"", "syntax at 0"},
      {"   ", "syntax at 3"},  {"\v1", "syntax at 0"},  // vertical tab and form feed are not white space
      {"\f1", "syntax at 0"},  {"+", "syntax at 0"},
      {".", "syntax at 0"},    {"[1]", "syntax at 0"},
      {"#", "syntax at 0"},    {"\xC3\xA9", "syntax at 0"},
      {" \t\r\n7", "7"},
  });
}

// Positional entries have their own count: in "{1, x=2, 3}" the 3 gets number 2, whatever stands
// between. A key is checked against the kept ones before a nil value is dropped, so "{[2] = 1,
// nil, nil}" is refused at the second nil, while "{nil, [1] = 5}" is fine because the nil left no
// key behind. In "{true = 1}" the word is read as a value, so the fault is the "=" at 6.
TEST(LuaTables, EntriesKeysAndSeparators) {
  expect_values({
      {"{}", "{}"},
      {"{ }", "{}"},
      {"{1, 2,}", "{[1]=1,[2]=2}"},
      {"{1; 2}", "{[1]=1,[2]=2}"},
      {"{1; 2;}", "{[1]=1,[2]=2}"},
      {"{1 2}", "syntax at 3"},
      {"{b=1, a=2}", R"({["b"]=1,["a"]=2})"},
      {"{1, x=2, 3}", R"({[1]=1,["x"]=2,[2]=3})"},
      {R"({ [ "k" ] = 1 })", R"({["k"]=1})"},
      {"{_=1, _a1=2}", R"({["_"]=1,["_a1"]=2})"},
      {"{[1.5]=1, [-2]=2}", "{[1.5]=1,[-2]=2}"},
      {"{a = {b = {}}}", R"({["a"]={["b"]={}}})"},
      {"{{}, {1}}", "{[1]={},[2]={[1]=1}}"},
      {"{1}}", "{[1]=1}"},
      // Nil entries are not kept, but positional ones still take their number.
      {"{nil, 5}", "{[2]=5}"},
      {"{x = nil}", "{}"},
      {"{x = nil, x = 1}", R"({["x"]=1})"},
      {"{nil, [1] = 5}", "{[1]=5}"},
      // Keys are unique: numbers by value, strings by bytes.
      {"{[1] = 1, 2}", "repeated"},
      {"{2, [1] = 1}", "repeated"},
      {R"({x = 1, ["x"] = 2})", "repeated"},
      {"{[1] = 1, [1.0] = 2}", "repeated"},
      {"{[1] = 1, [1e0] = 2}", "repeated"},
      {"{[0] = 1, [-0] = 2}", "repeated"},
      {R"({["a"] = 1, ["a"] = nil})", "repeated"},
      {"{[2] = 1, nil, nil}", "repeated"},
      {R"({["1"] = 1, [1] = 2})", R"({["1"]=1,[1]=2})"},
      {R"({["a"] = 1, ["A"] = 2})", R"({["a"]=1,["A"]=2})"},
      // Name keys are identifiers that are not reserved words.
      {"{ends = 1}", R"({["ends"]=1})"},
      {"{end = 1}", "syntax at 1"},
      {"{true = 1}", "syntax at 6"},
      {"{x}", "syntax at 1"},
      {"{x 1}", "syntax at 1"},
      {"{x.y = 1}", "syntax at 1"},
      {"{x == 1}", "syntax at 4"},
      {"{f()}", "syntax at 1"},
      // Bracketed keys are numbers or strings.
      {"{[true] = 1}", "syntax at 2"},
      {"{[nil] = 1}", "syntax at 2"},
      {"{[{}] = 1}", "syntax at 2"},
      {"{[ {1} ] = 1}", "syntax at 3"},
      {R"({["\195"] = 1})", "not utf8"},
      {"{[] = 1}", "syntax at 2"},
      {"{[1 = 2}", "syntax at 4"},
      {"{[1] 2}", "syntax at 5"},
      // Separators and the end of the input.
      {"{,}", "syntax at 1"},
      {"{1,,2}", "syntax at 3"},
      {"{", "syntax at 1"},
      {"{1", "syntax at 2"},
      {"{1,", "syntax at 3"},
      {"{x =", "syntax at 4"},
      {"{[1]", "syntax at 4"},
      {"{[1]=", "syntax at 5"},
  });
}

// Past a handful of entries the key check goes through a hash index; it must find
// every earlier key however the table grew.
TEST(LuaTables, RepeatedKeysAreFoundInLargeTables) {
  // The sizes lie around 16 and just past 32, then go up to 5000, so that a growing index is tried
  // at several stages.
  for (std::size_t size : {15u, 16u, 17u, 33u, 100u, 5000u}) {
    // Both texts stay open and end in a comma, so each check below can add its own last entry and
    // the closing brace.
    std::string strings = "{", numbers = "{";
    for (std::size_t i = 0; i < size; ++i) {
      strings += "k" + std::to_string(i) + "=1,";
      numbers += "true,";
    }
    // The first, middle and last keys are each repeated, since an index that loses entries while
    // growing may lose just some of them.
    for (std::size_t which : {std::size_t{0}, size / 2, size - 1}) {
      EXPECT_EQ(value_text(strings + "[\"k" + std::to_string(which) + "\"]=2}"), "repeated") << size << " " << which;
      // Positions count from 1, so entry 0 has key 1. Writing it as "1.0" shows that the number
      // counts and not its spelling.
      EXPECT_EQ(value_text(numbers + "[" + std::to_string(which + 1) + ".0]=2}"), "repeated") << size << " " << which;
    }
    // A new key must still be accepted, which guards against an index that reports matches too
    // freely.
    auto fresh = value_text(strings + "k" + std::to_string(size) + "=2}");
    EXPECT_NE(fresh.find("[\"k" + std::to_string(size) + "\"]=2}"), std::string::npos) << size;
    // The first byte is enough to tell a table from a failure, as "repeated" starts with "r".
    EXPECT_EQ(value_text(numbers + "[" + std::to_string(size + 1) + "]=2}").substr(0, 1), "{") << size;
    // substr(1) drops the opening brace so that [0] can come first. 0 and -0 are equal but differ
    // in their bits, so a hash taken from the raw bits would miss this repeat.
    EXPECT_EQ(value_text("{[0]=1," + numbers.substr(1) + "[-0]=2}"), "repeated") << size;
    // A whole-number key far ahead of the positional entries, reached by them later.
    const std::string far = std::to_string(4 * size + 100);
    std::string ahead = strings + "[" + far + "]=1,";
    // Fills positions 1 to far - 1, so that the next positional entry is the one that meets the
    // bracketed key.
    for (std::size_t i = 1; i < 4 * size + 100; ++i) ahead += "true,";
    EXPECT_EQ(value_text(ahead + "true}"), "repeated") << size;
    EXPECT_EQ(value_text(ahead + "[" + far + ".0]=2}"), "repeated") << size;
    // The repeat counts even with a nil value, and with a fractional key read in between.
    EXPECT_EQ(value_text(ahead + "[1.5]=2,[" + far + "]=nil}"), "repeated") << size;
  }
  // Keys near the largest whole number a double holds exactly.
  EXPECT_EQ(value_text("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,[9007199254740992]=1,[9007199254740993]=2}"),
            "repeated");
  // 1e19 and 1e300 don't fit a signed 64-bit integer, so whole-number keys of this size can't be
  // told apart by converting them to one.
  EXPECT_EQ(value_text("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,[1e19]=1,[1e300]=2,[2.5]=3,[1e300]=4}"), "repeated");
}

// Keys with escapes are held apart from the input while their table is open; tables
// read one after another reuse that room, and must not mix up its keys.
TEST(LuaTables, EscapedKeysOfSuccessiveTables) {
  // Sixteen entries of either kind come before the escaped keys, so the second table is tried both
  // with named and with positional entries.
  std::string keys, trues;
  for (int i = 0; i < 16; ++i) {
    keys.append("k").append(std::to_string(i)).append("=1,");
    trues += "true,";
  }
  for (const std::string& second : {keys, trues}) {
    // "\065" is "A" and "\066" is "B". The first table holds "A" and is closed before the second
    // begins.
    const std::string first = "{{" + keys + R"(["\065"]=1}, {)" + second;
    // "B" twice in the same table must be found, although the first table's "A" was held in the
    // same room.
    EXPECT_EQ(value_text(first + R"(["\066"]=1, ["\066"]=2}})"), "repeated") << second;
    // "A" is new to the second table. A key left over from the first would wrongly make it a
    // repeat.
    const std::string read = value_text(first + R"(["\066"]=1, ["\065"]=2}})");
    EXPECT_TRUE(read.ends_with(R"(,["B"]=1,["A"]=2}})")) << read;
  }
}

// A positional entry whose value is nil keeps no key, so a bracketed key may take its
// number later, also in a table large enough to be indexed.
TEST(LuaTables, NilPositionsInLargeTables) {
  std::string trues;
  // Forty entries make the table large enough to be indexed. After a leading nil they take
  // positions 2 to 41, without one 1 to 40.
  for (int i = 0; i < 40; ++i) trues += "true,";
  struct TailCase {
    std::string input;
    std::string_view want;  // the end of what it reads as
  };
  // In the last case the nil takes 41 without keeping it, the two later entries take 42 and 43,
  // and the second of them meets [43].
  for (const auto& c :
       {TailCase{"{nil," + trues + "[1]=5}", ",[41]=true,[1]=5}"},
        TailCase{"{nil," + trues + "[1]=5,[1]=6}", "repeated"},
        TailCase{"{nil," + trues + "[1.0]=5,[1]=nil}", "repeated"}, TailCase{"{nil," + trues + "[2]=5}", "repeated"},
        TailCase{"{nil," + trues + "[0]=5,[-0]=6}", "repeated"},
        TailCase{"{" + trues + "nil,[41]=1}", ",[40]=true,[41]=1}"},
        TailCase{"{" + trues + "nil,nil,[42]=1,[41]=2}", ",[40]=true,[42]=1,[41]=2}"},
        TailCase{"{" + trues + "nil,[41]=1,[41.0]=2}", "repeated"},
        TailCase{"{" + trues + "nil,[43]=1,true,true}", "repeated"}}) {
    const std::string read = value_text(c.input);
    // Comparing the end is enough: the forty entries before it are the same in each table, and
    // "repeated" is the whole text of a failure.
    EXPECT_TRUE(read.ends_with(c.want)) << c.input << " read as " << read;
  }
}

// Past 16 MiB into the input (only parse_lua_value reads that far), strings are kept
// whole however far in they start and however long they are.
TEST(LuaStrings, FarIntoALongInput) {
  // 17 MiB of white space moves the start of the value past the 16 MiB mark.
  const std::string far(17 << 20, ' ');
  const std::string long_text(17 << 20, 'x');
  struct FarCase {
    std::string text;
    std::string want;
  };
  // The table has a plain name, a key with an escape and a number key, so each way of holding a
  // key is tried at a far offset.
  for (const auto& c :
       {FarCase{far + R"({name = "v", ["k\065"] = "w", [1] = "x"})", R"({["name"]="v",["kA"]="w",[1]="x"})"},
        FarCase{far + "\"y\"", R"("y")"}}) {
    EXPECT_EQ(value_text(c.text), c.want);
  }
  // The same long text is read as a bare value, as a positional entry and as a bracketed key.
  for (const std::string& text : {"\"" + long_text + "\"", "{\"" + long_text + "\"}", "{[\"" + long_text + "\"]=1}"}) {
    LuaCursor at{text, 0};
    auto v = parse_lua_value(at, 0);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(at.pos, text.size());
    // This is null for the two tables. Their long text is looked for in the entry's value first,
    // and in its key when the value is the number 1.
    const std::string* s = v->as_string();
    if (const LuaTable* t = v->as_table()) {
      ASSERT_EQ(t->size(), 1u);
      s = t->front().value.as_string();
      if (s == nullptr) s = std::get_if<std::string>(&t->front().key);
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, long_text);
  }
}

// A comment is refused as a long one when "--[" is followed by "[" or "=". "--[x" and "--[ [x" are
// therefore ordinary line comments. The bytes in a comment aren't checked as UTF-8, unlike those
// of a string, and a "--" inside quotes stays text.
TEST(LuaComments, LineCommentsAreWhiteSpace) {
  expect_files({
      {"a = 1 -- note", "a=1"},
      {"-- header\na = 1", "a=1"},
      {"a = { 1, -- [1]\n 2, -- [2]\n}", "a={[1]=1,[2]=2}"},
      {"a = {1 -- [1]\n}", "a={[1]=1}"},
      {"a = --c\n 1", "a=1"},
      {"a --c\n= 1", "a=1"},
      {"a = { [--c\n1] --c\n= --c\n2 }", "a={[1]=2}"},
      {"a = { x --c\n= 1 }", R"(a={["x"]=1})"},
      {"a = 1 --", "a=1"},
      {"a = 1 --[x", "a=1"},
      {"a = 1 --[ [x", "a=1"},
      {"--[", ""},
      {"a = 1\r\n-- c\r\nb = 2\r\n", "a=1 b=2"},
      {"-- \xFF\xFE\na = 1", "a=1"},
      {R"(a = "--")", R"(a="--")"},
      {"a = \"x\" --\"y\n", R"(a="x")"},
      // Long comments stay refused, at their first "-".
      {"--[[x]]", "syntax at 0"},
      {"a = 1 --[[x]]", "syntax at 6"},
      {"--[==[x]==]", "syntax at 0"},
      {"--[=", "syntax at 0"},
      {"a = {1, 2, --[[ ]] }", "syntax at 11"},
      {"a = --[[x]] 1", "syntax at 4"},
      // A comment is no value, and one "-" is no comment.
      {"a = -- c", "syntax at 8"},
      {"-x = 1", "syntax at 0"},
      {"a = 1 - b", "syntax at 6"},
  });
}

// A ";" separates entries inside a table but not assignments. Names follow the rule for table
// keys: a nil assignment leaves nothing behind, so "a = nil a = 2" is fine, but "a = 1 a = nil"
// repeats a kept name. A byte order mark isn't white space and fails at 0.
TEST(SavedVariables, TopLevelAssignments) {
  expect_files({
      {"", ""},
      {" \t\r\n", ""},
      {"a = 1", "a=1"},
      {"a=1", "a=1"},
      {"_G = 1", "_G=1"},
      {"ends = 1", "ends=1"},
      {"a = -1", "a=-1"},
      {"b = 1\na = {}", "b=1 a={}"},
      {"a = 1 A = 2", "a=1 A=2"},
      // Nil assignments are dropped; names are unique among what is kept.
      {"a = nil", ""},
      {"a = 1 a = 2", "repeated"},
      {"a = 1 a = nil", "repeated"},
      {"a = {} b = 2 a = 3", "repeated"},
      {"a = nil a = 2", "a=2"},
      // Only white space separates assignments.
      {"a = 1; b = 2", "syntax at 5"},
      {"a = 1, b = 2", "syntax at 5"},
      {"a = 1 2", "syntax at 6"},
      {"a = 1 + 2", "syntax at 6"},
      // Names and "=".
      {"a 1", "syntax at 2"},
      {"a", "syntax at 1"},
      {"a =", "syntax at 3"},
      {"a = 1 a", "syntax at 7"},
      {"1 = 2", "syntax at 0"},
      {"end = 1", "syntax at 0"},
      {"local a = 1", "syntax at 0"},
      {"a.b = 1", "syntax at 1"},
      {"a = f()", "syntax at 4"},
      {"\va = 1", "syntax at 0"},
      {"\xEF\xBB\xBF"
       "a = 1",
       "syntax at 0"},
      // The first fault in reading order is the one reported, and nothing is kept.
      {R"(a = "\195" ;)", "not utf8"},
      {"a = 1 b = {", "syntax at 11"},
      {"a = {1, 2} b = {[1] = 1, 1}", "repeated"},
  });
}

TEST(SavedVariables, SizeLimitComesFirst) {
  std::string exact = "a = \"";
  // The opening takes 5 bytes and one is left for the closing quote, so the string is 8388608 - 6
  // bytes long and the file is exactly at the limit.
  exact += std::string(kSavedVariablesMaxBytes - exact.size() - 1, 'x');
  exact += "\"";
  ASSERT_EQ(exact.size(), 8388608u);
  auto read = parse_saved_variables(exact);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().value.as_string()->size(), kSavedVariablesMaxBytes - 6);

  // One more space would be harmless to the syntax, so the size alone causes the refusal.
  EXPECT_EQ(file_text(exact + " "), "too large");
  // These bytes can't start a name either. Getting "too large" and not a syntax fault shows that
  // the size is checked before anything is read.
  EXPECT_EQ(file_text(std::string(kSavedVariablesMaxBytes + 1, '\xFF')), "too large");
}

TEST(SavedVariables, NestingLimit) {
  auto deepest = parse_saved_variables("a = " + nested(64));
  ASSERT_TRUE(deepest.has_value());
  std::size_t levels = 0;
  // Walks down through the first entry of each table, counting one level for each step.
  for (const LuaValue* v = &deepest->front().value; v->is_table(); ++levels) {
    const LuaTable& t = *v->as_table();
    if (t.empty()) {
      // The break skips the loop's own increment, so the innermost table is counted here: 63 steps
      // and this one make 64. Stopping here also keeps front() from being called on an empty
      // table.
      ++levels;
      break;
    }
    v = &t.front().value;
  }
  EXPECT_EQ(levels, 64u);
  EXPECT_EQ(file_text("a = " + nested(65)), "too deep");
  // The outer table is level 1, so the 64 inside it reach level 65.
  EXPECT_EQ(file_text("a = {x = " + nested(64) + "}"), "too deep");
  // Bracketed keys open tables at the same depth count.
  EXPECT_EQ(value_text(std::string(64, '{') + "[{}]=1" + std::string(64, '}')), "too deep");
  // The depth given to parse_lua_value counts the tables around the value.
  for (auto [depth, text, want] :
       {std::tuple{std::size_t{63}, "{}", "{}"}, std::tuple{std::size_t{63}, "{{}}", "too deep"},
        std::tuple{std::size_t{64}, "{}", "too deep"}, std::tuple{std::size_t{64}, "1", "1"}}) {
    // With 63 tables around it "{}" is the 64th and fits, while "{{}}" would need a 65th. A number
    // opens no table, so it is read even at depth 64.
    LuaCursor at{text, 0};
    auto r = parse_lua_value(at, depth);
    EXPECT_EQ(r ? testing::lua_text(*r) : testing::error_text(r.error()), want) << depth << " " << text;
  }
}

// Thread entry for the small-stack test. The string is both input and output: the parser's text is
// replaced by the outcome, which the caller may read after joining the thread.
void* parse_deep(void* arg) {
  auto* text = static_cast<std::string*>(arg);
  auto r = parse_saved_variables(*text);
  *text = r ? "read" : testing::error_text(r.error());
  return nullptr;
}

TEST(SavedVariables, DeepNestingIsRefusedOnASmallStack) {
  // A reader that recursed per level would overrun this stack long before the end.
  std::string text = "a = " + std::string(100000, '{') + std::string(100000, '}');
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB for 100000 levels leaves under 3 bytes a level, far less than any call frame needs.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, parse_deep, &text), 0);
  // Joining before the comparison makes sure the thread has finished writing to the text, which
  // lives on this function's stack.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(text, "too deep");
}

// White space and comments before the value are consumed, those after it are not: "  42 rest" ends
// at 4, on the space. A caller can go on reading from there.
TEST(LuaCursorMoves, ValueLeavesTheCursorRightAfterIt) {
  struct MoveCase {
    std::string_view text;
    std::size_t start;
    std::string_view want;
    std::size_t end;
  };
  for (const auto& c : std::initializer_list<MoveCase>{{"  42 rest", 0, "42", 4},
                                                       {"{1} x", 0, "{[1]=1}", 3},
                                                       {"\"a\",", 0, R"("a")", 3},
                                                       {"true}", 0, "true", 4},
                                                       {"nil", 0, "nil", 3},
                                                       {"x = 5 -- c", 3, "5", 5},
                                                       {"-- c\n-3", 0, "-3", 7}}) {
    LuaCursor at{c.text, c.start};
    auto r = parse_lua_value(at, 0);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(testing::lua_text(*r), c.want) << c.text;
    EXPECT_EQ(at.pos, c.end) << c.text;
  }
  // A cursor beyond the one-byte text is reported at 1, the text's length, and not at the 5 it was
  // given.
  LuaCursor past{"1", 5};
  EXPECT_EQ(testing::error_of(parse_lua_value(past, 0)), SavedVariablesError::syntax(1));
}

// The two readers differ in strictness. scan_lua_identifier starts exactly at the cursor, takes
// reserved words as well, and leaves the cursor in place when there is no identifier.
// read_lua_name first skips white space and comments, then refuses a reserved word with the offset
// where the word starts.
TEST(LuaNames, IdentifiersAndNames) {
  struct ScanCase {
    std::string_view text;
    std::size_t start;
    std::optional<std::string_view> want;
    std::size_t end;
  };
  for (const auto& c : std::initializer_list<ScanCase>{{"abc def", 0, "abc", 3},
                                                       {"_a1", 0, "_a1", 3},
                                                       {"a-b", 0, "a", 1},
                                                       {"x = Ab9_z.", 4, "Ab9_z", 9},
                                                       {"end", 0, "end", 3},
                                                       {"1a", 0, std::nullopt, 0},
                                                       {"", 0, std::nullopt, 0},
                                                       {"\xC3\xA9", 0, std::nullopt, 0},
                                                       {" a", 0, std::nullopt, 0},
                                                       {"ab", 2, std::nullopt, 2}}) {
    LuaCursor at{c.text, c.start};
    EXPECT_EQ(scan_lua_identifier(at), c.want) << c.text;
    EXPECT_EQ(at.pos, c.end) << c.text;
  }

  struct NameCase {
    std::string_view text;
    std::string_view want;  // the name, or the failure
    std::size_t end;
  };
  for (const auto& c : std::initializer_list<NameCase>{{"  foo = 1", "foo", 5},
                                                       {"  ends", "ends", 6},
                                                       {"-- c\nx", "x", 6},
                                                       {"  end", "syntax at 2", 2},
                                                       {"nil", "syntax at 0", 0},
                                                       {"  9", "syntax at 2", 2},
                                                       {"", "syntax at 0", 0},
                                                       {"--[[c]]x", "syntax at 0", 0}}) {
    LuaCursor at{c.text, 0};
    auto r = read_lua_name(at);
    EXPECT_EQ(r ? std::string(*r) : testing::error_text(r.error()), c.want) << c.text;
    // A failure carries its offset in the error text compared above, so the cursor is compared
    // after a success.
    if (r) {
      EXPECT_EQ(at.pos, c.end) << c.text;
    }
  }

  for (std::string_view w :
       {"and",   "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",   "in",
        "local", "nil",   "not", "or",   "repeat", "return", "then",  "true", "until",    "while"}) {
    EXPECT_TRUE(is_lua_reserved_word(w)) << w;
  }
  // A reserved word must match whole and in lower case: "ends", "nil_" and "End" are ordinary
  // names, and so is "goto" here.
  for (std::string_view w : {"", "End", "goto", "ends", "nil_", "self"}) EXPECT_FALSE(is_lua_reserved_word(w)) << w;
}

TEST(LuaTableGet, StringKeysOnly) {
  LuaCursor at{R"({["a"] = 1, [1] = 2, b = {c = "d"}, ["1.5"] = 3})", 0};
  auto table = parse_lua_value(at, 0);
  ASSERT_TRUE(table.has_value());
  // Comparing addresses shows that the result points into the table itself and is no copy, so it
  // must not outlive the table.
  EXPECT_EQ(lua_table_get(*table, "a"), &table->as_table()->at(0).value);
  ASSERT_NE(lua_table_get(*table, "b"), nullptr);
  EXPECT_EQ(*lua_table_get(*lua_table_get(*table, "b"), "c"), LuaValue("d"));
  // A string that looks like a number is still a string key, so it is found.
  EXPECT_EQ(*lua_table_get(*table, "1.5"), LuaValue(3));
  EXPECT_EQ(lua_table_get(*table, "1"), nullptr);  // number keys never match
  EXPECT_EQ(lua_table_get(*table, "A"), nullptr);
  EXPECT_EQ(lua_table_get(*table, ""), nullptr);
  // A value that isn't a table gives null, as a missing key does, so callers needn't check the
  // kind first.
  EXPECT_EQ(lua_table_get(LuaValue("a"), "a"), nullptr);
  EXPECT_EQ(lua_table_get(LuaValue(), "a"), nullptr);
}

}  // namespace
}  // namespace brenmar
