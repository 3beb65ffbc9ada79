/*
 * Runs the capture reader over saved-variables texts and account folders and checks what it
 * accepts, refuses and finds. A valid capture of one version comes from base_members, is altered
 * member by member through changed, and becomes file text in creator_file. Refusals are matched by
 * the member the error names, so the order in which members are read is part of what is tested.
 * The folder tests write such texts into temporary game folders and compare the results with
 * hand-written captures, which must stay in step with the base members.
 */
#include "pack/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pack/pack_edit.h"
#include "pack/pack_writer.h"
#include "testing/temp_dir.h"

namespace brenmar {

// googletest finds this overload by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stay out here. With it, a failed comparison prints the kind of error and
// its member or offset.
void PrintTo(const CaptureError& e, std::ostream* os) {
  switch (e.kind) {
    case CaptureError::Kind::Unreadable:
      *os << "unreadable (kind " << static_cast<int>(e.unreadable.kind) << ", offset " << e.unreadable.offset << ")";
      return;
    case CaptureError::Kind::NoCapture:
      *os << "no capture";
      return;
    case CaptureError::Kind::BadMember:
      *os << "bad member " << e.member;
      return;
  }
}

namespace {

using testing::TempDir;
using testing::write_file;

// The members of a capture as Lua texts, in file order.
using Members = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kAt = 1709294400;  // 2024-03-01T12:00:00Z
// Two hours (7200 seconds) before kAt, so a mix-up of the capture's time with a layout's time
// shows. Both numbers also stand as text in base_members and must change together with it.
constexpr std::int64_t kCooldownAt = 1709287200;

// Each set must be accepted as it stands: the refusal cases rely on the changed member being the
// fault.
Members base_members(int version) {
  switch (version) {
    case 2:
      // Version 2 has one profile, which names its add-on itself, and one edit-mode layout whose
      // resolution comes from screenHeight. BrenmarUI is listed here but must be missing from the
      // result.
      return {{"version", "2"},
              {"screenHeight", "1440"},
              {"addons", R"({ ["Details"] = true, ["BrenmarUI"] = true })"},
              {"profile", R"({ addon = "Details", name = "Default", import = "DET1" })"},
              {"editMode", R"({ name = "Main", import = "EDIT1" })"},
              {"character", R"("Tom")"},
              {"realm", R"("Ravenholdt")"},
              {"at", "1709294400"},
              {"cooldowns", R"({ MAGE = { import = "M1", at = 1709287200 } })"}};
    case 3:
      // Profiles are keyed by add-on, still without a resolution. Details stands first in the text
      // and Bagnon first in the result, and the unknown member extra must not lead to a refusal.
      return {{"version", "3"},
              {"screenHeight", "1440"},
              {"addons", R"({ Details = true, Bagnon = true })"},
              {"profiles", R"({ Details = { name = "Default", import = "DET1", extra = 5 },
                               Bagnon = { name = "Mine", import = "BAG1" } })"},
              {"editMode", R"({ name = "Main", import = "EDIT1" })"},
              {"character", R"("Tom")"},
              {"realm", R"("Ravenholdt")"},
              {"at", "1709294400"}};
    case 4:
      // Profiles are now split by resolution, where all gives a profile without one. Layouts,
      // modules and cooldowns stand in another order than the one they come back in. The number in
      // Bagnon's addonVersion and the member other beside off are passed over, and BrenmarCreator
      // is dropped from the add-ons.
      return {{"version", "4"},
              {"addons", R"({ Details = true, DornwickUI = true, Bagnon = true, BrenmarCreator = true })"},
              {"profiles", R"({
                  Details = { ["1440p"] = { name = "Default", import = "DET1", addonVersion = "v11.0.2" },
                              ultrawide = { name = "Wide", import = "DET2" } },
                  Bagnon = { all = { name = "Mine", import = "BAG1", addonVersion = 3 } } })"},
              {"layouts",
               R"({ ultrawide = { name = "Wide", import = "L2" }, ["1440p"] = { name = "Main", import = "L1" } })"},
              {"character", R"("Ann")"},
              {"realm", R"("Silvermoon")"},
              {"at", "1709294400"},
              {"modules", R"({ DornwickUI = { off = { Chat = true, ActionBars = true }, other = 1 } })"},
              {"cooldowns", R"({ MAGE = { import = "M1", at = 1709287200 },
                                WARRIOR_71 = { import = "W1", at = 1709287200 } })"}};
    default:
      // Version 5, and what any other number would get. Cooldown layouts now state their class and
      // name themselves. The retail flavor refuses a tree, so a case that keeps this cooldowns
      // member has to pass a forever flavor.
      return {
          {"version", "5"},
          {"addons", R"({ Details = true })"},
          {"layouts", R"({ ["1080p"] = { name = "Main", import = "L1" } })"},
          {"character", R"("Ann")"},
          {"realm", R"("Silvermoon")"},
          {"at", "1709294400"},
          {"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", import = "M1", at = 1709287200, tree = 2 } })"}};
  }
}

