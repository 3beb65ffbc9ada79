/*
 * Turns made-up captures into creator rows, one layer at a time: seconds to milliseconds, then a
 * row from one capture and its comparison with the saved pack, then a whole list from captures,
 * their build results and the released pack. capture_of supplies the captures and PackFixture the
 * packs, and marked_titles makes it visible that a title went through the lookup. The list test
 * takes the single-row function as its expected value for a capture without a build.
 */
#include "views/creator_views.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pack_fixture.h"

namespace brenmar {
namespace {

using testing_packs::marked_titles;
using testing_packs::PackFixture;
using Texts = std::vector<std::string>;

TEST(CreatorViews, CaptureTimeSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t seconds, want;
  };
  // kMax / 1000 is 9223372036854775, and times 1000 it still fits as 9223372036854775000. One
  // second more would pass kMax, which ends in 775807, so the result stays at kMax. Division
  // truncates toward zero, so kMin / 1000 likewise fits and one less stays at kMin.
  const Case cases[] = {
      {0, 0},
      {1700000000, 1700000000000},
      {-1, -1000},
      {kMax / 1000, kMax / 1000 * 1000},
      {kMax / 1000 + 1, kMax},
      {kMax, kMax},
      {kMin / 1000, kMin / 1000 * 1000},
      {kMin / 1000 - 1, kMin},
      {kMin, kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_time_ms(c.seconds), c.want) << c.seconds;
}

CreatorCapture capture_of(std::vector<std::string> addons) {
  CreatorCapture c;
  c.character = "Br\xC3\xBCnhild";
  c.realm = "Argent Dawn";
  c.addons = std::move(addons);
  // The saved packs in these tests have no layouts, so this one is enough to make edit_mode a
  // change.
  c.layouts = {{Resolution::k1440p, "Wide", "l-1"}};
  c.at = 1700000000;
  return c;
}

TEST(CreatorViews, BaseRowShowsTheCaptureAgainstTheSavedPack) {
  // Details is on both sides and gives no change, Plater is only in the capture and Bartender4
  // only in the pack, so each list gets exactly one title.
  const Pack saved = PackFixture{}.group("details", {"Details"}, 1).group("gone", {"Bartender4"}).pack;
  const CreatorCapture capture = capture_of({"Details", "Plater"});
  const Capture row = capture_row_base(capture, compare_capture_with_pack(capture, &saved), marked_titles());
  EXPECT_EQ(row.character, "Br\xC3\xBCnhild");
  EXPECT_EQ(row.realm, "Argent Dawn");
  EXPECT_EQ(row.captured_at, 1700000000000);
  EXPECT_FALSE(row.changes.first);
  EXPECT_EQ(row.changes.addons_added, (Texts{"Title of Plater"}));
  EXPECT_EQ(row.changes.addons_removed, (Texts{"Title of Bartender4"}));
  EXPECT_TRUE(row.changes.edit_mode);
  EXPECT_TRUE(row.changes.addons_latest.empty());
  EXPECT_TRUE(row.changes.manual.empty());
  EXPECT_EQ(row.content, std::nullopt);
  EXPECT_TRUE(row.unidentified.empty());
  EXPECT_TRUE(row.conflicts.empty());
}

TEST(CreatorViews, CaptureRows) {
  const Pack saved = PackFixture{}.group("details", {"Details"}, 1).pack;
  const Pack released = PackFixture{}.group("details", {"Details"}, 1).group("elvui", {"ElvUI"}).pack;
  const CreatorCapture one = capture_of({"Details", "ElvUI", "Mystery"});
  const CreatorCapture two = capture_of({"Details"});
  const Pack built =
      PackFixture{}.group("details", {"Details"}, 1).group("elvui", {"ElvUI"}).group("Mystery", {"Mystery"}).pack;

  // An input points at its capture, so one and two have to outlive the capture_rows calls below.
  std::vector<CaptureBuildInput> inputs(2);
  inputs[0].capture = &one;
  inputs[0].pack = built;
  inputs[0].unidentified = {"Mystery"};
  inputs[0].conflicts = {"ElvUI"};
  inputs[1].capture = &two;  // its CurseForge check failed

  const CaptureRows rows = capture_rows(inputs, &saved, {true, &released}, marked_titles());
  ASSERT_EQ(rows.captures.size(), 2u);
  EXPECT_TRUE(rows.unchecked);
  const Capture& first = rows.captures[0];
  EXPECT_EQ(first.changes.addons_added, (Texts{"Title of ElvUI", "Title of Mystery"}));
  EXPECT_EQ(first.changes.manual, (Texts{"Title of elvui"}));  // the unidentified add-on is left out
  ASSERT_TRUE(first.content.has_value());
  ASSERT_EQ(first.content->addons.size(), 3u);
  EXPECT_EQ(first.content->addons[1].mark, std::nullopt);  // ElvUI was released as it is
  // Mystery is in the build but not in the released pack.
  EXPECT_EQ(first.content->addons[2].mark, EntryMark::New);
  EXPECT_EQ(first.unidentified, (std::vector<AddonRef>{{"Mystery", "Title of Mystery"}}));
  EXPECT_EQ(first.conflicts, (std::vector<AddonRef>{{"ElvUI", "Title of ElvUI"}}));
  const Capture& second = rows.captures[1];
  // Without a build the row is the base row in full, with no content and no manual list.
  EXPECT_EQ(second, capture_row_base(two, compare_capture_with_pack(two, &saved), marked_titles()));

  // Nothing published yet: every row is new. Not known: no content at all.
  const CaptureRows fresh = capture_rows(inputs, &saved, {true, nullptr}, marked_titles());
  ASSERT_TRUE(fresh.captures[0].content.has_value());
  for (const CaptureEntry& e : fresh.captures[0].content->addons) EXPECT_EQ(e.mark, EntryMark::New);
  for (const CaptureEntry& e : fresh.captures[0].content->edit_mode) EXPECT_EQ(e.mark, EntryMark::New);
  const CaptureRows unknown = capture_rows(inputs, &saved, {false, nullptr}, marked_titles());
  EXPECT_EQ(unknown.captures[0].content, std::nullopt);

  // No inputs give no rows and no failed check to report, even with a release at hand.
  EXPECT_TRUE(capture_rows({}, &saved, {true, &released}, marked_titles()).captures.empty());
  EXPECT_FALSE(capture_rows({}, &saved, {true, &released}, marked_titles()).unchecked);
}

}  // namespace
}  // namespace brenmar
