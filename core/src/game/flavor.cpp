/*
 * Holds the fixed tables of flavors, classes and specializations and answers lookups by scanning
 * them from the front. Returned records and names point into static data, so they stay valid for
 * the whole run and records can be compared by address. Order carries meaning in two places: the
 * position in kFlavors decides which sibling counts as earlier, and the position in a flavor's
 * token list is the class rank. The class names and specialization names are found by key alone,
 * so their order has no effect.
 */
#include "game/flavor.h"

#include <array>
#include <utility>

namespace brenmar {
namespace {

// Ranks are positions in the flavor's own list, so inserting or moving a token changes them.
// SHAMAN is 5 here but 6 in kRetailTokens, where DEATHKNIGHT comes before it; ranks of different
// flavors must not be compared.
constexpr std::array<std::string_view, 9> kClassicTokens = {"WARRIOR", "PALADIN", "HUNTER",  "ROGUE", "PRIEST",
                                                            "SHAMAN",  "MAGE",    "WARLOCK", "DRUID"};

constexpr std::array<std::string_view, 13> kRetailTokens = {"WARRIOR",     "PALADIN",     "HUNTER", "ROGUE",   "PRIEST",
                                                            "DEATHKNIGHT", "SHAMAN",      "MAGE",   "WARLOCK", "MONK",
                                                            "DRUID",       "DEMONHUNTER", "EVOKER"};

// Each list of codes is paired by position with its list of labels. match_product_code reads the
// label at the index of the code it found, so both lists must have the same length, or that read
// would run past the end of the labels.
constexpr std::array<std::string_view, 1> kForeverCodes = {"wowf"};
constexpr std::array<std::string_view, 1> kForeverLabels = {"Forever"};
constexpr std::array<std::string_view, 1> kForeverBetaCodes = {"wow_classic_beta"};
constexpr std::array<std::string_view, 1> kForeverBetaLabels = {"Forever Beta"};
constexpr std::array<std::string_view, 1> kRetailCodes = {"wow"};
constexpr std::array<std::string_view, 1> kRetailLabels = {"Retail"};

// The accessors below return fixed positions, so a record inserted before the end would change
// what they give. The first two records share the family "forever", which makes them siblings;
// "retail" has none. The spans refer to the constants above, which are static as well.
const std::array<GameFlavor, 3> kFlavors = {{
    {"forever", "Forever", "forever", kForeverCodes, kForeverLabels, kClassicTokens, false},
    {"forever-beta", "Forever Beta", "forever", kForeverBetaCodes, kForeverBetaLabels, kClassicTokens, false},
    {"retail", "Retail", "retail", kRetailCodes, kRetailLabels, kRetailTokens, true},
}};

// Covers every token in the flavors' lists. A token added there but not here would fail
// is_class_token and be shown as the raw token.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kClassNames = {{
    {"WARRIOR", "Warrior"},
    {"PALADIN", "Paladin"},
    {"HUNTER", "Hunter"},
    {"ROGUE", "Rogue"},
    {"PRIEST", "Priest"},
    {"DEATHKNIGHT", "Death Knight"},
    {"SHAMAN", "Shaman"},
    {"MAGE", "Mage"},
    {"WARLOCK", "Warlock"},
    {"MONK", "Monk"},
    {"DRUID", "Druid"},
    {"DEMONHUNTER", "Demon Hunter"},
    {"EVOKER", "Evoker"},
}};

// Grouped by class for reading only; the table itself has no class column.
// clang-format off
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 40> kSpecializationNames = {{
    {71, "Arms"}, {72, "Fury"}, {73, "Protection"},
    {65, "Holy"}, {66, "Protection"}, {70, "Retribution"},
    {253, "Beast Mastery"}, {254, "Marksmanship"}, {255, "Survival"},
    {259, "Assassination"}, {260, "Outlaw"}, {261, "Subtlety"},
    {256, "Discipline"}, {257, "Holy"}, {258, "Shadow"},
    {250, "Blood"}, {251, "Frost"}, {252, "Unholy"},
    {262, "Elemental"}, {263, "Enhancement"}, {264, "Restoration"},
    {62, "Arcane"}, {63, "Fire"}, {64, "Frost"},
    {265, "Affliction"}, {266, "Demonology"}, {267, "Destruction"},
    {268, "Brewmaster"}, {270, "Mistweaver"}, {269, "Windwalker"},
    {102, "Balance"}, {103, "Feral"}, {104, "Guardian"}, {105, "Restoration"},
    {577, "Havoc"}, {581, "Vengeance"}, {1480, "Devourer"},
    {1467, "Devastation"}, {1468, "Preservation"}, {1473, "Augmentation"},
}};
// clang-format on

}  // namespace