// Replaces, adds (at the end) or, with none, removes members.
Members changed(Members members, const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  for (const auto& [key, text] : changes) {
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (!text) {
      if (it != members.end()) members.erase(it);
    } else if (it != members.end()) {
      it->second = *text;
    } else {
      members.emplace_back(key, *text);
    }
  }
  return members;
}

std::string capture_table(const Members& members) {
  std::string out = "{\n";
  // Texts go in as they are, so a case can give a member the wrong kind, such as 5 in place of a
  // table. Each entry ends in a comma, the last one too, which Lua permits.
  for (const auto& [key, text] : members) out += "    [\"" + key + "\"] = " + text + ",\n";
  return out + "  }";
}

// A saved-variables file as the game writes it, with an array and its "-- [n]"
// comments beside the capture.
std::string creator_file(const Members& members, std::string_view table = "BrenmarCreatorDB") {
  // The array holds comments and entries without keys, so each file built here also checks that
  // the reader gets past them.
  return std::string(table) + " = {\n  [\"recent\"] = {\n    \"a\", -- [1]\n    \"b\", -- [2]\n  },\n" +
         "  [\"capture\"] = " + capture_table(members) + ",\n}\n";
}

// Needed for names other than the default, because the key of a version 5 layout must fit its
// class, specialization and name. The key MAGE with the name "Mage (Fire)" is refused, while the
// id computed from "Mage (Frost)" is accepted.
std::string v5_id(std::string_view cls, std::optional<std::uint64_t> specialization, std::string_view name) {
  return cooldown_layout_id(forever_flavor(), cls, specialization, name);
}

