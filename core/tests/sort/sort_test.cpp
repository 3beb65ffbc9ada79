/*
 * Tests the orderings used for lists in the program, from basic comparisons up to whole lists. The
 * first group checks single comparisons of texts, paths, resolutions, classes, optional numbers
 * and numbered names. The second group combines them into the orders for profiles, cooldowns,
 * backups and settings, where a later key matters once the earlier ones tie. Several of these
 * tests rely on a stable sort, so entries that compare equal must keep the order they were given
 * in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addons/work_folder.h"
#include "curseforge/fingerprint.h"
#include "game/flavor.h"
#include "pack/pack_orders.h"
#include "pack/text_rules.h"
#include "settings/settings_orders.h"
#include "sort/compare.h"

namespace brenmar {
namespace {

// Turns an ordering into -1, 0 or 1, so that tables can hold the expected result as a number and
// the swapped comparison can be checked by negating it.
int sign(std::strong_ordering o) {
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

TEST(SortCompare, TextOrder) {
  struct Case {
    std::string a;
    std::string b;
    int expected;
  };
  // Texts compare byte by byte as unsigned values. With signed characters 0x80 would be negative
  // and sort before 0x7f. The text with the embedded zero byte is built with an explicit length of
  // 3; without it the text would end at the zero and equal its partner. p10 comes before p9
  // because 1 is less than 9 at the second character.
  const std::vector<Case> cases = {
      {"Zebra", "apple", -1},  // capitals first
      {"z", "\xc3\xa4", -1},   // a two-byte character after z
      {"p10", "p9", -1},       // no number awareness
      {"ab", "abc", -1},       // prefix first
      {"", "a", -1},           //
      {"same", "same", 0},     //
      {std::string("a\0b", 3), "a", 1},
      {"\x7f", "\x80", -1},  // unsigned bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_text(c.a, c.b)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(sign(compare_text(c.b, c.a)), -c.expected) << c.b << " / " << c.a;
  }
}

TEST(SortCompare, Utf16OrderDiffersOnlyAboveTheBmp) {
  const std::string halfwidth = "\xef\xbd\xa1";  // U+FF61
  const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600
  // In UTF-16 the emoji is a surrogate pair that starts with D83D, which is below FF61, so it
  // sorts first. In UTF-8 its first byte F0 is above EF, so it sorts last. Mixing the two
  // comparisons would therefore reorder such names.
  EXPECT_EQ(sign(compare_utf16(halfwidth, emoji)), 1);
  EXPECT_EQ(sign(compare_text(halfwidth, emoji)), -1);
  EXPECT_EQ(sign(compare_utf16("a", "b")), -1);
  EXPECT_EQ(sign(compare_utf16("x", "x")), 0);
}

TEST(SortCompare, PathOrderComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Comparing whole components puts /g/a/b before /g/a-b, since a is a prefix of a-b. A plain byte
  // comparison would say the opposite, because the hyphen (2D) is below the slash (2F); the dot
  // (2E) in the last case is a trap of the same kind.
  for (const Case& c : {Case{"/g/a/b", "/g/a-b", -1}, Case{"/g/a", "/g/a/b", -1}, Case{"/g/B", "/g/a", -1},
                        Case{"/g/x", "/g/x", 0}, Case{"a/b", "a.b", -1}}) {
    EXPECT_EQ(sign(compare_path(c.a, c.b)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(sign(compare_path(c.b, c.a)), -c.expected) << c.b << " / " << c.a;
  }
}

TEST(SortCompare, ResolutionRank) {
  struct Case {
    std::optional<std::string_view> resolution;
    int rank;
  };
  // Rank 0 is shared by an absent resolution and by spellings that aren't recognized, and it sorts
  // before the known ones. Spelling is case-sensitive, so 1440P gets 0 while 1440p gets 1.
  for (const Case& c : {Case{"1440p", 1}, Case{"1080p", 2}, Case{"ultrawide", 3}, Case{"1440P", 0},
                        Case{"Ultrawide", 0}, Case{"4k", 0}, Case{"", 0}, Case{std::nullopt, 0}}) {
    // The one rank is the pack's, of a resolution read from its spelling.
    const auto resolution = c.resolution ? resolution_name(*c.resolution) : std::nullopt;
    EXPECT_EQ(resolution_rank(resolution), c.rank) << c.resolution.value_or("(none)");
  }
}

TEST(SortCompare, ClassPositionAndOptionalNumbers) {
  // Positions belong to a flavor's own class list, so a rank taken from one flavor must not be
  // compared with a rank from another.
  EXPECT_EQ(class_rank(forever_flavor(), "SHAMAN"), 5u);
  EXPECT_EQ(class_rank(retail_flavor(), "SHAMAN"), 6u);
  // Unlisted classes rank after every listed one and equal to each other.
  EXPECT_EQ(sign(compare_class(forever_flavor(), "EVOKER", "DRUID")), 1);
  EXPECT_EQ(sign(compare_class(retail_flavor(), "Druid", "NOBODY")), 0);
  // Class names are matched with their case: Druid is unlisted although DRUID is listed, so it
  // ranks after EVOKER.
  EXPECT_EQ(sign(compare_class(retail_flavor(), "Druid", "EVOKER")), 1);

  // An absent number sorts before 0 and is not treated as equal to it.
  EXPECT_EQ(sign(compare_optional_number(std::nullopt, 0)), -1);
  EXPECT_EQ(sign(compare_optional_number(std::nullopt, std::nullopt)), 0);
  // The highest unsigned 64-bit value must stay above 1; read as a signed number it would be -1
  // and sort first.
  EXPECT_EQ(sign(compare_optional_number(18446744073709551615u, 1)), 1);
  EXPECT_EQ(sign(compare_flag(false, true)), -1);
}

TEST(SortCompare, SplitNumberedName) {
  struct Case {
    const char* text;
    const char* name;
    std::uint32_t number;
  };
  // The cut is at the first hyphen, so a-b-3 has the name a, and its rest, b-3, is no number and
  // gives 0. One leading plus and leading zeros are accepted, while spaces and a second sign are
  // not. A number too large for 32 bits gives 0 and doesn't wrap or stop at the maximum:
  // 4294967295 is kept, 4294967296 becomes 0. The name is cut off even when the number is
  // unusable.
  for (const Case& c :
       {Case{"20250102T030405Z-2", "20250102T030405Z", 2}, Case{"20250102T030405Z", "20250102T030405Z", 0},
        Case{"a-b-3", "a", 0}, Case{"x-+7", "x", 7}, Case{"x-", "x", 0}, Case{"x-+", "x", 0}, Case{"x--", "x", 0},
        Case{"x-4294967295", "x", 4294967295u}, Case{"x-4294967296", "x", 0}, Case{"x-99999999999999999999999", "x", 0},
        Case{"x-007", "x", 7}, Case{"x- 1", "x", 0}, Case{"x-1 ", "x", 0}, Case{"x--1", "x", 0}, Case{"-5", "", 5},
        Case{"", "", 0}}) {
    NumberedName n = split_numbered_name(c.text);
    EXPECT_EQ(n.name, c.name) << c.text;
    EXPECT_EQ(n.number, c.number) << c.text;
  }
}

// The tag is the entry's place in the input list, so a test can read the resulting order from the
// tags.
struct Profile {
  std::string addon;
  std::optional<std::string> resolution;
  int tag;
};

// A spelling that names no resolution ranks as an absent one.
std::optional<Resolution> resolution_of(const Profile& p) {
  return p.resolution ? resolution_name(*p.resolution) : std::nullopt;
}

TEST(SortOrders, ProfilesByAddonThenResolution) {
  std::vector<Profile> list = {{"b", "1440p", 0}, {"a", "ultrawide", 1}, {"a", "1080p", 2}, {"a", std::nullopt, 3}};
  stable_sort_by(list, [](const Profile& x, const Profile& y) {
    return compare_profile_order({x.addon, resolution_of(x)}, {y.addon, resolution_of(y)});
  });
  std::vector<int> order;
  for (const auto& p : list) order.push_back(p.tag);
  // Both entries of addon a with a resolution follow the one without (ranks 0, 2, 3 give tags 3,
  // 2, 1). Addon b comes last although its 1440p has the low rank 1, because the addon is compared
  // first.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
}

TEST(SortOrders, LayoutsByRankKeepEqualRanksInOrder) {
  std::vector<Profile> list = {{"", "1440p", 0}, {"", "odd", 1}, {"", "1080P", 2}, {"", "ultrawide", 3}};
  stable_sort_by(list, [](const Profile& x, const Profile& y) {
    return compare_layout_order(resolution_of(x), resolution_of(y));
  });
  std::vector<int> order;
  for (const auto& p : list) order.push_back(p.tag);
  // The spellings odd and 1080P both rank 0 and stay in their given order, tags 1 and 2, ahead of
  // 1440p (1) and ultrawide (3).
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
}

struct Cooldown {
  std::string cls;
  std::optional<std::uint64_t> specialization;
  std::string name;
};

// Sorts its own copy and writes each entry as class/specialization/name, with a hyphen for an
// absent specialization, so a failed comparison shows the whole order.
std::vector<std::string> sorted_cooldowns(const GameFlavor& flavor, std::vector<Cooldown> list) {
  stable_sort_by(list, [&flavor](const Cooldown& a, const Cooldown& b) {
    return compare_cooldown_order(flavor, {a.cls, a.specialization, a.name}, {b.cls, b.specialization, b.name});
  });
  std::vector<std::string> out;
  for (const auto& c : list)
    out.push_back(c.cls + "/" + (c.specialization ? std::to_string(*c.specialization) : "-") + "/" + c.name);
  return out;
}

TEST(SortOrders, CooldownsByClassSpecializationName) {
  const std::vector<Cooldown> list = {
      {"DRUID", 2, "b"}, {"EVOKER", std::nullopt, "a"}, {"DRUID", std::nullopt, "z"}, {"HUNTER", 1, "x"}};
  // DRUID without a specialization precedes DRUID with 2 although its name z is after b: the name
  // is compared last.
  EXPECT_EQ(sorted_cooldowns(retail_flavor(), list),
            (std::vector<std::string>{"HUNTER/1/x", "DRUID/-/z", "DRUID/2/b", "EVOKER/-/a"}));
  // Evoker is not a class of the forever family: after every listed class.
  EXPECT_EQ(sorted_cooldowns(forever_flavor(), {{"EVOKER", std::nullopt, "a"}, {"DRUID", 2, "b"}, {"WARRIOR", 1, "c"}}),
            (std::vector<std::string>{"WARRIOR/1/c", "DRUID/2/b", "EVOKER/-/a"}));
  // Unlisted classes tie on class and are ordered by specialization and name.
  EXPECT_EQ(sorted_cooldowns(retail_flavor(), {{"Druid", 3, "q"}, {"ZED", std::nullopt, "r"}, {"EVOKER", 9, "s"}}),
            (std::vector<std::string>{"EVOKER/9/s", "ZED/-/r", "Druid/3/q"}));
  // Same class and specialization: names in text order; same everything keeps the given order.
  EXPECT_EQ(sorted_cooldowns(retail_flavor(), {{"MAGE", 64, "b"}, {"MAGE", 64, "B"}, {"MAGE", 64, "a"}}),
            (std::vector<std::string>{"MAGE/64/B", "MAGE/64/a", "MAGE/64/b"}));
}

// Newest first means descending by name and then by the number after the hyphen, where a missing
// number is 0. The numbers compare as numbers: 10 goes before 2, while a descending text order
// would put 2 first.
TEST(SortOrders, BackupsNewestFirst) {
  std::vector<std::string> names = {"20250101T000000Z", "20250102T000000Z", "20250102T000000Z-1"};
  sort_backup_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"20250102T000000Z-1", "20250102T000000Z", "20250101T000000Z"}));

  names = {"20250102T000000Z-2", "20250102T000000Z-10", "20250102T000000Z"};
  sort_backup_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"20250102T000000Z-10", "20250102T000000Z-2", "20250102T000000Z"}));

  // x-abc is the name x with the number 0: it ties with x and both keep their order.
  for (auto given : {std::vector<std::string>{"x-abc", "x"}, std::vector<std::string>{"x", "x-abc"}}) {
    auto sorted = given;
    sort_backup_names(sorted);
    EXPECT_EQ(sorted, given);
  }
}

TEST(SortOrders, TextListsAndSets) {
  std::vector<std::string> texts = {"b", "a", "B", "a"};
  sort_texts(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "a", "b"}));
  sort_unique_texts(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "b"}));
  std::vector<std::string> none;
  sort_unique_texts(none);
  EXPECT_TRUE(none.empty());

  std::vector<std::uint32_t> prints = {7, 4294967295u, 7, 1};
  sort_fingerprints(prints);
  // Duplicates stay, and 4294967295 comes last because the values are unsigned; as a signed value
  // it would be -1 and come first.
  EXPECT_EQ(prints, (std::vector<std::uint32_t>{1, 7, 7, 4294967295u}));
}

// Folders sort by their first key and then by path, with paths compared by component as in
// compare_path. Choice groups sort by group key and then by their pairs of key and flag, where
// false precedes true.
TEST(SortOrders, SettingsLists) {
  EXPECT_EQ(sign(compare_game_folder_order("forever", "/z", "retail", "/a")), -1);
  EXPECT_EQ(sign(compare_game_folder_order("retail", "/g/a/b", "retail", "/g/a-b")), -1);
  EXPECT_EQ(sign(compare_game_folder_order("retail", "/g", "retail", "/g")), 0);

  using Pairs = std::vector<std::pair<std::string, bool>>;
  // The comparison reads list elements through this function, so it isn't tied to the pair type
  // used here.
  auto kf = [](const std::pair<std::string, bool>& p) { return KeyFlag{p.first, p.second}; };
  struct Case {
    std::string key_a;
    Pairs a;
    std::string key_b;
    Pairs b;
    int expected;
  };
  // When one list is the beginning of the other, the shorter one comes first, and an empty list
  // precedes one with entries.
  const std::vector<Case> cases = {
      {"forever", {{"z", true}}, "retail", {{"a", false}}, -1},              // group key decides
      {"retail", {{"a", true}}, "retail", {{"b", false}}, -1},               // pair key
      {"retail", {{"a", false}}, "retail", {{"a", true}}, -1},               // then flag
      {"retail", {{"a", true}}, "retail", {{"a", true}, {"b", false}}, -1},  // shorter list first
      {"retail", {}, "retail", {{"a", false}}, -1},
      {"retail", {{"a", true}}, "retail", {{"a", true}}, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(sign(compare_choice_group_order(c.key_a, c.a, c.key_b, c.b, kf)), c.expected) << "case " << i;
    EXPECT_EQ(sign(compare_choice_group_order(c.key_b, c.b, c.key_a, c.a, kf)), -c.expected) << "case " << i;
  }
}

}  // namespace
}  // namespace brenmar