std::span<const GameFlavor> game_flavors() {
  return kFlavors;
}

const GameFlavor& forever_flavor() {
  return kFlavors[0];
}
const GameFlavor& forever_beta_flavor() {
  return kFlavors[1];
}
const GameFlavor& retail_flavor() {
  return kFlavors[2];
}

std::size_t flavor_index(const GameFlavor& flavor) {
  for (std::size_t i = 0; i < kFlavors.size(); ++i) {
    // Compares addresses, not contents. A copy of a record is therefore not found and gives the
    // table's size, 3, which no real record has.
    if (&kFlavors[i] == &flavor) return i;
  }
  return kFlavors.size();
}

const GameFlavor* flavor_from_key(std::string_view key) {
  for (const GameFlavor& f : kFlavors) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

const GameFlavor* pack_flavor_from_key(std::string_view key) {
  if (key == "retail") return &retail_flavor();
  if (key == "forever") return &forever_flavor();
  return nullptr;
}

const GameFlavor& flavor_or_forever(const GameFlavor& flavor) {
  // The beta flavor belongs to the "forever" family, so it gives the forever record and not
  // itself.
  return flavor.family == "retail" ? retail_flavor() : forever_flavor();
}

const GameFlavor* earlier_unplayed_sibling(const GameFlavor& selected, std::span<const std::string> played,
                                           std::span<const GameFlavor* const> candidates) {
  // With forever-beta selected (index 1) and nothing played, a forever candidate (index 0) passes
  // the tests and is returned; once "forever" is in `played`, the result is null. With forever or
  // retail selected the result is null in any case: nothing precedes index 0, and retail has no
  // sibling.
  const std::size_t selected_index = flavor_index(selected);
  for (const GameFlavor* c : candidates) {
    // The null test has to come first, because the others read the candidate's record.
    if (c == nullptr || c->key == selected.key || c->family != selected.family) continue;
    if (flavor_index(*c) >= selected_index) continue;
    bool was_played = false;
    for (const std::string& p : played) {
      if (p == c->key) {
        was_played = true;
        break;
      }
    }
    if (!was_played) return c;
  }
  return nullptr;
}

std::optional<std::size_t> class_position_of(const GameFlavor& flavor, std::string_view token) {
  for (std::size_t i = 0; i < flavor.class_tokens.size(); ++i) {
    if (flavor.class_tokens[i] == token) return i;
  }
  return std::nullopt;
}

std::size_t class_rank(const GameFlavor& flavor, std::string_view token) {
  // The fallback is one past the last position. In the forever flavor DRUID ranks 8, and
  // DEATHKNIGHT or an unknown text ranks 9.
  return class_position_of(flavor, token).value_or(flavor.class_tokens.size());
}

std::strong_ordering compare_class(const GameFlavor& flavor, std::string_view a, std::string_view b) {
  // Equal here means equal rank, not equal text: two different unlisted tokens compare equal, so a
  // caller that needs a fixed order between them must break the tie itself.
  return class_rank(flavor, a) <=> class_rank(flavor, b);
}

// Not tied to a flavor: DEATHKNIGHT passes although the forever flavors do not list it.
// class_position_of tests a token against one flavor.
bool is_class_token(std::string_view token) {
  for (const auto& [t, name] : kClassNames) {
    if (t == token) return true;
  }
  return false;
}

std::string class_label(std::string_view token) {
  for (const auto& [t, name] : kClassNames) {
    if (t == token) return std::string(name);
  }
  return std::string(token);
}

std::optional<std::string_view> specialization_name(std::uint64_t id) {
  // Ids are unique but names are not: 64 and 251 both give "Frost", so a name alone does not lead
  // back to an id.
  for (const auto& [number, name] : kSpecializationNames) {
    if (number == id) return name;
  }
  return std::nullopt;
}

std::string specialization_label(std::uint64_t id) {
  if (auto name = specialization_name(id)) return std::string(*name);
  return std::to_string(id);
}

}  // namespace brenmar