TEST(Capture, RefusedMembers) {
  std::string many_addons = "{";
  // 200 names plus BrenmarUI make 201 entries. They are counted before the maker's own add-on is
  // dropped, so the list is refused although 200 would be left.
  for (int i = 0; i < 200; ++i) many_addons += "[\"A" + std::to_string(i) + "\"] = true, ";
  const std::string addons_201 = many_addons + "BrenmarUI = true }";
  std::string many_modules = "{ DornwickUI = { off = {";
  for (int i = 0; i < 65; ++i) many_modules += "[\"M" + std::to_string(i) + "\"] = true, ";
  many_modules += "} } }";
  const std::string long_name(201, 'n');
  struct Case {
    // Picks the base set. The version member itself must be a whole number from 2 to 5: 1, 6, 2.5
    // and the text "4" are refused.
    int version;
    // With nullopt the member is taken out. What is required depends on the version: screenHeight
    // must be present in version 2, while version 4 does not read it.
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    // The name the error must carry, which is not always the outer key. A profile with an empty
    // name is reported as name and one without an import as import, while the faults inside
    // cooldown layouts are all reported as cooldowns.
    std::string_view member;
    // The flavor decides which classes, specializations and trees are accepted: EVOKER and
    // specialization 63 are refused under the forever flavors, a tree under retail.
    const GameFlavor* flavor = &retail_flavor();
  };
  // Many values sit just past a limit. 253402300800 is one second after the year 9999 ends,
  // -62167219201 one before the year 0000 begins. The number in a cooldown key must be plain
  // digits without a leading zero, so 071, +71, 0 and an empty one fail, as does
  // 99999999999999999999, which overflows 64 bits. In the case with empty add-ons, the base's
  // profiles belong to unknown add-ons, and that is named before the bad time. The last case shows
  // that the character is read before the time and the modules.
  const std::vector<Case> cases = {
      {4, {{"version", "1"}}, "version"},
      {4, {{"version", "6"}}, "version"},
      {4, {{"version", "2.5"}}, "version"},
      {4, {{"version", R"("4")"}}, "version"},
      {4, {{"version", std::nullopt}}, "version"},
      {3, {{"screenHeight", "1080"}}, "screenHeight"},
      {2, {{"screenHeight", std::nullopt}}, "screenHeight"},
      {4, {{"addons", addons_201}}, "addons"},
      {4, {{"addons", R"({ Details = false, DornwickUI = true, Bagnon = true })"}}, "addons"},
      {4, {{"addons", R"({ Details = true, DornwickUI = true, Bagnon = true, ["a:b"] = true })"}}, "addons"},
      {4, {{"addons", R"({ Details = true, DornwickUI = true, Bagnon = true, [".."] = true })"}}, "addons"},
      {4, {{"addons", R"({ Details = true, DornwickUI = true, Bagnon = true, "x" })"}}, "addons"},
      {4, {{"addons", R"({ Details = true, DornwickUI = true, Bagnon = true, [" Ä"] = true })"}}, "addons"},
      {4, {{"addons", std::nullopt}}, "addons"},
      {4, {{"addons", R"("Details")"}}, "addons"},
      // Profiles: the member of another version, "all" beside a resolution, unknown
      // resolutions and add-ons, and the entry readers' own members.
      {4, {{"profile", R"({ addon = "Details", name = "x", import = "y" })"}}, "profiles"},
      {3, {{"profile", R"({ addon = "Details", name = "x", import = "y" })"}}, "profiles"},
      {2, {{"profiles", "{}"}}, "profiles"},
      {4,
       {{"profiles",
         R"({ Bagnon = { all = { name = "a", import = "b" }, ["1440p"] = { name = "c", import = "d" } } })"}},
       "profiles"},
      {4, {{"profiles", R"({ Bagnon = { ["1440P"] = { name = "a", import = "b" } } })"}}, "profiles"},
      {4, {{"profiles", R"({ Bagnon = { { name = "a", import = "b" } } })"}}, "profiles"},
      {4, {{"profiles", R"({ Bagnon = "x" })"}}, "profiles"},
      {4, {{"profiles", R"({ Other = { all = { name = "a", import = "b" } } })"}}, "profiles"},
      {4, {{"profiles", R"({ BrenmarCreator = { all = { name = "a", import = "b" } } })"}}, "profiles"},
      {3, {{"profiles", R"({ { name = "a", import = "b" } })"}}, "profiles"},
      {3, {{"profiles", "5"}}, "profiles"},
      {3, {{"profiles", R"({ Details = { name = "", import = "b" } })"}}, "name"},
      {3, {{"profiles", R"({ Details = { name = "a\1", import = "b" } })"}}, "name"},
      {3, {{"profiles", R"({ Details = { name = ")" + long_name + R"(", import = "b" } })"}}, "name"},
      {3, {{"profiles", R"({ Details = { name = "a", import = "" } })"}}, "import"},
      {4, {{"profiles", R"({ Bagnon = { all = { name = "a" } } })"}}, "import"},
      // An entry reader's failure wins over the unknown add-on found after it.
      {3, {{"profiles", R"({ Other = { name = "a" } })"}}, "import"},
      {2, {{"profile", R"({ name = "a", import = "b" })"}}, "addon"},
      {2, {{"profile", R"({ addon = "Deta\nils", name = "a", import = "b" })"}}, "addon"},
      {2, {{"profile", R"({ addon = "Details", import = "b" })"}}, "name"},
      {2, {{"profile", R"({ addon = ")" + long_name + R"(", name = "a", import = "b" })"}}, "addon"},
      {2, {{"profile", R"({ addon = "Other", name = "a", import = "b" })"}}, "profiles"},
      // Layouts.
      {4, {{"layouts", std::nullopt}}, "layouts"},
      {4, {{"layouts", "{}"}}, "layouts"},
      {4, {{"layouts", R"({ ["4k"] = { name = "a", import = "b" } })"}}, "layouts"},
      {4, {{"layouts", R"({ ["1440p"] = { name = "a", import = 5 } })"}}, "import"},
      {2, {{"editMode", std::nullopt}}, "editMode"},
      {2, {{"editMode", R"({ name = "a" })"}}, "import"},
      // Character, realm, time.
      {4, {{"character", std::nullopt}}, "character"},
      {4, {{"character", R"("")"}}, "character"},
      {4, {{"character", R"("A\127")"}}, "character"},
      {4, {{"realm", "5"}}, "realm"},
      {4, {{"realm", "\"" + long_name + "\""}}, "realm"},
      {4, {{"at", "1.5"}}, "at"},
      {4, {{"at", R"("1709294400")"}}, "at"},
      {4, {{"at", "253402300800"}}, "at"},
      {4, {{"at", "-62167219201"}}, "at"},
      {4, {{"at", "9007199254740992"}}, "at"},
      // Modules.
      {4, {{"modules", R"({ Other = { off = { Chat = true } } })"}}, "modules"},
      {4, {{"modules", many_modules}}, "modules"},
      {4, {{"modules", R"({ DornwickUI = { off = { DornwickUI = true } } })"}}, "modules"},
      {4, {{"modules", R"({ DornwickUI = { off = { Chat = false } } })"}}, "modules"},
      {4, {{"modules", R"({ DornwickUI = { on = {} } })"}}, "modules"},
      {4, {{"modules", R"({ DornwickUI = true })"}}, "modules"},
      {4, {{"modules", R"("x")"}}, "modules"},
      // Cooldown layouts.
      {5,
       {{"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", spec = 63, import = "M1", at = 1 } })"}},
       "cooldowns",
       &forever_flavor()},
      {4, {{"cooldowns", R"({ MAGE_63 = { import = "M1", at = 1 } })"}}, "cooldowns", &forever_beta_flavor()},
      {5,
       {{"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", import = "M1", at = 1, tree = 1 } })"}},
       "cooldowns"},
      {5,
       {{"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", import = "M1", at = 1, tree = 4 } })"}},
       "cooldowns",
       &forever_flavor()},
      {4, {{"cooldowns", R"({ MAGE = { import = "M1", at = 1, tree = 1 } })"}}, "cooldowns", &forever_flavor()},
      {4, {{"cooldowns", R"({ WARRIOR_071 = { import = "W1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ ["WARRIOR_+71"] = { import = "W1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ WARRIOR_0 = { import = "W1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ WARRIOR_ = { import = "W1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ WARRIOR_99999999999999999999 = { import = "W1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ warrior = { import = "W1", at = 1 } })"}}, "cooldowns"},
      // "Demon Hunter (1234567890123456)" is 31 bytes.
      {4, {{"cooldowns", R"({ DEMONHUNTER_1234567890123456 = { import = "D1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ EVOKER = { import = "E1", at = 1 } })"}}, "cooldowns", &forever_flavor()},
      {4, {{"cooldowns", R"({ MAGE = { import = "", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ MAGE = { import = "M1" } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ MAGE = { import = "M1", at = 253402300800 } })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ MAGE = "M1" })"}}, "cooldowns"},
      {4, {{"cooldowns", R"({ { import = "M1", at = 1 } })"}}, "cooldowns"},
      {4, {{"cooldowns", "5"}}, "cooldowns"},
      {5,
       {{"cooldowns", R"({ WARRIOR_71 = { class = "WARRIOR", spec = 71, name = "Warrior", import = "W", at = 1 } })"}},
       "cooldowns"},
      {5,
       {{"cooldowns", R"~({ MAGE = { class = "MAGE", name = "Mage (Fire)", import = "M1", at = 1 } })~"}},
       "cooldowns"},
      {5, {{"cooldowns", R"({ MAGE = {} })"}}, "cooldowns"},
      // Version 5 members of the wrong kind, and a class the flavor lacks.
      {5,
       {{"cooldowns", R"({ EVOKER = { class = "EVOKER", name = "Evoker", import = "E1", at = 1 } })"}},
       "cooldowns",
       &forever_flavor()},
      {5, {{"cooldowns", R"({ MAGE = { class = 5, name = "Mage", import = "M1", at = 1 } })"}}, "cooldowns"},
      {5, {{"cooldowns", R"({ MAGE = { class = "MAGE", name = 5, import = "M1", at = 1 } })"}}, "cooldowns"},
      {5,
       {{"cooldowns",
         R"~({ WARRIOR_71 = { class = "WARRIOR", spec = 71.5, name = "Warrior (Arms)", import = "W", at = 1 } })~"}},
       "cooldowns"},
      {5,
       {{"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", import = "M1", at = 1, tree = "2" } })"}},
       "cooldowns",
       &forever_flavor()},
      {5,
       {{"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", import = "M1", at = 1, tree = 0 } })"}},
       "cooldowns",
       &forever_flavor()},
      {4, {{"cooldowns", R"({ MAGE = { import = "M1", at = 1.5 } })"}}, "cooldowns"},
      {5,
       {{"cooldowns", R"({ MAGE = { class = "MAGE", name = "Mage", spec = 0, import = "M1", at = 1 } })"}},
       "cooldowns"},
      // Several faults: the member read first is named.
      {4, {{"addons", "{}"}, {"at", "\"x\""}}, "profiles"},
      {4, {{"character", "1"}, {"at", "\"x\""}, {"modules", "1"}}, "character"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string file = creator_file(changed(base_members(c.version), c.changes));
    auto result = capture_creator_profiles(file, *c.flavor);
    // ASSERT ends the test here, since error() may be called only when there is no value.
    ASSERT_FALSE(result.has_value()) << "case " << i << " was accepted:\n" << file;
    // Compares the kind of error too, so a case whose Lua text cannot be parsed fails instead of
    // passing as a refusal.
    EXPECT_EQ(result.error(), CaptureError::bad_member(c.member)) << "case " << i << ":\n" << file;
  }
}

TEST(Capture, AcceptedForms) {
  // Four named entries and 196 generated ones make exactly 200, the largest count accepted.
  // Dropping brenmarui leaves 199. Details and Bagnon have to be listed because the base's
  // profiles refer to them.
  std::string addons_200 = "{ Details = true, DornwickUI = true, Bagnon = true, brenmarui = true, ";
  for (int i = 0; i < 196; ++i) addons_200 += "[\"A" + std::to_string(i) + "\"] = true, ";
  addons_200 += "}";
  struct Case {
    int version;
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    std::function<void(const CreatorCapture&)> check;
    const GameFlavor* flavor = &retail_flavor();
  };
  // Texts with a name like "Warrior (Arms)" use the R"~( form, because the )" inside them would
  // end a plain raw string.
  const std::vector<Case> cases = {
      // The base of every version.
      {2, {}, [](const CreatorCapture& c) { EXPECT_EQ(c.addons, std::vector<std::string>{"Details"}); }},
      {3, {}, [](const CreatorCapture& c) { EXPECT_EQ(c.profiles.size(), 2u); }},
      {4, {}, [](const CreatorCapture& c) { EXPECT_EQ(c.cooldowns.size(), 2u); }},
      {5, {}, [](const CreatorCapture& c) { EXPECT_EQ(c.cooldowns.size(), 1u); }, &forever_flavor()},
      // An add-on version is noted from version 4 on only.
      {3,
       {{"profiles", R"({ Details = { name = "D", import = "I", addonVersion = "v1" } })"}},
       [](const CreatorCapture& c) {
         EXPECT_EQ(c.profiles.size(), 1u);
         EXPECT_TRUE(c.addonVersions.empty());
       }},
      // screenHeight is not read from version 4 on.
      {4, {{"screenHeight", "1080"}}, [](const CreatorCapture&) {}},
      // 200 entries counted before the maker's own add-on (any case) is removed.
      {4,
       {{"addons", addons_200}},
       [](const CreatorCapture& c) {
         EXPECT_EQ(c.addons.size(), 199u);
         EXPECT_EQ(std::count(c.addons.begin(), c.addons.end(), "brenmarui"), 0);
       }},
      // An add-on version that is too long or begins with a space is ignored; the
      // profile stays.
      {4,
       {{"profiles", R"({ Details = { ["1440p"] = { name = "D", import = "I", addonVersion = ")" +
                         std::string(33, 'v') + R"(" }, ultrawide = { name = "W", import = "J",
                            addonVersion = " v1" } } })"}},
       [](const CreatorCapture& c) {
         // 33 bytes is one over the limit, as the next case with 32 shows. The text " v1" is short
         // enough and fails for its leading space alone.
         EXPECT_EQ(c.profiles.size(), 2u);
         EXPECT_TRUE(c.addonVersions.empty());
       }},
      {4,
       {{"profiles", R"({ Details = { ["1080p"] = { name = "D", import = "I", addonVersion = ")" +
                         std::string(32, 'v') + R"(" } } })"}},
       [](const CreatorCapture& c) {
         ASSERT_EQ(c.addonVersions.size(), 1u);
         EXPECT_EQ(c.addonVersions[0].resolution, Resolution::k1080p);
       }},
      // No profiles at all, and an add-on table without entries.
      {4, {{"profiles", std::nullopt}}, [](const CreatorCapture& c) { EXPECT_TRUE(c.profiles.empty()); }},
      {4, {{"profiles", "{ Details = {} }"}}, [](const CreatorCapture& c) { EXPECT_TRUE(c.profiles.empty()); }},
      {2, {{"profile", std::nullopt}}, [](const CreatorCapture& c) { EXPECT_TRUE(c.profiles.empty()); }},
      // Modules: dropped without DornwickUI among the add-ons, none for an empty table,
      // an empty list for an empty "off".
      {4,
       {{"addons", "{ Details = true, Bagnon = true }"}},
       [](const CreatorCapture& c) { EXPECT_FALSE(c.modules.has_value()); }},
      {4, {{"modules", "{}"}}, [](const CreatorCapture& c) { EXPECT_FALSE(c.modules.has_value()); }},
      {4,
       {{"modules", "{ DornwickUI = { off = {} } }"}},
       [](const CreatorCapture& c) { EXPECT_EQ(c.modules, std::vector<std::string>{}); }},
      // Times at the ends of the years 0000 to 9999.
      {4, {{"at", "-62167219200"}}, [](const CreatorCapture& c) { EXPECT_EQ(c.at, -62167219200); }},
      {4,
       {{"at", "253402300799"}, {"cooldowns", "{ MAGE = { import = \"M\", at = -62167219200 } }"}},
       [](const CreatorCapture& c) { EXPECT_EQ(c.cooldowns[0].at, -62167219200); }},
      // Cooldown layouts with specializations, names and trees.
      {5,
       {{"cooldowns",
         R"~({ WARRIOR_71 = { class = "WARRIOR", spec = 71, name = "Warrior (Arms)", import = "W", at = 1 },
                             )~" +
             cooldown_layout_id(retail_flavor(), "WARRIOR", 71, "Warrior (Mine)") +
             R"~( = { class = "WARRIOR", spec = 71, name = "Warrior (Mine)", import = "X", at = 2 } })~"}},
       [](const CreatorCapture& c) {
         // Both layouts have class WARRIOR and specialization 71. The first has the default name
         // and so the plain key; the second has a name of its own and the key computed from it.
         ASSERT_EQ(c.cooldowns.size(), 2u);
         EXPECT_EQ(c.cooldowns[0].id, "WARRIOR_71");
         EXPECT_EQ(c.cooldowns[1].name, "Warrior (Mine)");
       }},
      {5,
       {{"cooldowns", "{ " + v5_id("MAGE", std::nullopt, "Mage (Frost)") +
                          R"~( = { class = "MAGE", name = "Mage (Frost)", import = "M", at = 1, tree = 3 } })~"}},
       [](const CreatorCapture& c) { EXPECT_EQ(c.cooldowns[0].tree, 3); },
       &forever_flavor()},
      {5, {{"cooldowns", std::nullopt}}, [](const CreatorCapture& c) { EXPECT_TRUE(c.cooldowns.empty()); }},
      // Default names of specialization numbers the table lacks, up to 30 bytes.
      {4,
       {{"cooldowns", R"({ DEMONHUNTER_123456789012345 = { import = "D1", at = 1 },
                           WARRIOR_9007199254740991 = { import = "W1", at = 1 } })"}},
       [](const CreatorCapture& c) {
         // The text lists DEMONHUNTER first, yet the Warrior comes out first, so neither file
         // order nor the alphabet decides.
         ASSERT_EQ(c.cooldowns.size(), 2u);
         EXPECT_EQ(c.cooldowns[0].name, "Warrior (9007199254740991)");
         // 12 bytes of label, a space, two parentheses and 15 digits make 30. The 16 digits in
         // RefusedMembers make 31 and fail.
         EXPECT_EQ(c.cooldowns[1].name, "Demon Hunter (123456789012345)");
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string file = creator_file(changed(base_members(c.version), c.changes));
    auto result = capture_creator_profiles(file, *c.flavor);
    // googletest evaluates the streamed text only when the assertion fails, so error() is not
    // called on a result that holds a value.
    ASSERT_TRUE(result.has_value()) << "case " << i << " refused (" << result.error().member << "):\n" << file;
    c.check(*result);
    // What a capture holds, a pack made from it can hold.
    EXPECT_TRUE(check_pack_reads_back(pack_from_capture(*result, 1709467200000, {})).has_value()) << "case " << i;
  }
}

