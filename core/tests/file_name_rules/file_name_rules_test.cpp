#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_names/file_name_rules.h"

namespace brenmar {
namespace {

const std::string kTooLong = "a name is too long";
const std::string kForbidden = "a name holds a character Windows forbids";
const std::string kControl = "a name holds a control character";
const std::string kTrailing = "a name ends with a dot or a space";
const std::string kReserved = "a name is a reserved device name";
const std::string kShort = "a name has the form of a short (8.3) name, which can stand for another file";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct RuleCase {
  std::string path;
  std::optional<std::string> want;
};

void expect_cases(const std::vector<RuleCase>& cases) {
  WindowsFileNameRules rules;
  const FileNameRules& as_interface = rules;
  for (const RuleCase& c : cases) {
    auto got = as_interface.check_file_name(c.path);
    std::optional<std::string> got_text;
    if (got) got_text = std::string(*got);
    EXPECT_EQ(got_text, c.want) << "path: " << c.path;
  }
}

TEST(CheckFileName, SeparatorsAndEmptyParts) {
  expect_cases({
      {"", std::nullopt},
      {"/", std::nullopt},
      {"Addon//Core.lua", std::nullopt},
      {"Addon/Libs/x.lua", std::nullopt},
      {"...x", std::nullopt},
      {".hidden", std::nullopt},
  });
}

TEST(CheckFileName, Length) {
  const std::string astral = "\xf0\x9f\x98\x80";  // U+1F600: 2 UTF-16 units, 4 bytes
  const std::string e_acute = "\xc3\xa9";         // 1 unit, 2 bytes
  expect_cases({
      {repeat("a", 255), std::nullopt},
      {repeat("a", 256), kTooLong},
      {"ok/" + repeat("a", 256), kTooLong},
      // 128 astral characters are 256 units (and 512 bytes).
      {repeat(astral, 128), kTooLong},
      // 63 astral characters: 126 units, 252 bytes.
      {repeat(astral, 63), std::nullopt},
      // Within Windows' 255 units but over Linux's 255 bytes.
      {repeat(e_acute, 128), kTooLong},
      {repeat(e_acute, 127) + "a", std::nullopt},
  });
}

TEST(CheckFileName, ForbiddenAndControlCharacters) {
  std::vector<RuleCase> cases;
  for (char c : std::string("\"*:<>?\\|")) cases.push_back({std::string("a") + c + "b", kForbidden});
  for (int c = 1; c < 0x20; ++c) cases.push_back({std::string("a") + static_cast<char>(c) + "b", kControl});
  cases.push_back({std::string("a\0b", 3), kControl});
  cases.push_back({"a\tb*", kForbidden});  // the forbidden-character rule runs first
  cases.push_back(
      {"a\x7f"
       "b",
       std::nullopt});
  cases.push_back(
      {"a\xc2\x85"
       "b",
       std::nullopt});  // C1 controls are not refused
  cases.push_back({"C:/x.lua", kForbidden});
  expect_cases(cases);
}

TEST(CheckFileName, TrailingDotOrSpace) {
  expect_cases({
      {"name.", kTrailing},
      {"name ", kTrailing},
      {"name .txt", std::nullopt},
      {"name..txt", std::nullopt},
      {"Folder./x.lua", kTrailing},
      {"a\tb ", kControl},  // the control rule runs before
  });
}

TEST(CheckFileName, ReservedDeviceNames) {
  std::vector<RuleCase> cases;
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    cases.push_back({name, kReserved});
  }
  for (const char* family : {"COM", "LPT"}) {
    for (int d = 0; d <= 9; ++d) cases.push_back({std::string(family) + std::to_string(d), kReserved});
    for (const char* sup : {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"}) {
      cases.push_back({std::string(family) + sup, kReserved});
    }
  }
  std::vector<RuleCase> more = {
      {"con", kReserved},
      {"Con.txt", kReserved},
      {"NUL .log", kReserved},
      {"com\xc2\xb9.x", kReserved},
      {"lpt\xc2\xb3.txt", kReserved},
      {"cOnOuT$.a.b", kReserved},
      {" CON", std::nullopt},
      {"CONX", std::nullopt},
      {"LPT10", std::nullopt},
      {"COM\xc2\xb4", std::nullopt},  // U+00B4 is no superscript digit
      {"CO", std::nullopt},
      {"AUX_", std::nullopt},
      // A dotless i folds to I, so this folds to CONIN$.
      {"con\xc4\xb1n$", kReserved},
      // The second part decides whatever the later parts hold.
      {"Addon/CON/x*y", kReserved},
      {"Addon/x*y/CON", kForbidden},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  expect_cases(cases);
}

TEST(CheckFileName, ShortNameForm) {
  expect_cases({
      {"PROGRA~1", kShort},
      {"~1", kShort},
      {"ABCDE~12.TXT", kShort},
      {"a~1.b.c", std::nullopt},        // base "a~1.b" has no digits after the last '~'
      {"x.y~1.txt", kShort},            // base "x.y~1"
      {"ABCDEF~12.TXT", std::nullopt},  // base of 9 characters
      {"A~1.html", std::nullopt},       // extension of 4 characters
      {"A~1B.txt", std::nullopt},
      {"A~", std::nullopt},
      {"A~1~2", kShort},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9~1", kShort},  // 8 characters, 12 bytes
      {"Addon/Libs~1", kShort},
  });
}

TEST(FoldName, UpperCasesSingleCharacterMappingsOnly) {
  struct FoldCase {
    std::string in;
    std::string want;
  };
  const std::vector<FoldCase> cases = {
      {"Mod.toc", "MOD.TOC"},
      {"stra\xc3\x9f"
       "e",
       "STRA\xc3\x9f"
       "E"},                                       // ß upper-cases to SS: kept
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},  // é -> É
      {"\xc4\xb1", "I"},                           // dotless i -> I
      {"i", "I"},                                  // no Turkish dotted I
      {"\xef\xac\x81", "\xef\xac\x81"},            // ﬁ ligature -> FI: kept
      {"\xe1\xbe\xb3", "\xe1\xbe\xb3"},            // ᾳ -> ΑΙ in full: kept (simple would be ᾼ)
      {"\xc5\x89", "\xc5\x89"},                    // ŉ -> ʼN: kept
      {"\xcf\x82", "\xce\xa3"},                    // final sigma -> Σ
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},    // Deseret small long i (astral)
      {"\xc2\xb9", "\xc2\xb9"},                    // superscript one has no case
      {"ABC", "ABC"},
      {"", ""},
      {"a\xff"
       "b",
       "A\xff"
       "B"},  // bytes that are not text stay
  };
  WindowsFileNameRules rules;
  for (const FoldCase& c : cases) {
    EXPECT_EQ(rules.fold_name(c.in), c.want) << c.in;
    EXPECT_EQ(fold_name(c.in), c.want) << c.in;
  }
}

TEST(FoldName, KeepsTheNumberOfCharacters) {
  WindowsFileNameRules rules;
  const std::string mixed = "a\xc3\x9f\xef\xac\x81\xe1\xbe\xb3z";
  EXPECT_EQ(rules.fold_name(mixed), "A\xc3\x9f\xef\xac\x81\xe1\xbe\xb3Z");
}

TEST(FileNameRules, PlatformAndLinks) {
  WindowsFileNameRules rules;
  EXPECT_EQ(rules.platform_name(), "Windows");
  EXPECT_TRUE(rules.is_reparse_point(FileInfo{EntryType::Link, 0, 0}));
  EXPECT_FALSE(rules.is_reparse_point(FileInfo{EntryType::Folder, 0, 0}));
  EXPECT_FALSE(rules.is_reparse_point(FileInfo{EntryType::File, 0, 0}));
}

}  // namespace
}  // namespace brenmar
