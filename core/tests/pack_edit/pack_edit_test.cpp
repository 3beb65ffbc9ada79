/*
 * Checks how a capture becomes a pack and how later edits change that pack. Most tests start from
 * retail_capture(), turn it into a pack with pack_from_capture() and pass earlier packs whose
 * flags, pasted profiles and cooldown revisions may be carried over. Edits return a new pack or an
 * error and leave their input as it was, so one pack can serve several cases. A finished edit has
 * format 11, a new creation time and an id equal to pack_content_id() of the result, and the tests
 * check that it can be read back. Randomness and time are passed in, which makes ids and dates
 * exact.
 */
#include "pack/pack_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/pack_from_json.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"

namespace brenmar {
namespace {

constexpr std::int64_t kNow = 1709467200123;  // 2024-03-03T12:00:00.123Z
// In seconds, while kNow is in milliseconds; it lies 172,800 seconds, or two days, before kNow.
constexpr std::int64_t kAt = 1709294400;

// The id is derived from the retail flavor, class, specialization and name but not from the import
// text. Two calls that differ just in the import therefore describe the same layout with changed
// content, which the revision tests depend on.
CapturedCooldown content(std::string_view cls, std::optional<std::uint64_t> specialization, std::string_view name,
                         std::string_view import, std::int64_t at = kAt, std::optional<std::uint8_t> tree = {}) {
  return {specialization,
          std::string(name),
          cooldown_layout_id(retail_flavor(), cls, specialization, name),
          std::string(cls),
          std::string(import),
          at,
          tree};
}

// Makes the pack's entry for a layout without its import text. Adding it to a pack without a
// matching cooldown_contents entry gives a layout that has a revision but no content.
CooldownLayout layout_of(const CapturedCooldown& c, std::uint64_t revision) {
  return {c.specialization, c.name, c.id, c.class_token, revision};
}

// A retail capture with three add-ons, profiles at several resolutions, two layouts,
// two cooldown layouts and a modules-off list.
CreatorCapture retail_capture() {
  CreatorCapture c;
  c.character = "Ann";
  c.realm = "Silvermoon";
  c.addons = {"Bagnon", "Details", "DornwickUI"};
  c.profiles = {{"Bagnon", std::nullopt, "Mine", "BAG1"},
                {"Details", Resolution::k1440p, "Default", "DET1"},
                {"Details", Resolution::kUltrawide, "Wide", "DET2"}};
  // The order matters. The ultrawide row comes first, so matching by add-on alone would give the
  // 1440p profile v0; the row "later" repeats a key, so taking the last match would also be
  // noticed.
  c.addonVersions = {{"Details", Resolution::kUltrawide, "v0"},
                     {"Details", Resolution::k1440p, "v11.0.2"},
                     {"Details", Resolution::k1440p, "later"},
                     {"Bagnon", Resolution::k1440p, "not for the profile without resolution"}};
  c.layouts = {{Resolution::k1440p, "Main", "L1"}, {Resolution::kUltrawide, "Wide", "L2"}};
  c.cooldowns = {content("WARRIOR", 71, "Warrior (Arms)", "W1"), content("MAGE", std::nullopt, "Mage", "M1")};
  c.modules = std::vector<std::string>{"ActionBars", "Chat"};
  c.flavor = &retail_flavor();
  c.at = kAt;
  return c;
}

// A pack saved before: Details grouped with Details_Core under a project, pasted
// profiles for a captured and a dropped add-on, and cooldown layouts at several
// revisions, one of them without content.
Pack saved_pack() {
  // Starting from the same capture makes the captured parts equal to those of a new pack, so the
  // differences set below are the ones the carry-over tests see.
  CreatorCapture c = retail_capture();
  Pack p = pack_from_capture(c, kNow, {});
  p.groups = {{61284, "details", {"Details", "Details_Core"}, "Details!", true},
              {std::nullopt, "DornwickUI", {"DornwickUI"}, std::nullopt, true},
              {std::nullopt, "Gone", {"Gone"}, std::nullopt, false}};
  p.addon_folders = {"Details", "Details_Core", "DornwickUI", "Gone"};
  // Pasted profiles have a creation time in their first field, which captured ones leave empty.
  // Gone is not in the capture, so the second of these must disappear from a new pack.
  p.profiles.push_back({1709300000, "p-0000abcd", "Details", "Pasted", "PASTE1", std::nullopt, std::nullopt});
  p.profiles.push_back({1709300001, "p-0000dcba", "Gone", "Dropped", "PASTE2", std::nullopt, std::nullopt});
  const CapturedCooldown rogue = content("ROGUE", std::nullopt, "Rogue", "R1");
  p.cooldowns = {layout_of(c.cooldowns[0], 3), layout_of(c.cooldowns[1], 2), layout_of(rogue, 5)};
  // The Warrior content has the captured import but another time, 1 instead of kAt. The Mage
  // content has another import, and Rogue gets none, so the three layouts cover the unchanged,
  // changed and missing cases.
  p.cooldown_contents = {content("WARRIOR", 71, "Warrior (Arms)", "W1", 1),
                         content("MAGE", std::nullopt, "Mage", "OLD")};
  // Taken last, because the id is computed from the content and every change above would make an
  // earlier one stale.
  p.id = pack_content_id(p);
  return p;
}

TEST(PackEdit, PackFromCapture) {
  const CreatorCapture capture = retail_capture();
  const std::vector<Pack> earlier = {saved_pack()};
  const Pack pack = pack_from_capture(capture, kNow, earlier);

  EXPECT_EQ(pack.character, "Ann");
  EXPECT_EQ(pack.addon_folders, capture.addons);
  EXPECT_EQ(pack.captured_profiles, capture.profiles);
  EXPECT_EQ(pack.addon_versions, capture.addonVersions);
  EXPECT_EQ(pack.layouts, capture.layouts);
  EXPECT_EQ(pack.cooldown_contents, capture.cooldowns);
  EXPECT_EQ(pack.modules_off, capture.modules);
  EXPECT_EQ(pack.captured_at, kAt);
  EXPECT_FALSE(pack.legacy_version.has_value());

  // One group per add-on; the interface flag of the first earlier group holding it.
  const std::vector<PackAddonGroup> groups = {{std::nullopt, "Bagnon", {"Bagnon"}, std::nullopt, false},
                                              {std::nullopt, "Details", {"Details"}, std::nullopt, true},
                                              {std::nullopt, "DornwickUI", {"DornwickUI"}, std::nullopt, true}};
  // The earlier group of Details had a project, a title and a second folder. None of these come
  // over, just its interface flag; linking add-ons to projects is left to pack_regroup_addons().
  EXPECT_EQ(pack.groups, groups);

  // Captured profiles with derived ids and the first matching add-on version, then the
  // earlier pack's pasted profile of a captured add-on (not the dropped one's).
  const std::vector<PackProfile> profiles = {
      {std::nullopt, derive_profile_id(retail_flavor(), "Bagnon", std::nullopt), "Bagnon", "Mine", "BAG1", std::nullopt,
       std::nullopt},
      {std::nullopt, "p-2917c055", "Details", "Default", "DET1", "v11.0.2", Resolution::k1440p},
      {std::nullopt, derive_profile_id(retail_flavor(), "Details", Resolution::kUltrawide), "Details", "Wide", "DET2",
       "v0", Resolution::kUltrawide},
      {1709300000, "p-0000abcd", "Details", "Pasted", "PASTE1", std::nullopt, std::nullopt},
  };
  // The literal p-2917c055 pins the derivation for Details at 1440p. The other captured rows call
  // derive_profile_id() themselves and would follow a change in it. Bagnon gets no version, since
  // its version row has a resolution and its profile has none.
  EXPECT_EQ(pack.profiles, profiles);

  // Cooldown layouts in cooldown order: the unchanged WARRIOR keeps its revision, the
  // changed MAGE gets one more, ROGUE stays without content at its revision.
  const std::vector<CooldownLayout> cooldowns = {{71, "Warrior (Arms)", "WARRIOR_71", "WARRIOR", 3},
                                                 {std::nullopt, "Rogue", "ROGUE", "ROGUE", 5},
                                                 {std::nullopt, "Mage", "MAGE", "MAGE", 3}};
  // Mage was at revision 2 with the import OLD and is now M1, so it gets 2 + 1 = 3. Warrior stays
  // at 3 although its capture time differs, so the time does not count as a change.
  EXPECT_EQ(pack.cooldowns, cooldowns);

  // The 123 milliseconds of kNow are cut off.
  EXPECT_EQ(pack.created_at, "2024-03-03T12:00:00Z");
  EXPECT_EQ(pack.format, 11);
  EXPECT_EQ(pack.id, pack_content_id(pack));
  EXPECT_TRUE(check_pack_reads_back(pack).has_value());
  // Without earlier packs nothing is carried over.
  const Pack alone = pack_from_capture(capture, kNow, {});
  EXPECT_EQ(alone.profiles.size(), 3u);
  EXPECT_EQ(alone.cooldowns.size(), 2u);
  EXPECT_FALSE(alone.groups[1].interface);
}

TEST(PackEdit, PastedProfilesCarriedOver) {
  const CreatorCapture capture = retail_capture();
  Pack first = saved_pack();
  Pack second = saved_pack();
  // Bagnon is captured, so this profile would be carried over if the second pack were consulted.
  // The four expected profiles are three captured ones and one from the first pack.
  second.profiles.push_back({1, "p-00001111", "Bagnon", "Second", "S", std::nullopt, std::nullopt});
  // Only the first earlier pack's pasted profiles count.
  const Pack pack = pack_from_capture(capture, kNow, std::vector<Pack>{first, second});
  ASSERT_EQ(pack.profiles.size(), 4u);
  // saved_pack() appends two pasted profiles, so the last but one is p-0000abcd, the one whose
  // add-on is captured.
  EXPECT_EQ(pack.profiles[3], first.profiles[first.profiles.size() - 2]);
}

TEST(PackEdit, CooldownRevisions) {
  const CapturedCooldown mage = content("MAGE", std::nullopt, "Mage", "M1");
  const CooldownIdentity identity{mage.id, "MAGE", std::nullopt, "Mage"};
  // Builds an earlier pack holding Mage at the given revision. Without an import the layout stands
  // there with no content to compare.
  auto pack_with = [&](std::uint64_t revision, std::optional<std::string> import) {
    Pack p;
    p.flavor = &retail_flavor();
    p.cooldowns = {layout_of(mage, revision)};
    if (import) p.cooldown_contents = {content("MAGE", std::nullopt, "Mage", *import)};
    return p;
  };
  struct Case {
    std::vector<Pack> earlier;
    bool captured;
    std::optional<std::uint64_t> revision;
  };
  // A layout seen for the first time gets 1, and one that is neither captured nor in an earlier
  // pack gets no revision. Otherwise the highest earlier revision counts: it stays if its content
  // equals the capture or nothing was captured, and goes up by one if the content differs or is
  // missing. In the last row M1 is found at revision 2, but revision 4 has no content, so the
  // result is 5.
  const std::vector<Case> cases = {
      {{}, true, 1},
      {{}, false, std::nullopt},
      {{pack_with(4, "M1")}, true, 4},
      {{pack_with(4, "M2")}, true, 5},
      {{pack_with(4, std::nullopt)}, true, 5},
      {{pack_with(4, "M1")}, false, 4},
      // The equal content must stand at the highest revision.
      {{pack_with(2, "M1"), pack_with(4, "M2")}, true, 5},
      {{pack_with(2, "M2"), pack_with(4, "M1")}, true, 4},
      {{pack_with(4, std::nullopt), pack_with(2, "M1")}, true, 5},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<CapturedCooldown> captured;
    if (c.captured) captured.push_back(mage);
    EXPECT_EQ(cooldown_revision(identity, c.earlier, captured), c.revision) << "case " << i;
  }
  // Identities: captured first, then the earlier packs', each id once, in cooldown
  // order.
  Pack earlier;
  // The earlier Mage has the captured id under another name, which shows that the captured entry
  // wins. Mage is passed before Warrior below, so the expected order has to come from sorting and
  // not from the input.
  earlier.cooldowns = {{std::nullopt, "Other name", "MAGE", "MAGE", 1}, {std::nullopt, "Druid", "DRUID", "DRUID", 1}};
  const std::vector<CooldownIdentity> identities =
      collect_cooldown_identities(std::vector<CapturedCooldown>{mage, content("WARRIOR", 71, "Warrior (Arms)", "W")},
                                  std::vector<Pack>{earlier}, retail_flavor());
  const std::vector<CooldownIdentity> expected = {{"WARRIOR_71", "WARRIOR", 71, "Warrior (Arms)"},
                                                  {"MAGE", "MAGE", std::nullopt, "Mage"},
                                                  {"DRUID", "DRUID", std::nullopt, "Druid"}};
  EXPECT_EQ(identities, expected);
}

// Sets just the flavor and the groups, which is enough for an earlier pack that is consulted for
// its groups.
Pack pack_with_groups(std::vector<PackAddonGroup> groups) {
  Pack p;
  p.flavor = &retail_flavor();
  p.groups = std::move(groups);
  return p;
}

TEST(PackEdit, LinkConflicts) {
  const std::vector<Pack> earlier = {
      pack_with_groups({{std::nullopt, "Manual", {"Manual", "Found"}, std::nullopt, false}}),
      pack_with_groups({{9, "found", {"Found"}, std::nullopt, false}, {std::nullopt, "Lost", {"Lost"}, {}, false}}),
  };
  // Each folder takes another path. Details and Details_Core get their project from the installed
  // list, Bagnon, Kept and Own from a link, and Found from an earlier pack, while Lost stands in
  // an earlier group without a project and stays unidentified.
  const std::vector<std::string> captured = {"Bagnon", "Details", "Details_Core", "Found", "Kept", "Lost", "Own"};
  // Extra is not captured but shares project 61284 with Details, and is listed with that project
  // in the result.
  const std::vector<InstalledAddonProject> installed = {
      {{"Details", "Details_Core"}, 61284}, {{"Bagnon"}, 7}, {{"Kept"}, 8}, {{"Extra"}, 61284}};
  // A link wins over the installed project. Bagnon is linked to 5 but installed as 7, which is
  // reported as a conflict. Kept is linked to 6 and installed as 8, but its link already carries
  // that 8, so nothing is reported.
  const std::vector<ProjectLink> links = {{"Bagnon", 5, std::nullopt}, {"Kept", 6, 8}, {"Own", 11, std::nullopt}};
  const LinkConflicts result = find_link_conflicts(captured, installed, links, earlier);
  // Found gets 9 from the second earlier pack, because its group in the first has no project and
  // is passed over.
  const LinkConflicts expected = {
      {{61284, {"Details", "Details_Core", "Extra"}}, {5, {"Bagnon"}}, {9, {"Found"}}, {6, {"Kept"}}, {11, {"Own"}}},
      {{"Bagnon", 5, 7}},
      {"Lost"},
  };
  EXPECT_EQ(result, expected);

  // A link that agrees with the installed copy is no conflict.
  const std::vector<ProjectLink> agreeing = {{"Bagnon", 7, std::nullopt}};
  const LinkConflicts plain = find_link_conflicts(std::vector<std::string>{"Bagnon"}, installed, agreeing, {});
  EXPECT_TRUE(plain.conflicts.empty());
  EXPECT_TRUE(plain.unidentified.empty());
  // With no installed copies, links or earlier packs to consult, a folder ends up unidentified and
  // not in conflict.
  EXPECT_EQ(find_link_conflicts(std::vector<std::string>{"A"}, {}, {}, {}).unidentified, std::vector<std::string>{"A"});
}

TEST(PackEdit, Regroup) {
  Pack pack = pack_from_capture(retail_capture(), kNow, {});
  // Details_Core and Plater are added so that the assignments below find them. The folder list
  // decides which folders are grouped and in what order; Missing is not in it and is dropped.
  pack.addon_folders = {"Bagnon", "Details", "Details_Core", "DornwickUI", "Plater"};
  pack.groups = {{std::nullopt, "Plater", {"Plater"}, std::nullopt, true}};
  const std::vector<Pack> earlier = {
      pack_with_groups({{61284, "details", {"Details"}, "T", false}, {std::nullopt, "Bagnon", {"Bagnon"}, {}, true}})};
  const std::vector<LinkAssignment> assignments = {{61284, {"Details_Core", "Details", "Missing"}}, {7, {"Plater"}}};
  const Pack regrouped = pack_regroup_addons(pack, assignments, earlier);
  const std::vector<PackAddonGroup> expected = {
      {std::nullopt, "Bagnon", {"Bagnon"}, std::nullopt, true},
      // Folders in the pack's order; id from the earlier group of the project; the
      // interface flag from the first reference group holding one of the folders.
      {61284, "details", {"Details", "Details_Core"}, std::nullopt, false},
      {std::nullopt, "DornwickUI", {"DornwickUI"}, std::nullopt, false},
      // No earlier group of the project: the first folder; the pack's own group first.
      {7, "Plater", {"Plater"}, std::nullopt, true},
  };
  // The earlier title T is not taken over, so a linked group starts without one until
  // pack_apply_project_titles() sets it. DornwickUI stands in no reference group, which gives it
  // the flag false.
  EXPECT_EQ(regrouped.groups, expected);
  EXPECT_EQ(regrouped.format, 11);
  EXPECT_EQ(regrouped.id, pack_content_id(regrouped));
}

TEST(PackEdit, RegroupedIdsStayUnique) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<PackAddonGroup> earlier_groups;
    std::vector<LinkAssignment> assignments;
    std::vector<std::string> ids;
  };
  // A linked group first takes the id its project had earlier and falls back to its first folder
  // on a clash. In the fourth case project 5 wants X, the id of the single folder X, and falls
  // back to A; that is the earlier id of project 6, which then falls back to B. In the last case
  // project 6 has no folder left, so its group is not made.
  const std::vector<Case> cases = {
      // The linked group's earlier id is the id of a single-folder group.
      {{"Bar", "Foo"}, {{5, "Foo", {"Foo"}, std::nullopt, false}}, {{5, {"Bar"}}}, {"Bar", "Foo"}},
      // The earlier id of one linked group is another linked group's first folder.
      {{"A", "B"}, {{5, "B", {"Z"}, std::nullopt, false}}, {{5, {"A"}}, {6, {"B"}}}, {"A", "B"}},
      // Without clashes the earlier ids stay.
      {{"A", "B"}, {{5, "X", {"Z"}, std::nullopt, false}}, {{5, {"A"}}, {6, {"B"}}}, {"X", "B"}},
      // A changed id may clash again; ids are unique in the end.
      {{"A", "B", "X"},
       {{5, "X", {"Z"}, std::nullopt, false}, {6, "A", {"Y"}, std::nullopt, false}},
       {{5, {"A"}}, {6, {"B"}}},
       {"A", "B", "X"}},
      // A folder of two assignments stays in the first group it was put in.
      {{"A", "B"}, {}, {{5, {"A", "B"}}, {6, {"B"}}}, {"A"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    CreatorCapture capture = retail_capture();
    capture.addons = c.folders;
    // The sample profiles and versions name Bagnon and Details, which these folder lists do not
    // contain.
    capture.profiles.clear();
    capture.addonVersions.clear();
    capture.modules.reset();
    const Pack pack = pack_regroup_addons(pack_from_capture(capture, kNow, {}), c.assignments,
                                          std::vector<Pack>{pack_with_groups(c.earlier_groups)});
    std::vector<std::string> ids;
    for (const PackAddonGroup& g : pack.groups) ids.push_back(g.id);
    EXPECT_EQ(ids, c.ids) << "case " << i;
    // The reader refuses two groups of one id, so this also checks that the ids are unique.
    EXPECT_TRUE(check_pack_reads_back(pack).has_value()) << "case " << i;
  }
}

TEST(PackEdit, ProjectTitles) {
  Pack pack = pack_from_capture(retail_capture(), kNow, {});
  pack.groups = {{1, "a", {"Bagnon"}, "Old", false},
                 {2, "b", {"Details"}, "Old", false},
                 {3, "c", {"DornwickUI"}, std::nullopt, false},
                 {std::nullopt, "d", {"Other"}, "Own", false}};
  // Titles are matched by project number. Project 2 keeps its old title because the new one holds
  // a tab, project 3 has no entry and stays untitled, and entries without a group are ignored. The
  // group without a project keeps its own title.
  const std::map<std::uint64_t, std::string> titles = {
      {1, "Bagnon"}, {2, "Bad\ttitle"}, {4, "Unused"}, {5, std::string(201, 't')}};
  const Pack titled = pack_apply_project_titles(pack, titles);
  EXPECT_EQ(titled.groups[0].title, "Bagnon");
  EXPECT_EQ(titled.groups[1].title, "Old");
  EXPECT_EQ(titled.groups[2].title, std::nullopt);
  EXPECT_EQ(titled.groups[3].title, "Own");
  EXPECT_EQ(titled.id, pack_content_id(titled));
  // A changed title alone gives the pack another id.
  EXPECT_NE(titled.id, pack.id);
}

// A random source that gives the listed 4-byte draws in turn (an empty draw fails).
RandomSource scripted(std::vector<std::vector<std::uint8_t>> draws, int* calls) {
  return [draws = std::move(draws), calls](std::span<std::uint8_t> out) mutable {
    const std::size_t at = static_cast<std::size_t>((*calls)++);
    if (at >= draws.size() || draws[at].empty()) return false;
    std::copy(draws[at].begin(), draws[at].end(), out.begin());
    return true;
  };
}

TEST(PackEdit, PasteRefusals) {
  const Pack pack = pack_from_capture(retail_capture(), kNow, std::vector<Pack>{saved_pack()});
  int calls = 0;
  const RandomSource random = scripted({{1, 2, 3, 4}}, &calls);
  // The text has 1,000,001 characters of two bytes each, one character more than an import may
  // have.
  std::string many_e;
  for (int i = 0; i < 1000001; ++i) many_e += "\xC3\xA9";
  struct Case {
    std::string group;
    std::optional<std::string> replacing;
    std::string name;
    std::string import;
  };
  // The first profile comes from the capture, and replacing is allowed for pasted profiles alone,
  // so this existing id is refused like an unknown one.
  const std::string captured_id = pack.profiles[0].id;
  // A profile name needs a character that is not white space, which is stricter than
  // is_valid_title(): that accepts a single space. The fifth row consists of U+00A0 and U+3000, so
  // spaces outside ASCII count as well.
  const std::vector<Case> cases = {
      {"Nope", std::nullopt, "Name", "I"},
      {"details", std::nullopt, "Name", "I"},  // ids are exact
      {"Details", std::nullopt, std::string(201, 'n'), "I"},
      {"Details", std::nullopt, "   ", "I"},
      {"Details", std::nullopt, "\xC2\xA0\xE3\x80\x80", "I"},
      {"Details", std::nullopt, "", "I"},
      {"Details", std::nullopt, "Tab\there", "I"},
      {"Details", std::nullopt, "C1\xC2\x85", "I"},
      {"Details", std::nullopt, "Bad\xFF", "I"},
      {"Details", std::nullopt, "Name", ""},
      {"Details", std::nullopt, "Name", many_e},
      {"Details", std::nullopt, "Name", "\xFF"},
      {"Details", captured_id, "Name", "I"},
      {"Details", "p-ffffffff", "Name", "I"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The view points into the case's own string, which outlives the call.
    std::optional<std::string_view> replacing;
    if (c.replacing) replacing = *c.replacing;
    auto result = pack_paste_profile(pack, c.group, replacing, c.name, c.import, std::nullopt, kNow, random);
    ASSERT_FALSE(result.has_value()) << "case " << i;
    EXPECT_EQ(result.error().code(), "invalid_request") << "case " << i;
  }
}

TEST(PackEdit, Paste) {
  const Pack pack = pack_from_capture(retail_capture(), kNow, std::vector<Pack>{saved_pack()});
  // The collision below depends on this id being taken: the draw 0, 0, 0xab, 0xcd is written as
  // p-0000abcd.
  ASSERT_EQ(pack.profiles.back().id, "p-0000abcd");
  int calls = 0;
  // The first draw fails, the second repeats an existing id, the third is free.
  auto pasted = pack_paste_profile(pack, "DornwickUI", std::nullopt, std::string(200, 'n'), "IMPORT",
                                   Resolution::k1080p, kNow, scripted({{}, {0, 0, 0xab, 0xcd}, {0, 0, 0, 1}}, &calls));
  ASSERT_TRUE(pasted.has_value()) << pasted.error().code();
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(pasted->profiles.size(), pack.profiles.size() + 1);
  EXPECT_EQ(std::vector<PackProfile>(pasted->profiles.begin(), pasted->profiles.end() - 1), pack.profiles);
  // The creation time is kept in seconds, so kNow is divided by 1000. The version stays empty, as
  // a pasted profile has none.
  const PackProfile added = {kNow / 1000, "p-00000001", "DornwickUI",      std::string(200, 'n'),
                             "IMPORT",    std::nullopt, Resolution::k1080p};
  EXPECT_EQ(pasted->profiles.back(), added);
  EXPECT_EQ(pasted->format, 11);
  EXPECT_EQ(pasted->id, pack_content_id(*pasted));

  // Re-pasting keeps the id and the add-on, even when the group named is another one.
  auto replaced = pack_paste_profile(*pasted, "Bagnon", "p-00000001", "New", "NEW", std::nullopt, kNow + 5000,
                                     scripted({}, &calls));
  ASSERT_TRUE(replaced.has_value()) << replaced.error().code();
  ASSERT_EQ(replaced->profiles.size(), pasted->profiles.size());
  // The extra 5000 milliseconds become 5 seconds.
  const PackProfile again = {kNow / 1000 + 5, "p-00000001", "DornwickUI", "New", "NEW", std::nullopt, std::nullopt};
  EXPECT_EQ(replaced->profiles.back(), again);
  EXPECT_EQ(replaced->created_at, "2024-03-03T12:00:05Z");

  // Eight draws at most.
  calls = 0;
  auto none = pack_paste_profile(pack, "Bagnon", std::nullopt, "N", "I", std::nullopt, kNow, scripted({}, &calls));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code(), "invalid_request");
  EXPECT_EQ(calls, 8);
  calls = 0;
  // Seven draws repeat a taken id and the eighth is free. Together with the failing run above this
  // pins the limit at eight: the last draw is still used, and no ninth is made.
  std::vector<std::vector<std::uint8_t>> taken(7, {0, 0, 0xab, 0xcd});
  taken.push_back({9, 9, 9, 9});
  EXPECT_TRUE(pack_paste_profile(pack, "Bagnon", std::nullopt, "N", "I", std::nullopt, kNow, scripted(taken, &calls))
                  .has_value());
  EXPECT_EQ(calls, 8);
}

TEST(PackEdit, EditsThatWouldNotReadBack) {
  const Pack pack = pack_from_capture(retail_capture(), kNow, {});
  int calls = 0;
  // Resets the counter with each script, so the single draw is available again for the next paste.
  auto one_draw = [&calls](std::uint8_t byte) {
    calls = 0;
    return scripted({{byte, byte, byte, byte}}, &calls);
  };
  // A legal import of 1,000,000 characters is over the document limit in UTF-8.
  std::string euros;
  // At three bytes a character this is 3,000,000 bytes. The character limit lets it pass, so the
  // refusal comes from the size of the finished document and has its own code.
  for (int i = 0; i < 1000000; ++i) euros += "\xE2\x82\xAC";
  auto large = pack_paste_profile(pack, "Bagnon", std::nullopt, "N", euros, std::nullopt, kNow, one_draw(1));
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().code(), "release_too_large");
  // The same number of one-byte characters reads back.
  EXPECT_TRUE(
      pack_paste_profile(pack, "Bagnon", std::nullopt, "N", std::string(1000000, 'x'), std::nullopt, kNow, one_draw(1))
          .has_value());

  // A pack whose result the reader refuses: two groups of one id.
  Pack twice = pack;
  twice.groups.push_back(twice.groups.front());
  // The arguments are valid here and the fault lies in the pack itself, so the error is internal
  // and not invalid_request. Both edits must check their result, even though neither touches the
  // repeated id.
  for (const PackEdit& edit :
       {pack_set_interface(twice, "Bagnon", true, kNow),
        pack_paste_profile(twice, "Bagnon", std::nullopt, "N", "I", std::nullopt, kNow, one_draw(2))}) {
    ASSERT_FALSE(edit.has_value());
    EXPECT_EQ(edit.error().code(), "internal");
  }
  // A time outside the years the documents hold.
  Pack late = pack;
  // This is the first second of the year 10000, one past the last that a four-digit year can hold.
  late.captured_at = 253402300800;
  const auto late_check = check_pack_reads_back(late);
  ASSERT_FALSE(late_check.has_value());
  EXPECT_EQ(late_check.error(), CommandError::internal());
  // The same pack without the late time passes, so the refusal above comes from the time alone.
  EXPECT_TRUE(check_pack_reads_back(pack).has_value());
}

TEST(PackEdit, RemoveAndInterface) {
  Pack pack = pack_from_capture(retail_capture(), kNow, std::vector<Pack>{saved_pack()});
  int calls = 0;
  // Adds a second pasted profile behind p-0000abcd, so that the removal below takes an entry from
  // the middle and the order of the rest can be checked.
  pack = *pack_paste_profile(pack, "Bagnon", std::nullopt, "Second", "S", std::nullopt, kNow,
                             scripted({{0, 0, 0, 2}}, &calls));
  const std::vector<PackProfile> before = pack.profiles;

  struct Case {
    std::string id;
    bool removed;
  };
  // The first id belongs to a captured profile and the second to none; both are refused. Just the
  // pasted one can be removed.
  const std::vector<Case> cases = {{before[0].id, false}, {"p-99999999", false}, {"p-0000abcd", true}};
  for (const Case& c : cases) {
    auto result = remove_profile(pack, c.id, kNow + 1000);
    if (!c.removed) {
      ASSERT_FALSE(result.has_value()) << c.id;
      EXPECT_EQ(result.error().code(), "invalid_request");
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.id;
    std::vector<PackProfile> expected = before;
    // Three captured profiles come first, so p-0000abcd is at index 3.
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(result->profiles, expected);
    EXPECT_EQ(result->created_at, "2024-03-03T12:00:01Z");
  }

  // Setting the flag of no group still finishes the edit.
  auto unchanged = pack_set_interface(pack, "Nope", true, kNow + 60000);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->groups, pack.groups);
  EXPECT_EQ(unchanged->created_at, "2024-03-03T12:01:00Z");
  EXPECT_NE(unchanged->id, pack.id);
  EXPECT_EQ(unchanged->id, pack_content_id(*unchanged));
  auto set = pack_set_interface(pack, "Bagnon", true, kNow);
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(set->groups[0].interface);
  EXPECT_EQ(set->groups[1].interface, pack.groups[1].interface);
}

// A format-5 document of the retail flavor with two groups and two profiles.
Pack format5_pack() {
  Pack p;
  p.created_at = "x";
  p.character = "Ann";
  p.realm = "Silvermoon";
  p.flavor = &retail_flavor();
  p.layouts = {{Resolution::k1440p, "Main", "L1"}};
  p.groups = {{61284, "details", {"Details_Core", "Details"}, std::nullopt, false},
              {std::nullopt, "Bagnon", {"Bagnon"}, std::nullopt, false}};
  p.addon_folders = {"Bagnon", "Details", "Details_Core"};
  p.profiles = {{std::nullopt, "Details", "Details", "Default", "DET1", std::nullopt, std::nullopt},
                {std::nullopt, "other", "Bagnon", "Mine", "BAG1", std::nullopt, std::nullopt}};
  p.format = 5;
  p.id = pack_content_id(p);
  return p;
}

TEST(PackEdit, FinishEdit) {
  const Pack old = format5_pack();
  // Makes sure that the old document is readable at all, so a failure further down is due to the
  // edit.
  ASSERT_TRUE(read_pack_document(pack_canonical_text(old)).has_value());
  auto edited = pack_set_interface(old, "Bagnon", true, kNow);
  ASSERT_TRUE(edited.has_value()) << edited.error().code();
  EXPECT_EQ(edited->format, 11);
  // Raising a format 5 pack to 11 replaces its stored profile ids with ones derived from the
  // flavor, add-on and resolution.
  EXPECT_EQ(edited->profiles[0].id, derive_profile_id(retail_flavor(), "Details", std::nullopt));
  EXPECT_EQ(edited->profiles[1].id, derive_profile_id(retail_flavor(), "Bagnon", std::nullopt));
  // The edited pack reads back as the same pack.
  auto read = read_pack_document(pack_canonical_text(*edited));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->profiles, edited->profiles);
  EXPECT_EQ(read->groups, edited->groups);
  // Stored ids of newer formats stay.
  Pack newer = old;
  // From format 6 on, a stored id is kept. Deriving it again would change the id by which a
  // profile is replaced or removed.
  newer.format = 6;
  newer.profiles[1].id = "p-12345678";
  EXPECT_EQ(pack_finish_edit(newer, kNow).profiles[1].id, "p-12345678");
}