// The capture is looked up by the string key capture, first in BrenmarCreatorDB, then in
// BrenmarUIDB. The second table is tried only when the first offers no such member; a member of
// the wrong kind, such as 5, is an error at once.
TEST(Capture, FindingTheCapture) {
  const std::string capture = capture_table(base_members(4));
  struct Case {
    // The full text of a file. A capture under the key 1 or in a table named Other is not found,
    // and an empty file counts as having no capture, not as unreadable.
    std::string file;
    std::optional<CaptureError> error;  // none: the base capture
  };
  // The syntax offset is in bytes: after the opening text and the capture come a space and a
  // brace, hence + 2, which lands on the semicolon. A block comment at the start fails at offset
  // 0. Assigning one table name twice is refused as repeated, 65 nested tables are too deep, and
  // the last text is one byte over kSavedVariablesMaxBytes.
  const std::vector<Case> cases = {
      {"BrenmarCreatorDB = { capture = " + capture + " }", std::nullopt},
      {"BrenmarUIDB = { capture = " + capture + " }", std::nullopt},
      // The creator's table without a capture, or not a table, falls back.
      {"BrenmarCreatorDB = { other = 1 } BrenmarUIDB = { capture = " + capture + " }", std::nullopt},
      {"BrenmarCreatorDB = 5 BrenmarUIDB = { capture = " + capture + " }", std::nullopt},
      // A creator capture that is not a table does not fall back.
      {"BrenmarCreatorDB = { capture = 5 } BrenmarUIDB = { capture = " + capture + " }",
       CaptureError::bad_member("version")},
      {"BrenmarCreatorDB = { capture = {} }", CaptureError::bad_member("version")},
      {"BrenmarCreatorDB = { [1] = " + capture + " }", CaptureError::no_capture()},
      {"BrenmarUIDB = {}", CaptureError::no_capture()},
      {"BrenmarUIDB = nil", CaptureError::no_capture()},
      {"Other = { capture = " + capture + " }", CaptureError::no_capture()},
      {"", CaptureError::no_capture()},
      {"BrenmarCreatorDB = { capture = " + capture + " };",
       CaptureError::unreadable_file(
           SavedVariablesError::syntax(std::string("BrenmarCreatorDB = { capture = ").size() + capture.size() + 2))},
      {"--[[x]] BrenmarUIDB = { capture = " + capture + " }",
       CaptureError::unreadable_file(SavedVariablesError::syntax(0))},
      {"BrenmarUIDB = 1 BrenmarUIDB = 2", CaptureError::unreadable_file(SavedVariablesError::repeated())},
      {"BrenmarUIDB = " + std::string(65, '{') + std::string(65, '}'),
       CaptureError::unreadable_file(SavedVariablesError::too_deep())},
      {std::string(kSavedVariablesMaxBytes + 1, ' '), CaptureError::unreadable_file(SavedVariablesError::too_large())},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto result = capture_creator_profiles(c.file, retail_flavor());
    if (!c.error) {
      ASSERT_TRUE(result.has_value()) << "case " << i;
      EXPECT_EQ(result->character, "Ann");
    } else {
      ASSERT_FALSE(result.has_value()) << "case " << i;
      EXPECT_EQ(result.error(), *c.error) << "case " << i;
    }
  }
}

