/*
 * Compares a newly captured pack with an older one in two forms: `diff_addon_rows` gives lists of
 * names and flags, and `mark_capture_content` gives rows that each carry a mark. The new pack is
 * the first argument and the old one the second, where null means there is nothing to compare
 * with. `publish_state` combines the same comparison with a list of releases. Most tests build
 * packs with `PackFixture` and use `marked_titles`, whose "Title of " prefix shows where a title
 * was looked up; the last one reads titles from files on disk.
 */
#include "views/capture_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pack_fixture.h"

namespace brenmar {
namespace {

using testing_packs::marked_titles;
using testing_packs::PackFixture;
using Texts = std::vector<std::string>;

// The marks of a row list, as words ("-" for no mark), with the row names.
std::vector<std::string> marks(const std::vector<CaptureEntry>& rows) {
  std::vector<std::string> out;
  for (const CaptureEntry& e : rows) {
    // Cooldown rows have no name, so their text ends in a space, as in "new ".
    out.push_back((e.mark ? std::string(entry_mark_word(*e.mark)) : std::string("-")) + " " + e.name);
  }
  return out;
}

// The common starting pack. Its "details" group has a project number and "elvui" has none, which
// makes "elvui" the manual one, and "elvui" holds two folders under one group. It is returned by
// value, so a test may change its copy.
Pack two_addon_pack() {
  return PackFixture{}
      .group("details", {"Details"}, 61284)
      .group("elvui", {"ElvUI", "ElvUI_Options"})
      .profile("p-details", "Details", "Main", "import-1")
      .layout(Resolution::k1440p, "Brenmar 1440", "layout-1")
      .cooldown("cd-frost", "MAGE", 64, "Frost", "cd-1")
      .pack;
}

// Names are counted in two ways here: `addons_added` lists all three folders, while the content
// has one row for each of the two groups, titled after the group's first folder.
TEST(CaptureChanges, WithoutAComparedPackEverythingIsNew) {
  // The fixture can start from an existing pack, so this adds a module list to the common one.
  Pack a = PackFixture{two_addon_pack()}.modules({"Bags"}).pack;
  const CaptureChanges c = diff_addon_rows(a, nullptr, {}, marked_titles());
  EXPECT_TRUE(c.first);
  EXPECT_EQ(c.addons_added, (Texts{"Title of Details", "Title of ElvUI", "Title of ElvUI_Options"}));
  EXPECT_TRUE(c.addons_removed.empty());
  EXPECT_TRUE(c.profile);
  EXPECT_TRUE(c.edit_mode);
  EXPECT_TRUE(c.modules);
  EXPECT_EQ(c.cooldowns_added, (std::vector<SpecializationSetup>{{"MAGE", 64, "Frost"}}));
  EXPECT_TRUE(c.cooldowns_changed.empty());
  EXPECT_TRUE(c.cooldowns_removed.empty());
  EXPECT_TRUE(c.addons_latest.empty());
  // The manual list names a group by its key, hence "elvui" in lower case and not the folder name
  // "ElvUI".
  EXPECT_EQ(c.manual, (Texts{"Title of elvui"}));

  const CaptureContent content = mark_capture_content(a, nullptr, marked_titles());
  EXPECT_EQ(marks(content.addons), (Texts{"new Title of Details", "new Title of ElvUI"}));
  EXPECT_EQ(marks(content.profiles), (Texts{"new Main"}));
  EXPECT_EQ(marks(content.edit_mode), (Texts{"new Brenmar 1440"}));
  EXPECT_EQ(marks(content.cooldowns), (Texts{"new "}));
  EXPECT_EQ(marks(content.modules), (Texts{"new DornwickUI modules"}));
}

TEST(CaptureChanges, AGroupThatGainsAProjectIsLatestAndUpdated) {
  const Pack b = two_addon_pack();
  Pack a = b;
  // The packs are otherwise equal, so this number alone moves "elvui" from the manual list to the
  // latest list and marks its row as updated, though no folder changed.
  a.groups[1].curseforge_project = 1234;
  const CaptureChanges c = diff_addon_rows(a, &b, {}, marked_titles());
  EXPECT_FALSE(c.first);
  EXPECT_EQ(c.addons_latest, (Texts{"Title of elvui"}));
  EXPECT_TRUE(c.manual.empty());
  const CaptureContent content = mark_capture_content(a, &b, marked_titles());
  EXPECT_EQ(marks(content.addons), (Texts{"- Title of Details", "updated Title of ElvUI"}));
  EXPECT_FALSE(content.addons[1].manual);
  // The same pack against itself is all unmarked.
  const CaptureContent same = mark_capture_content(b, &b, marked_titles());
  // An unchanged row has no mark at all; the "-" comes from the `marks` helper.
  EXPECT_EQ(marks(same.addons), (Texts{"- Title of Details", "- Title of ElvUI"}));
  EXPECT_EQ(marks(same.profiles), (Texts{"- Main"}));
  EXPECT_EQ(marks(same.edit_mode), (Texts{"- Brenmar 1440"}));
  EXPECT_EQ(marks(same.cooldowns), (Texts{"- "}));
}

// A new group is matched with the first old group that has a folder in common; group keys play no
// part, so "a" can match "elvui". A match with any difference is "updated", and the order of the
// folders counts as a difference. An old group is removed when none of its folders is left in the
// new pack.
TEST(CaptureChanges, AddonRowsMatchBySharedFolder) {
  struct Case {
    const char* what;
    Pack a;
    Pack b;
    Texts want;
  };
  // In the last case {"A", "B"} meets "first" with {"B"} before it meets "second", which has the
  // same folders. The first match wins, so the row is "updated" and not unmarked. "second" also
  // shares a folder, so it is not listed as removed. Removed rows follow the new pack's rows and
  // keep the old order: Bartender4, then Dominos.
  const Case cases[] = {
      {"same folders in another order",
       PackFixture{}.group("elvui", {"ElvUI_Options", "ElvUI"}).pack,
       PackFixture{}.group("elvui", {"ElvUI", "ElvUI_Options"}).pack,
       {"updated Title of ElvUI_Options"}},
      {"interface flag changed",
       PackFixture{}.group("elvui", {"ElvUI"}, {}, true).pack,
       PackFixture{}.group("elvui", {"ElvUI"}).pack,
       {"updated Title of ElvUI"}},
      {"two new groups share one old group, which is not removed",
       PackFixture{}.group("a", {"ElvUI"}).group("b", {"ElvUI_Options"}).pack,
       PackFixture{}.group("elvui", {"ElvUI", "ElvUI_Options"}).pack,
       {"updated Title of ElvUI", "updated Title of ElvUI_Options"}},
      {"an old group with no folder left is removed after the new rows",
       PackFixture{}.group("new", {"Plater"}).group("elvui", {"ElvUI"}).pack,
       PackFixture{}.group("gone", {"Bartender4"}).group("elvui", {"ElvUI"}).group("gone2", {"Dominos"}).pack,
       {"new Title of Plater", "- Title of ElvUI", "removed Title of Bartender4", "removed Title of Dominos"}},
      {"the first sharing group is the match",
       PackFixture{}.group("x", {"A", "B"}).pack,
       PackFixture{}.group("first", {"B"}).group("second", {"A", "B"}).pack,
       {"updated Title of A"}},
  };
  for (const Case& c : cases) {
    const CaptureContent content = mark_capture_content(c.a, &c.b, marked_titles());
    EXPECT_EQ(marks(content.addons), c.want) << c.what;
  }
  // Removed rows carry only their name and mark.
  const CaptureContent content = mark_capture_content(cases[3].a, &cases[3].b, marked_titles());
  // Picks the case with removed groups by its position, so a row added before it in the table
  // would shift the index. Row 2 is Bartender4, after the two rows of the new pack.
  EXPECT_EQ(content.addons[2].key, "");
  EXPECT_FALSE(content.addons[2].manual);
}

// The id decides the match, so the renamed p-1 is one "updated" row and not a removal plus an
// addition. p-3 is missing from the new pack and comes last as "removed"; p-9 has no counterpart
// and is "new".
TEST(CaptureChanges, ProfileRowsMatchByProfileId) {
  const Pack b = PackFixture{}
                     .group("details", {"Details"}, 61284)
                     .profile("p-1", "Details", "Main", "import-1", Resolution::k1080p)
                     .profile("p-2", "Details", "Healer", "import-2")
                     .profile("p-3", "Orphan", "Lost", "import-3")
                     .pack;
  const Pack a = PackFixture{}
                     .group("details", {"Details"}, 61284)
                     .profile("p-1", "Details", "Main renamed", "import-1", Resolution::k1080p)
                     .profile("p-2", "Details", "Healer", "import-2")
                     .profile("p-9", "Loose", "Fresh", "import-9", std::nullopt, 1700000000)
                     .pack;
  const CaptureContent content = mark_capture_content(a, &b, marked_titles());
  EXPECT_EQ(marks(content.profiles), (Texts{"updated Main renamed", "- Healer", "new Fresh", "removed Lost"}));
  const CaptureEntry& first = content.profiles[0];
  EXPECT_EQ(first.key, "p-1");
  // The owner is a title for display, while `addon` holds the key of the group that contains the
  // profile's add-on folder: "details", not "Details".
  EXPECT_EQ(first.owner, "Title of Details");
  EXPECT_EQ(first.addon, "details");
  EXPECT_EQ(first.resolution, "1080p");
  EXPECT_FALSE(first.pasted);
  const CaptureEntry& fresh = content.profiles[2];
  EXPECT_EQ(fresh.owner, "Title of Loose");  // no group holds its add-on
  EXPECT_EQ(fresh.addon, std::nullopt);
  EXPECT_EQ(fresh.resolution, std::nullopt);
  EXPECT_TRUE(fresh.pasted);
  const CaptureEntry& lost = content.profiles[3];
  // The key is left out because the row no longer exists in the new pack, but the owner's title is
  // still worked out from the old profile.
  EXPECT_EQ(lost.key, "");
  EXPECT_EQ(lost.owner, "Title of Orphan");

  // Just the import text changes, under the same id and name, and that is enough for "updated".
  // The other two profiles stay unmarked.
  Pack reimported = b;
  reimported.profiles[1].import = "import-2b";
  EXPECT_EQ(marks(mark_capture_content(reimported, &b, marked_titles()).profiles),
            (Texts{"- Main", "updated Healer", "- Lost"}));
}

// The resolution is what pairs two layouts. The 1440p layout keeps its name but has new content,
// l-1b in place of l-1, so it is "updated"; the ultrawide one exists only in the old pack, so it
// is "removed".
TEST(CaptureChanges, EditModeRowsMatchByResolution) {
  const Pack b = PackFixture{}
                     .layout(Resolution::k1440p, "Wide", "l-1")
                     .layout(Resolution::k1080p, "Small", "l-2")
                     .layout(Resolution::kUltrawide, "Ultra", "l-3")
                     .pack;
  const Pack a =
      PackFixture{}.layout(Resolution::k1440p, "Wide", "l-1b").layout(Resolution::k1080p, "Small", "l-2").pack;
  const CaptureContent content = mark_capture_content(a, &b, marked_titles());
  EXPECT_EQ(marks(content.edit_mode), (Texts{"updated Wide", "- Small", "removed Ultra"}));
  // A removed layout row keeps its resolution, unlike its counterparts among the add-ons, which
  // keep little more than a name.
  EXPECT_EQ(content.edit_mode[2].resolution, "ultrawide");
  // The name-list form has a single flag for all layouts, which is set when at least one of them
  // differs.
  EXPECT_TRUE(diff_addon_rows(a, &b, {}, marked_titles()).edit_mode);
}

// Frost has new content, Shadow is the same, Fire exists only in the new pack and Arms only in the
// old one. Both forms of the comparison must sort them alike.
TEST(CaptureChanges, CooldownRowsFollowThePackDifference) {
  const Pack b = PackFixture{}
                     .cooldown("cd-frost", "MAGE", 64, "Frost", "cd-1")
                     .cooldown("cd-shadow", "PRIEST", 258, "Shadow", "cd-2")
                     .cooldown("cd-arms", "WARRIOR", 71, "Arms", "cd-3")
                     .pack;
  const Pack a = PackFixture{}
                     .cooldown("cd-frost", "MAGE", 64, "Frost", "cd-1b")
                     .cooldown("cd-shadow", "PRIEST", 258, "Shadow", "cd-2")
                     .cooldown("cd-fire", "MAGE", 63, "Fire", "cd-4")
                     .pack;
  const CaptureChanges c = diff_addon_rows(a, &b, {}, marked_titles());
  EXPECT_EQ(c.cooldowns_changed, (std::vector<SpecializationSetup>{{"MAGE", 64, "Frost"}}));
  EXPECT_EQ(c.cooldowns_added, (std::vector<SpecializationSetup>{{"MAGE", 63, "Fire"}}));
  EXPECT_EQ(c.cooldowns_removed, (std::vector<SpecializationSetup>{{"WARRIOR", 71, "Arms"}}));
  const CaptureContent content = mark_capture_content(a, &b, marked_titles());
  // The checks below index up to row 3, so the size has to be asserted first.
  ASSERT_EQ(content.cooldowns.size(), 4u);
  EXPECT_EQ(marks(content.cooldowns), (Texts{"updated ", "- ", "new ", "removed "}));
  // With no name on the row, the setup is what tells which specialization it stands for. A removed
  // row carries it too, taken from the old pack.
  EXPECT_EQ(content.cooldowns[0].setup, (SpecializationSetup{"MAGE", 64, "Frost"}));
  EXPECT_EQ(content.cooldowns[3].setup, (SpecializationSetup{"WARRIOR", 71, "Arms"}));
  EXPECT_EQ(content.cooldowns[3].key, "");
}

// An empty list and no list are different things: an empty one gives a row reading "All on", while
// none gives no row unless the old pack had a list.
TEST(CaptureChanges, ModulesRow) {
  struct Case {
    const char* what;
    std::optional<Texts> a;
    bool compare;
    std::optional<Texts> b;
    std::optional<std::string> want;  // "mark|detail"; none: no row
  };
  // The detail shows the new list, except in a "removed" row, which can only show the old one.
  // With {"Bags", "Chat"} against {"Bags"} the row is "updated" and names both modules. Equal
  // length is not enough to be unchanged: {"Bags"} against {"Chat"} is "updated" as well.
  const Case cases[] = {
      {"no list, nothing to compare", std::nullopt, false, std::nullopt, std::nullopt},
      {"no list on either side", std::nullopt, true, std::nullopt, std::nullopt},
      {"a list that went away", std::nullopt, true, Texts{"Bags"}, "removed|Off: Title of Bags"},
      {"an empty list, nothing to compare", Texts{}, false, std::nullopt, "new|All on"},
      {"a list where there was none", Texts{"Bags", "Chat"}, true, std::nullopt,
       "new|Off: Title of Bags, Title of Chat"},
      {"the same list", Texts{"Bags", "Chat"}, true, Texts{"Bags", "Chat"}, "-|Off: Title of Bags, Title of Chat"},
      {"a longer list", Texts{"Bags", "Chat"}, true, Texts{"Bags"}, "updated|Off: Title of Bags, Title of Chat"},
      {"another name at one place", Texts{"Bags"}, true, Texts{"Chat"}, "updated|Off: Title of Bags"},
      {"all on now", Texts{}, true, Texts{"Bags"}, "updated|All on"},
  };
  for (const Case& c : cases) {
    Pack a, b;
    a.modules_off = c.a;
    b.modules_off = c.b;
    const CaptureContent content = mark_capture_content(a, c.compare ? &b : nullptr, marked_titles());
    // A case that expects no row must stop here, since there is no first row to read.
    if (!c.want) {
      EXPECT_TRUE(content.modules.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(content.modules.size(), 1u) << c.what;
    const CaptureEntry& row = content.modules[0];
    // The "?" takes the place of a missing detail, so that such a row fails the comparison with
    // readable text.
    const std::string got = (row.mark ? std::string(entry_mark_word(*row.mark)) : "-") + "|" + row.detail.value_or("?");
    EXPECT_EQ(got, *c.want) << c.what;
    EXPECT_EQ(row.name, "DornwickUI modules");
  }
}

// Exclusion goes by group key, and a name that matches no group is ignored. It affects the manual
// list only: `mark_capture_content` takes no excluded names, so its flags depend on the pack
// alone. "details" has a project number and is not manual in either form.
TEST(CaptureChanges, ManualLeavesOutTheExcludedNames) {
  const Pack a =
      PackFixture{}.group("elvui", {"ElvUI"}).group("weird", {"Weird"}).group("details", {"Details"}, 1).pack;
  const Texts excluded = {"weird", "unknown"};
  EXPECT_EQ(diff_addon_rows(a, nullptr, excluded, marked_titles()).manual, (Texts{"Title of elvui"}));
  const CaptureContent content = mark_capture_content(a, nullptr, marked_titles());
  EXPECT_TRUE(content.addons[0].manual);
  EXPECT_FALSE(content.addons[2].manual);
}

// The time comes last here, though it is the second member of the struct, so that calls which
// don't care about it can leave it out.
AdminRelease release(std::int64_t number, std::vector<Channel> channels, bool been_on_stable = false,
                     std::optional<std::int64_t> at = std::nullopt) {
  return {number, at, std::move(channels), been_on_stable};
}

// The newest release is the one with the highest number, and `next` is one more, or 1 for an empty
// list. A channel shows its highest-numbered release. A release on no channel counts as earlier
// only if it has been on stable: releases 1 and 2 of the last case have not, so nothing is listed.
TEST(PublishState, ReleaseListCases) {
  using C = Channel;
  struct Case {
    const char* what;
    std::vector<AdminRelease> list;
    std::optional<std::int64_t> newest, stable, beta;
    std::int64_t next;
    std::vector<std::int64_t> earlier;
  };
  // In "earlier keeps list order" the numbers stand as 3, 9, 1. The highest is 9, so `next` is 10,
  // and the earlier ones come out as 3, 1: neither sorted nor reversed.
  const Case cases[] = {
      {"empty list", {}, std::nullopt, std::nullopt, std::nullopt, 1, {}},
      {"one release on both channels", {release(4, {C::Stable, C::Beta}, true)}, 4, 4, 4, 5, {}},
      {"newest first", {release(7, {C::Beta}), release(6, {C::Stable}, true), release(5, {}, true)}, 7, 6, 7, 8, {5}},
      // Out of order: the highest number counts, wherever it stands.
      {"oldest first", {release(5, {}, true), release(6, {C::Stable}, true), release(7, {C::Beta})}, 7, 6, 7, 8, {5}},
      {"two on stable", {release(2, {C::Stable}), release(3, {C::Stable}), release(1, {C::Beta})}, 3, 3, 1, 4, {}},
      {"earlier keeps list order",
       {release(3, {}, true), release(9, {C::Stable}, true), release(1, {}, true)},
       9,
       9,
       std::nullopt,
       10,
       {3, 1}},
      {"nothing on a channel", {release(1, {}), release(2, {})}, 2, std::nullopt, std::nullopt, 3, {}},
  };
  for (const Case& c : cases) {
    // Neither pack is given, so the saved time, content and changes must all stay empty whatever
    // the list holds.
    const PublishState s = publish_state(std::span<const AdminRelease>(c.list), nullptr, nullptr, marked_titles());
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(s.unreachable);
    // Compares just the numbers, so the table needs no times; the test after this one checks a
    // complete release.
    EXPECT_EQ(s.newest ? std::optional(s.newest->number) : std::nullopt, c.newest);
    EXPECT_EQ(s.stable ? std::optional(s.stable->number) : std::nullopt, c.stable);
    EXPECT_EQ(s.beta ? std::optional(s.beta->number) : std::nullopt, c.beta);
    EXPECT_EQ(s.next, c.next);
    std::vector<std::int64_t> earlier;
    for (const Release& r : s.earlier) earlier.push_back(r.number);
    EXPECT_EQ(earlier, c.earlier);
    EXPECT_EQ(s.saved_at, std::nullopt);
    EXPECT_EQ(s.content, std::nullopt);
    EXPECT_EQ(s.changes, std::nullopt);
  }
}

TEST(PublishState, SavedPackAgainstTheNewestRelease) {
  const Pack newest = two_addon_pack();
  Pack saved = PackFixture{two_addon_pack()}.created("2026-01-01T00:00:00Z").group("plater", {"Plater"}, 9).pack;
  const std::vector<AdminRelease> list = {release(3, {Channel::Stable}, true, 1700000000000)};
  const PublishState s = publish_state(std::span<const AdminRelease>(list), &newest, &saved, marked_titles());
  // The creation text becomes milliseconds since 1970: midnight UTC on 1 January 2026 is
  // 1767225600 seconds, times 1000.
  EXPECT_EQ(s.saved_at, 1767225600000);
  ASSERT_TRUE(s.changes.has_value());
  EXPECT_FALSE(s.changes->first);
  // The creation time differs as well, but only the extra group is reported as an added add-on.
  EXPECT_EQ(s.changes->addons_added, (Texts{"Title of Plater"}));
  ASSERT_TRUE(s.content.has_value());
  EXPECT_EQ(marks(s.content->addons), (Texts{"- Title of Details", "- Title of ElvUI", "new Title of Plater"}));
  EXPECT_EQ(s.newest, (Release{3, 1700000000000}));

  // Nothing published yet: compared with nothing.
  const PublishState none = publish_state(std::span<const AdminRelease>(), nullptr, &saved, marked_titles());
  // An empty list is an answer from the service, so the saved pack is still compared and
  // everything in it counts as new.
  ASSERT_TRUE(none.changes.has_value());
  EXPECT_TRUE(none.changes->first);

  // A creation text that can't be parsed gives no saved time, not a zero or an error.
  saved.created_at = "not a time";
  EXPECT_EQ(publish_state(std::span<const AdminRelease>(list), &newest, &saved, marked_titles()).saved_at,
            std::nullopt);
}

TEST(PublishState, UnreachableServiceLeavesOnlyTheMark) {
  const Pack saved = two_addon_pack();
  const PublishState s = publish_state(std::nullopt, &saved, &saved, marked_titles());
  // Both packs are passed in, yet no content or changes are expected without a release list.
  // `next` is 0 here but 1 for an empty list, so the two cases stay distinct. The values are given
  // by position, so a change in the order of the struct's members must be repeated here.
  EXPECT_EQ(s, (PublishState{
                   std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, {}, true}));
}

}  // namespace
}  // namespace brenmar

#include "json/json_reader.h"
#include "testing/temp_dir.h"
#include "text/utf8.h"

namespace brenmar {
namespace {

// Titles from a real game folder: a TOC title, a folder without a TOC, and names whose
// bytes are not UTF-8 (a Latin-1 TOC title, a Latin-1 folder name) still give a valid reply.
TEST(CaptureChanges, TitlesFromTheGameFolderAlwaysGiveAValidReply) {
  testing::TempDir game;
  // Titles are looked up under Interface/AddOns, in a .toc file named after its folder.
  const auto addons = game.path() / "Interface" / "AddOns";
  testing::write_file(addons / "Details" / "Details.toc",
                      "## Interface: 110000\r\n## Title: Details! Damage Meter\r\n");
  // In UTF-8 the byte E9 announces a three-byte character, but a space follows, so the text is
  // invalid. The space also ends the hex escape in the C++ literal.
  testing::write_file(addons / "Latin" / "Latin.toc", "## Title: Caf\xE9 Bars\r\n");
  // This folder exists but has no TOC, so its own name serves as the title. The "Caf\xE9" folder
  // used below is never created on disk and falls back in the same way.
  std::filesystem::create_directories(addons / "NoToc");
  const Pack a =
      PackFixture{}.group("details", {"Details"}).group("latin", {"Latin"}).group("x", {"NoToc", "Caf\xE9"}).pack;

  const CaptureChanges c = diff_addon_rows(a, nullptr, {}, toc_titles_of(game.path()));
  ASSERT_EQ(c.addons_added.size(), 4u);
  EXPECT_EQ(c.addons_added[0], "Details! Damage Meter");
  EXPECT_EQ(c.addons_added[1], "Caf\xEF\xBF\xBD Bars");  // the TOC reader repairs it
  EXPECT_EQ(c.addons_added[2], "NoToc");
  // The last folder name is not looked at in the list itself; what counts is that the written
  // reply is valid UTF-8 and parses as JSON within the reader's limits.
  const std::string text = write_reply(c);
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_TRUE(json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth).has_value());
  // The search text includes both quotation marks, so the repaired title that goes on with " Bars"
  // can't satisfy it.
  EXPECT_NE(text.find("\"Caf\xEF\xBF\xBD\""), std::string::npos) << text;  // the folder name, repaired
}

}  // namespace
}  // namespace brenmar