TEST(PackEdit, PackFromJsonValue) {
  const Pack pack = pack_from_capture(retail_capture(), kNow, {});
  const JsonValue document = *json_parse(pack_canonical_text(pack), kPackDocumentBytes, kPackDocumentDepth);
  JsonValue newer = document;
  // The document's own pack member holds its format number; 12 is one above the 11 that is
  // written.
  for (JsonMember& m : *newer.as_object()) {
    if (m.key == "pack") m.value = JsonValue(12);
  }
  JsonValue broken = document;
  broken.as_object()->push_back({"extra", 1});
  // The wrapper carries a member called other, and the first case still succeeds: unknown members
  // are accepted around the document, while the member extra inside it makes the document invalid.
  auto wrap = [](JsonValue doc, JsonValue flavor) {
    return JsonValue(JsonObject{{"pack", std::move(doc)}, {"flavor", std::move(flavor)}, {"other", true}});
  };
  struct Case {
    JsonValue value;
    std::optional<PackReadError> error;
  };
  // The flavor must be an object whose id matches the flavor of the pack; a label beside it does
  // no harm. The newer document comes with a flavor that would be invalid, yet the result is
  // NewerFormat, so the format is judged first. The document must be a JSON object, not its text
  // in a string.
  const std::vector<Case> cases = {
      {wrap(document, JsonObject{{"id", "retail"}, {"label", "Retail"}}), std::nullopt},
      {wrap(document, JsonObject{{"id", "forever"}}), PackReadError::Invalid},
      {wrap(document, JsonObject{{"id", "retail-x"}}), PackReadError::Invalid},
      {wrap(document, JsonObject{{"key", "retail"}}), PackReadError::Invalid},
      {wrap(document, "retail"), PackReadError::Invalid},
      {JsonValue(JsonObject{{"pack", document}}), PackReadError::Invalid},
      {wrap(newer, "nonsense"), PackReadError::NewerFormat},
      {wrap(broken, JsonObject{{"id", "retail"}}), PackReadError::Invalid},
      {wrap(JsonValue(pack_canonical_text(pack)), JsonObject{{"id", "retail"}}), PackReadError::Invalid},
      {JsonValue(JsonObject{{"flavor", JsonObject{{"id", "retail"}}}}), PackReadError::Invalid},
      {document, PackReadError::Invalid},
      {JsonValue(JsonArray{document}), PackReadError::Invalid},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto result = pack_from_json_value(cases[i].value);
    if (!cases[i].error) {
      ASSERT_TRUE(result.has_value()) << "case " << i;
      // Comparing canonical texts covers the whole written content at once instead of chosen
      // fields.
      EXPECT_EQ(pack_canonical_text(*result), pack_canonical_text(pack));
    } else {
      ASSERT_FALSE(result.has_value()) << "case " << i;
      EXPECT_EQ(result.error(), *cases[i].error) << "case " << i;
    }
  }
}

}  // namespace
}  // namespace brenmar