TEST(Capture, MemberReadersNameTheField) {
  const LuaValue table(LuaTable{{std::string("empty"), LuaValue("")},
                                {std::string("text"), LuaValue("ok")},
                                {std::string("number"), LuaValue(5)}});
  struct Case {
    std::string key;
    std::optional<std::string> text;  // none: refused naming the key
  };
  // The last key is too long for the buffer that common std::string implementations keep inside
  // the object, so an error that merely pointed to the temporary's text would refer to freed
  // memory.
  const std::vector<Case> cases = {
      {"text", "ok"},
      {"empty", std::nullopt},
      {"number", std::nullopt},
      {"a member name longer than a short text", std::nullopt},
  };
  for (const Case& c : cases) {
    // The key is a temporary: the error must keep its own copy of the name.
    auto read = capture_text_member(table, std::string(c.key));
    if (c.text) {
      EXPECT_EQ(read, *c.text) << c.key;
    } else {
      EXPECT_EQ(read, std::unexpected(CaptureError::bad_member(c.key))) << c.key;
    }
  }
  // The byte 1 is a control character and is refused. The field name is a temporary again, so the
  // error needs its own copy here too.
  EXPECT_EQ(check_text_field(std::string("a field named by the caller"), "a\x01"),
            std::unexpected(CaptureError::bad_member("a field named by the caller")));
  // An empty text passes here, unlike in capture_text_member, which refuses the empty member
  // above.
  EXPECT_EQ(check_text_field("realm", ""), std::string());
  EXPECT_EQ(check_text_field("realm", std::string(201, 'r')), std::unexpected(CaptureError::bad_member("realm")));
}

