/*
 * Pins down the fixed table of game flavors and the lookups built on it. The table's order is part
 * of the contract: flavor_index reports it, and the accessors for the single flavors return the
 * table's own entries, so the tests compare flavors by address. On top of that come the lookups by
 * key, the mapping of a flavor to its pack flavor, the choice of a sibling flavor not yet played,
 * and the display labels of classes and specializations.
 */
#include "game/flavor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenmar {
namespace {

// Copies the class tokens into a vector of strings so that whole lists, order included, can be
// compared and printed by one EXPECT_EQ.
std::vector<std::string> tokens(const GameFlavor& f) {
  return {f.class_tokens.begin(), f.class_tokens.end()};
}

TEST(GameFlavor, TableInItsFixedOrder) {
  auto all = game_flavors();
  // The rows are indexed below, so a table of another size has to end the test here.
  ASSERT_EQ(all.size(), 3u);
  struct Row {
    const char* key;
    const char* label;
    const char* family;
    const char* code;
    const char* folder_label;
    std::size_t classes;
    bool specializations;
  };
  const Row rows[] = {
      {"forever", "Forever", "forever", "wowf", "Forever", 9, false},
      {"forever-beta", "Forever Beta", "forever", "wow_classic_beta", "Forever Beta", 9, false},
      {"retail", "Retail", "retail", "wow", "Retail", 13, true},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const GameFlavor& f = all[i];
    const Row& r = rows[i];
    EXPECT_EQ(f.key, r.key);
    EXPECT_EQ(f.label, r.label);
    EXPECT_EQ(f.family, r.family);
    // The element reads at index 0 below need these two asserts. Codes and folder labels are
    // parallel lists, so their sizes must match.
    ASSERT_EQ(f.product_codes.size(), 1u);
    ASSERT_EQ(f.folder_labels.size(), f.product_codes.size());
    EXPECT_EQ(f.product_codes[0], r.code);
    EXPECT_EQ(f.folder_labels[0], r.folder_label);
    EXPECT_EQ(f.class_tokens.size(), r.classes);
    EXPECT_EQ(f.has_specializations, r.specializations);
    EXPECT_EQ(flavor_index(f), i);
  }
  // Comparing addresses shows that the accessors return the table entries and not equal copies,
  // which the pointer comparisons in the later tests depend on.
  EXPECT_EQ(&forever_flavor(), &all[0]);
  EXPECT_EQ(&forever_beta_flavor(), &all[1]);
  EXPECT_EQ(&retail_flavor(), &all[2]);
}

TEST(GameFlavor, ClassListsKeepTheirOwnOrder) {
  const std::vector<std::string> classic = {"WARRIOR", "PALADIN", "HUNTER",  "ROGUE", "PRIEST",
                                            "SHAMAN",  "MAGE",    "WARLOCK", "DRUID"};
  const std::vector<std::string> retail = {"WARRIOR",     "PALADIN",     "HUNTER", "ROGUE",   "PRIEST",
                                           "DEATHKNIGHT", "SHAMAN",      "MAGE",   "WARLOCK", "MONK",
                                           "DRUID",       "DEMONHUNTER", "EVOKER"};
  EXPECT_EQ(tokens(forever_flavor()), classic);
  EXPECT_EQ(tokens(forever_beta_flavor()), classic);
  EXPECT_EQ(tokens(retail_flavor()), retail);
  // A position belongs to one flavor. DEATHKNIGHT takes slot 5 in the retail list and moves SHAMAN
  // from 5 to 6, so an index from one flavor must not be used with another.
  EXPECT_EQ(class_position_of(forever_flavor(), "SHAMAN"), 5u);
  EXPECT_EQ(class_position_of(retail_flavor(), "SHAMAN"), 6u);
  EXPECT_EQ(class_position_of(forever_flavor(), "EVOKER"), std::nullopt);
  EXPECT_EQ(class_position_of(retail_flavor(), "Druid"), std::nullopt);
}

TEST(GameFlavor, Lookups) {
  struct Case {
    const char* text;
    const GameFlavor* flavor;
    const GameFlavor* pack_flavor;
  };
  // forever-beta is a flavor but not a pack flavor, the one row where the two lookups differ. Keys
  // must match exactly, with no trimming or change of case.
  const Case cases[] = {
      {"retail", &retail_flavor(), &retail_flavor()},
      {"forever", &forever_flavor(), &forever_flavor()},
      {"forever-beta", &forever_beta_flavor(), nullptr},
      {"Retail", nullptr, nullptr},
      {"retail ", nullptr, nullptr},
      {" forever", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"wow", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flavor_from_key(c.text), c.flavor) << c.text;
    EXPECT_EQ(pack_flavor_from_key(c.text), c.pack_flavor) << c.text;
  }
  // The explicit length 7 keeps the NUL in the key; a lookup that stopped at the NUL would wrongly
  // find retail.
  EXPECT_EQ(flavor_from_key(std::string_view("retail\0", 7)), nullptr);
  EXPECT_EQ(flavor_from_key("forever-beta")->label, "Forever Beta");
  EXPECT_EQ(flavor_from_key("forever-beta")->family, "forever");
}

// Where pack_flavor_from_key refuses the beta, this mapping turns it into the flavor whose packs
// it uses and leaves the other two as they are.
TEST(GameFlavor, PackFlavorOfAGameFlavor) {
  EXPECT_EQ(&flavor_or_forever(forever_beta_flavor()), &forever_flavor());
  EXPECT_EQ(&flavor_or_forever(forever_flavor()), &forever_flavor());
  EXPECT_EQ(&flavor_or_forever(retail_flavor()), &retail_flavor());
}

TEST(GameFlavor, EarlierUnplayedSibling) {
  const GameFlavor* retail = &retail_flavor();
  const GameFlavor* forever = &forever_flavor();
  const GameFlavor* beta = &forever_beta_flavor();
  struct Case {
    const GameFlavor* selected;
    std::vector<std::string> played;
    std::vector<const GameFlavor*> candidates;
    const GameFlavor* expected;
  };
  // An answer needs a selected flavor with a sibling of the same family that stands earlier in the
  // table, has not been played and is among the candidates. Only the beta has such a sibling,
  // namely forever. Playing retail changes nothing, since it is of another family, and forever
  // does not get the beta because that comes later in the table.
  const std::vector<Case> cases = {
      {beta, {}, {retail, forever}, forever},
      {beta, {"retail"}, {retail, forever}, forever},
      {beta, {"forever"}, {retail, forever}, nullptr},
      {beta, {}, {retail}, nullptr},
      {beta, {}, {beta}, nullptr},
      {forever, {}, {retail, forever, beta}, nullptr},
      {retail, {}, {retail, forever, beta}, nullptr},
      {beta, {}, {}, nullptr},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(earlier_unplayed_sibling(*c.selected, c.played, c.candidates), c.expected) << "case " << i;
  }
}

TEST(GameFlavor, ClassLabels) {
  struct Case {
    const char* token;
    const char* label;
  };
  // Text that is not an exact token comes back unchanged, so "mage" and "MAGE " keep their case
  // and their space and a label can be passed through again.
  for (const Case& c : {Case{"DEATHKNIGHT", "Death Knight"}, Case{"DEMONHUNTER", "Demon Hunter"},
                        Case{"EVOKER", "Evoker"}, Case{"WARRIOR", "Warrior"}, Case{"mage", "mage"},
                        Case{"Death Knight", "Death Knight"}, Case{"", ""}, Case{"MAGE ", "MAGE "}}) {
    EXPECT_EQ(class_label(c.token), c.label) << c.token;
  }
  for (std::string_view t : retail_flavor().class_tokens) EXPECT_TRUE(is_class_token(t)) << t;
  EXPECT_FALSE(is_class_token("Mage"));
  EXPECT_FALSE(is_class_token(""));
}

TEST(GameFlavor, SpecializationLabels) {
  struct Case {
    std::uint64_t id;
    const char* label;
  };
  // An unknown id is shown as its decimal number, up to the largest 64-bit value. Labels are not
  // unique: 66 and 73 are both "Protection", so a label cannot stand in for the id.
  for (const Case& c :
       {Case{1480, "Devourer"}, Case{71, "Arms"}, Case{66, "Protection"}, Case{73, "Protection"},
        Case{269, "Windwalker"}, Case{270, "Mistweaver"}, Case{1473, "Augmentation"}, Case{105, "Restoration"},
        Case{999, "999"}, Case{0, "0"}, Case{18446744073709551615u, "18446744073709551615"}}) {
    EXPECT_EQ(specialization_label(c.id), c.label) << c.id;
  }
  // The name lookup reports an unknown id as nullopt, where the label above falls back to the
  // number.
  EXPECT_EQ(specialization_name(999), std::nullopt);
}

}  // namespace
}  // namespace brenmar
