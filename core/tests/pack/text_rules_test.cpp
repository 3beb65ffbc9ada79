/*
 * Runs tables of inputs with expected verdicts through the text predicates, then checks resolution
 * parsing and ranking, the group lookups on a small pack and the forever flavor test. The tables
 * hold values on both sides of a limit, so a changed length, character set or case rule fails at
 * one row. The failure message carries that row's text or index.
 */
#include "pack/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenmar {
namespace {

// The result is unit.size() * times bytes, which is more than its character count when the unit
// holds multi-byte characters.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

struct RuleCase {
  std::string text;
  bool expected;
};

TEST(TextRules, FolderKey) {
  // A key takes 1 to 64 bytes of printable ASCII. The names . and .. are refused, while ...
  // passes. The last row passes its length, 3, because a plain literal would end at the NUL and
  // lose the byte under test.
  const std::vector<RuleCase> cases = {
      {"Details", true},
      {"Deadly Boss Mods", true},
      {repeat("a", 64), true},
      {"!#$%&'()+,-.;=@[]^_`{}~", true},
      {"...", true},
      {"DornwickUI", true},
      {"", false},
      {".", false},
      {"..", false},
      {repeat("a", 65), false},
      {"a:b", false},
      {"a\"b", false},
      {"a*b", false},
      {"a/b", false},
      {"a<b", false},
      {"a>b", false},
      {"a?b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"Caf\xc3\xa9", false},
      {std::string("a\0b", 3), false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(is_valid_folder_key(c.text), c.expected) << c.text;
  // The folder name rule is narrower than the key rule: it refuses DornwickUI, which the table
  // above accepts. The comparison is exact, so a suffix or another letter case passes.
  EXPECT_FALSE(is_valid_addon_folder_name("DornwickUI"));
  EXPECT_TRUE(is_valid_addon_folder_name("DornwickUI_Chat"));
  EXPECT_TRUE(is_valid_addon_folder_name("dornwickui"));
  EXPECT_FALSE(is_valid_addon_folder_name(".."));
}

TEST(TextRules, ShortKey) {
  // The range is 1 to 32 bytes. A space may stand inside or at the end, but not in front.
  const std::vector<RuleCase> cases = {
      {"v11.0.2", true},        {repeat("x", 32), true}, {"a b", true},   {"a ", true},         {"", false},
      {repeat("x", 33), false}, {" v1", false},          {"v\t1", false}, {"v\xc3\xa9", false}, {"v\x7f", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(is_valid_short_key(c.text), c.expected) << c.text;
}

// Titles count characters (Unicode scalar values), never bytes or UTF-16 units.
TEST(TextRules, TitleAndNameCountCharacters) {
  const std::string combining = "e\xcc\x81";      // e + U+0301: two characters
  const std::string astral = "\xf0\x9f\x98\x80";  // U+1F600: one character, four bytes
  const std::string ellipsis = "\xe2\x80\xa6";    // U+2026: holds the byte 0x80, not a C1 control
  const std::string nel = "\xc2\x85";             // U+0085: a C1 control
  struct Case {
    std::string text;
    bool title;
    bool name;
  };
  // The limit is 200 characters: 100 combining pairs are 200 characters in 300 bytes and pass, and
  // one more letter fails. The empty string is the one row where the rules part: it is a valid
  // name but no title.
  const std::vector<Case> cases = {
      {"Details! Damage Meter", true, true},
      {"", false, true},
      {repeat("a", 200), true, true},
      {repeat("a", 201), false, false},
      {repeat(combining, 100), true, true},
      {repeat(combining, 100) + "a", false, false},
      {repeat(astral, 200), true, true},
      {repeat(astral, 201), false, false},
      {repeat(ellipsis, 200), true, true},
      {"a" + nel, false, false},
      {"a\xc2\x9f", false, false},  // U+009F
      {"a\xc2\xa0", true, true},    // U+00A0 is no control
      {"a\tb", false, false},
      {"a\x7f", false, false},
      {"a\x1f", false, false},
      {std::string("a\0", 2), false, false},
      {"a\x85", false, false},         // a lone byte 0x85 is not UTF-8
      {"\xed\xa0\x80", false, false},  // an encoded surrogate is not UTF-8
      {" ", true, true},
  };
  // The index names the row because several texts hold control bytes or broken UTF-8.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(is_valid_title(cases[i].text), cases[i].title) << "case " << i;
    EXPECT_EQ(is_valid_name(cases[i].text), cases[i].name) << "case " << i;
  }
}

TEST(TextRules, CooldownNames) {
  struct Case {
    const char* cls;
    bool specialization;
    std::string name;
    bool expected;
  };
  // With a specialization, a label in parentheses must follow the class's display name and one
  // space; without one it may be left out. The whole name is limited to 30 bytes: "Warrior ("
  // takes 9 and the closing parenthesis 1, which leaves 20 for the label.
  const std::vector<Case> cases = {
      {"WARRIOR", false, "Warrior", true},
      {"WARRIOR", true, "Warrior", false},
      {"WARRIOR", true, "Warrior (Arms)", true},
      {"WARRIOR", false, "Warrior (Mine)", true},
      {"WARRIOR", true, "Warrior ( Arms)", false},
      {"WARRIOR", true, "Warrior (Arms )", false},
      {"WARRIOR", true, "Warrior (A(r)ms)", false},
      {"WARRIOR", true, "Warrior ()", false},
      {"WARRIOR", true, "Warrior(Arms)", false},
      {"WARRIOR", true, "Warrior (Arms", false},
      {"WARRIOR", true, "Warrior (Arms) x", false},
      {"WARRIOR", true, "Mage (Arms)", false},
      {"WARRIOR", false, "warrior", false},
      {"WARRIOR", true, "Warrior (A|B)", false},
      {"WARRIOR", true, "Warrior (" + repeat("x", 20) + ")", true},   // 30 bytes
      {"WARRIOR", true, "Warrior (" + repeat("x", 21) + ")", false},  // 31 bytes
      {"DEATHKNIGHT", true, "Death Knight (Blood)", true},
      {"DEATHKNIGHT", false, "DEATHKNIGHT", false},
      {"DEATHKNIGHT", true, "Brenmar UI - Death Knight (x)", false},
      {"WARRIOR", true, "Warrior (Caf\xc3\xa9)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_cooldown_name(c.cls, c.specialization, c.name), c.expected) << c.name;
}

TEST(TextRules, Resolutions) {
  EXPECT_EQ(resolution_name("1440p"), Resolution::k1440p);
  EXPECT_EQ(resolution_name("1080p"), Resolution::k1080p);
  EXPECT_EQ(resolution_name("ultrawide"), Resolution::kUltrawide);
  for (const char* text : {"1440P", "Ultrawide", " 1440p", "1440p ", "", "4k"}) {
    EXPECT_EQ(resolution_name(text), std::nullopt) << text;
  }
  // Ultrawide ranks below 1440p and a missing resolution above it, so std::nullopt meets a 1440p
  // minimum but 1440p does not meet a missing one.
  EXPECT_TRUE(resolution_rank_at_least(Resolution::k1440p, Resolution::k1080p));
  EXPECT_TRUE(resolution_rank_at_least(Resolution::k1080p, Resolution::k1080p));
  EXPECT_FALSE(resolution_rank_at_least(Resolution::kUltrawide, Resolution::k1440p));
  EXPECT_TRUE(resolution_rank_at_least(std::nullopt, Resolution::k1440p));
  EXPECT_FALSE(resolution_rank_at_least(Resolution::k1440p, std::nullopt));
}

TEST(PackLookups, GroupsByFolder) {
  Pack pack;
  // B2 stands in two groups, so the lookup has to return the first in pack order, b.
  pack.groups = {{std::nullopt, "a", {"A1"}, std::nullopt, false},
                 {7, "b", {"B1", "B2"}, std::nullopt, false},
                 {8, "c", {"B2"}, std::nullopt, false}};
  PackProfile profile;
  profile.addon = "B2";
  ASSERT_NE(find_group_of_addon(pack, profile), nullptr);
  EXPECT_EQ(find_group_of_addon(pack, profile)->id, "b");
  EXPECT_EQ(find_addon_in_pack(pack, "A1")->id, "a");
  EXPECT_EQ(find_addon_in_pack(pack, "a1"), nullptr);
  EXPECT_EQ(find_addon_in_pack(pack, "b"), nullptr);  // a group id is no folder
  EXPECT_TRUE(is_forever_flavor(forever_flavor()));
  EXPECT_FALSE(is_forever_flavor(forever_beta_flavor()));
  EXPECT_FALSE(is_forever_flavor(retail_flavor()));
}

}  // namespace
}  // namespace brenmar