// The captures the fixture files below hold.
CreatorCapture expected_v2() {
  CreatorCapture c;
  c.character = "Tom";
  c.realm = "Ravenholdt";
  // BrenmarUI is in the text but is the maker's own add-on, so it is not listed.
  c.addons = {"Details"};
  c.profiles = {{"Details", std::nullopt, "Default", "DET1"}};
  // The 1440 of screenHeight becomes k1440p here, while the version 2 profile above stays without
  // a resolution.
  c.layouts = {{Resolution::k1440p, "Main", "EDIT1"}};
  c.cooldowns = {{std::nullopt, "Mage", "MAGE", "MAGE", "M1", kCooldownAt, std::nullopt}};
  c.flavor = &forever_flavor();
  c.at = kAt;
  return c;
}

// Bagnon comes ahead of Details, against the order of the text. The text has no cooldowns member,
// so that list stays empty.
CreatorCapture expected_v3() {
  CreatorCapture c;
  c.character = "Tom";
  c.realm = "Ravenholdt";
  c.addons = {"Bagnon", "Details"};
  c.profiles = {{"Bagnon", std::nullopt, "Mine", "BAG1"}, {"Details", std::nullopt, "Default", "DET1"}};
  c.layouts = {{Resolution::k1440p, "Main", "EDIT1"}};
  c.flavor = &forever_flavor();
  c.at = kAt;
  return c;
}

// Fixes the order of the results: profiles by add-on and then by resolution, 1440p before
// ultrawide; modules by name; the Warrior layout before the Mage one.
CreatorCapture expected_v4() {
  CreatorCapture c;
  c.character = "Ann";
  c.realm = "Silvermoon";
  c.addons = {"Bagnon", "Details", "DornwickUI"};
  c.profiles = {{"Bagnon", std::nullopt, "Mine", "BAG1"},
                {"Details", Resolution::k1440p, "Default", "DET1"},
                {"Details", Resolution::kUltrawide, "Wide", "DET2"}};
  // Just one entry: Bagnon's addonVersion is the number 3, not a text, and the Wide profile has
  // none.
  c.addonVersions = {{"Details", Resolution::k1440p, "v11.0.2"}};
  c.layouts = {{Resolution::k1440p, "Main", "L1"}, {Resolution::kUltrawide, "Wide", "L2"}};
  // The key WARRIOR_71 is split into class and number, and under the retail flavor 71 gives the
  // name "Warrior (Arms)".
  c.cooldowns = {{71, "Warrior (Arms)", "WARRIOR_71", "WARRIOR", "W1", kCooldownAt, std::nullopt},
                 {std::nullopt, "Mage", "MAGE", "MAGE", "M1", kCooldownAt, std::nullopt}};
  c.modules = std::vector<std::string>{"ActionBars", "Chat"};
  c.flavor = &retail_flavor();
  c.at = kAt;
  return c;
}

// The text has neither profiles nor modules, which must read as empty, not as a fault. The tree 2
// is kept with its layout.
CreatorCapture expected_v5() {
  CreatorCapture c;
  c.character = "Ann";
  c.realm = "Silvermoon";
  c.addons = {"Details"};
  c.layouts = {{Resolution::k1080p, "Main", "L1"}};
  c.cooldowns = {{std::nullopt, "Mage", "MAGE", "MAGE", "M1", kCooldownAt, 2}};
  c.flavor = &forever_flavor();
  c.at = kAt;
  return c;
}

void write_saved(const std::filesystem::path& account, std::string_view file, std::string_view bytes) {
  write_file(account / "SavedVariables" / file, bytes);
}

TEST(Capture, AccountsOfAGameFolder) {
  TempDir game;
  const std::filesystem::path accounts = game / "WTF" / "Account";
  // One account per capture version; version 3 only in the main add-on's file, next
  // to a creator file that holds no capture.
  write_saved(accounts / "ACCOUNT2", "BrenmarCreator.lua", creator_file(base_members(2)));
  write_saved(accounts / "ACCOUNT3", "BrenmarCreator.lua", "BrenmarCreatorDB = { other = true }\n");
  write_saved(accounts / "ACCOUNT3", "BrenmarUI.lua", creator_file(base_members(3), "BrenmarUIDB"));
  write_saved(accounts / "ACCOUNT5", "BrenmarCreator.lua", creator_file(base_members(5)));
  // A broken creator file falls back too, and the file names are found ignoring case.
  write_saved(accounts / "Account1", "BrenmarCreator.lua", "BrenmarCreatorDB = {");
  write_saved(accounts / "Account1", "brenmarui.lua", creator_file(changed(base_members(2), {{"realm", "\"R1\""}})));
  // Skipped: no capture, a file over the cap, a link, a name that is not UTF-8, a
  // saved-variables folder that is a link, a file in place of a folder.
  write_saved(accounts / "EMPTY", "BrenmarCreator.lua", "");
  // The capture at the start is valid and the rest is spaces, so the size alone causes the skip.
  write_saved(accounts / "HUGE", "BrenmarCreator.lua",
              creator_file(base_members(2)) + std::string(kSavedVariablesMaxBytes, ' '));
  // Following the link would list the captures of ACCOUNT2 a second time.
  std::filesystem::create_directory_symlink(accounts / "ACCOUNT2", accounts / "LINKED");
  write_saved(accounts / "\xFF\xFE", "BrenmarCreator.lua", creator_file(base_members(2)));
  // A real folder, so only the linked SavedVariables inside it can cause the skip.
  std::filesystem::create_directories(accounts / "VIALINK");
  std::filesystem::create_directory_symlink(accounts / "ACCOUNT2" / "SavedVariables",
                                            accounts / "VIALINK" / "SavedVariables");
  write_file(accounts / "FILE", creator_file(base_members(2)));

  // Sorted by the bytes of the name: C (0x43) comes before c (0x63), so Account1 follows ACCOUNT5.
  // Ignoring case, it would come first.
  const std::vector<AccountCapture> expected = {
      {"ACCOUNT2", expected_v2()},
      {"ACCOUNT3", expected_v3()},
      {"ACCOUNT5", expected_v5()},
      {"Account1",
       [] {
         CreatorCapture c = expected_v2();
         c.realm = "R1";
         return c;
       }()},
  };
  // The expected captures hold forever_flavor() while the beta flavor is passed in; they must
  // still compare equal.
  EXPECT_EQ(collect_account_captures(game.path(), forever_beta_flavor()), expected);

  // A retail game reads its cooldown classes with the retail table.
  TempDir retail;
  // The folders wtf and account are found in lower case as well. The base of version 4 has a
  // layout with a specialization, so it is read with the retail flavor.
  write_saved(retail / "wtf" / "account" / "A", "BrenmarCreator.lua", creator_file(base_members(4)));
  EXPECT_EQ(collect_account_captures(retail.path(), retail_flavor()),
            (std::vector<AccountCapture>{{"A", expected_v4()}}));

  // The account folder on its own: its name must be UTF-8 and it must be a folder.
  EXPECT_EQ(read_creator_saved_variables(accounts / "ACCOUNT5", forever_flavor()),
            (AccountCapture{"ACCOUNT5", expected_v5()}));
  // Called directly, the reader gives nothing for these three folders, just as the scan skips
  // them.
  EXPECT_EQ(read_creator_saved_variables(accounts / "LINKED", forever_flavor()), std::nullopt);
  EXPECT_EQ(read_creator_saved_variables(accounts / "\xFF\xFE", forever_flavor()), std::nullopt);
  EXPECT_EQ(read_creator_saved_variables(accounts / "HUGE", forever_flavor()), std::nullopt);
}

TEST(Capture, GameFoldersWithoutAccounts) {
  TempDir game;
  // A game folder without WTF gives an empty list, and so does a folder that does not exist;
  // neither is an error.
  EXPECT_TRUE(collect_account_captures(game.path(), retail_flavor()).empty());
  EXPECT_TRUE(collect_account_captures(game / "missing", retail_flavor()).empty());
  // WTF or Account as a link or a file reads as no accounts.
  TempDir elsewhere;
  // A complete, readable tree. The links below lead to it, so they give nothing because they are
  // links, not for want of a capture; the last check reads this tree directly and finds its one
  // account.
  write_saved(elsewhere / "WTF" / "Account" / "A", "BrenmarCreator.lua", creator_file(base_members(4)));
  std::filesystem::create_directory_symlink(elsewhere / "WTF", game / "WTF");
  EXPECT_TRUE(collect_account_captures(game.path(), retail_flavor()).empty());
  TempDir linked_account;
  // WTF is a real folder here and only Account is a link, which tests the second level by itself.
  std::filesystem::create_directories(linked_account / "WTF");
  std::filesystem::create_directory_symlink(elsewhere / "WTF" / "Account", linked_account / "WTF" / "Account");
  EXPECT_TRUE(collect_account_captures(linked_account.path(), retail_flavor()).empty());
  TempDir file_account;
  write_file(file_account / "WTF" / "Account", "x");
  EXPECT_TRUE(collect_account_captures(file_account.path(), retail_flavor()).empty());
  EXPECT_EQ(collect_account_captures(elsewhere.path(), retail_flavor()).size(), 1u);
}

}  // namespace
}  // namespace brenmar
