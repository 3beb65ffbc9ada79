/*
 * Compares a capture, or a newer pack, with a saved pack and checks the differences found. The
 * cases start from one fixed capture, change it or the pack made from it, and match the full
 * CaptureDiff, so an extra entry fails a case as much as a missing one. A null pack stands for
 * nothing saved yet. The last test leaves the diff aside and checks which add-on group names are
 * collected from a group list, alone and against a saved pack.
 */
#include "pack/capture_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/pack_edit.h"
#include "pack/pack_writer.h"

namespace brenmar {
namespace {

// Takes the default name and derives the id from that same name, so the two agree. The tests alter
// import, at and tree afterwards, which leaves the identity as it is.
CapturedCooldown cooldown(std::string_view cls, std::optional<std::uint64_t> specialization, std::string_view import,
                          std::int64_t at = 100, std::optional<std::uint8_t> tree = {}) {
  const std::string name = default_cooldown_name(forever_flavor(), cls, specialization);
  return {specialization,
          name,
          cooldown_layout_id(forever_flavor(), cls, specialization, name),
          std::string(cls),
          std::string(import),
          at,
          tree};
}

// Uses the class as the id too. This fits the layouts cooldown() builds here, with no
// specialization and a default name: MAGE has the id MAGE.
CooldownIdentity identity(std::string_view cls) {
  const std::string name = class_label(cls);
  return {std::string(cls), std::string(cls), std::nullopt, name};
}

// The cases reach into these lists by index: cooldowns 0, 1 and 2 are WARRIOR, MAGE and DRUID,
// profiles 0 and 1 are Bagnon and Details. Another order here changes what they test.
CreatorCapture forever_capture() {
  CreatorCapture c;
  c.character = "Tom";
  c.realm = "Ravenholdt";
  c.addons = {"Bagnon", "Details", "DornwickUI"};
  c.profiles = {{"Bagnon", std::nullopt, "Mine", "BAG1"}, {"Details", std::nullopt, "Default", "DET1"}};
  c.layouts = {{Resolution::k1440p, "Main", "L1"}};
  c.cooldowns = {cooldown("WARRIOR", std::nullopt, "W1"), cooldown("MAGE", std::nullopt, "M1"),
                 cooldown("DRUID", std::nullopt, "D1", 100, 2)};
  c.modules = std::vector<std::string>{"Chat"};
  c.flavor = &forever_flavor();
  c.at = 1709294400;
  return c;
}

// The saved pack: the capture itself, made into a pack.
Pack saved_of(const CreatorCapture& capture) {
  return pack_from_capture(capture, 1709467200000, {});
}

TEST(CaptureDiff, AgainstNoSavedPack) {
  struct Case {
    std::function<void(CreatorCapture&)> change;
    // The lists are add-ons added and removed, then cooldowns added, changed and removed. Of the
    // four flags the second stands for profiles, the third for edit-mode layouts and the fourth
    // for modules; the first is true in each case here and false in the cases with a saved pack.
    CaptureDiff expected;
  };
  const std::vector<Case> cases = {
      {[](CreatorCapture&) {},
       {{"Bagnon", "Details", "DornwickUI"},
        {},
        {identity("WARRIOR"), identity("MAGE"), identity("DRUID")},
        {},
        {},
        true,
        true,
        true,
        true}},
      {[](CreatorCapture& c) {
         // Without profiles and modules the second and fourth flags stay false, while the
         // untouched layouts keep the third true.
         c.profiles.clear();
         c.modules.reset();
         c.cooldowns.clear();
       },
       {{"Bagnon", "Details", "DornwickUI"}, {}, {}, {}, {}, true, false, true, false}},
      // An empty module list is a list.
      {[](CreatorCapture& c) { c.modules = std::vector<std::string>{}; },
       {{"Bagnon", "Details", "DornwickUI"},
        {},
        {identity("WARRIOR"), identity("MAGE"), identity("DRUID")},
        {},
        {},
        true,
        true,
        true,
        true}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CreatorCapture capture = forever_capture();
    cases[i].change(capture);
    EXPECT_EQ(compare_capture_with_pack(capture, nullptr), cases[i].expected) << "case " << i;
  }
}

TEST(CaptureDiff, AgainstTheSavedPack) {
  const CreatorCapture base = forever_capture();
  struct Case {
    std::function<void(CreatorCapture&)> capture_change;
    std::function<void(Pack&)> saved_change;
    CaptureDiff expected;
  };
  const std::vector<Case> cases = {
      // Nothing changed.
      {[](CreatorCapture&) {}, [](Pack&) {}, {}},
      // Add-ons added and removed, each list in its own order.
      {[](CreatorCapture& c) {
         c.addons = {"Zeta", "Bagnon", "Alpha", "Details", "DornwickUI"};
       },
       [](Pack& p) {
         // The three shared names drop out wherever they stand, so their reversed order here is no
         // change. The rest keeps the order of its own list, unsorted: Zeta before Alpha, Omega
         // before Beta.
         p.addon_folders = {"Omega", "DornwickUI", "Details", "Bagnon", "Beta"};
       },
       {{"Zeta", "Alpha"}, {"Omega", "Beta"}, {}, {}, {}, false, false, false, false}},
      // A new content time alone is no change; a new import or tree is.
      {[](CreatorCapture& c) {
         // WARRIOR goes from time 100 to 999 and is not listed; MAGE goes from M1 to M2 and DRUID
         // from tree 2 to none, so both are.
         c.cooldowns[0].at = 999;
         c.cooldowns[1].import = "M2";
         c.cooldowns[2].tree.reset();
       },
       [](Pack&) {},
       {{}, {}, {}, {identity("MAGE"), identity("DRUID")}, {}, false, false, false, false}},
      {[](CreatorCapture&) {},
       [](Pack& p) { p.cooldown_contents[2].tree = 3; },
       {{}, {}, {}, {identity("DRUID")}, {}, false, false, false, false}},
      // Contents only in the capture are added, only in the pack removed; a saved
      // layout without content that the capture lacks counts nowhere.
      {[](CreatorCapture& c) {
         c.cooldowns.erase(c.cooldowns.begin());
         c.cooldowns.push_back(cooldown("ROGUE", std::nullopt, "R1"));
       },
       [](Pack& p) {
         p.cooldowns.push_back({std::nullopt, "Hunter", "HUNTER", "HUNTER", 4});
         // Index 1 is MAGE. The capture still has its content, so it counts as added. The expected
         // list puts ROGUE first although the capture holds MAGE ahead of it.
         p.cooldown_contents.erase(p.cooldown_contents.begin() + 1);
       },
       {{}, {}, {identity("ROGUE"), identity("MAGE")}, {}, {identity("WARRIOR")}, false, false, false, false}},
      // Profiles: the same entries in another order, a changed name.
      {[](CreatorCapture& c) { std::swap(c.profiles[0], c.profiles[1]); },
       [](Pack&) {},
       {{}, {}, {}, {}, {}, false, true, false, false}},
      {[](CreatorCapture& c) { c.profiles[1].name = "Other"; },
       [](Pack&) {},
       {{}, {}, {}, {}, {}, false, true, false, false}},
      {[](CreatorCapture& c) { c.profiles.pop_back(); }, [](Pack&) {}, {{}, {}, {}, {}, {}, false, true, false, false}},
      // Edit-mode layouts: the name against the pack's source.
      {[](CreatorCapture& c) { c.layouts[0].source = "Renamed"; },
       [](Pack&) {},
       {{}, {}, {}, {}, {}, false, false, true, false}},
      {[](CreatorCapture& c) {
         // Name and import repeat the first layout, so a further resolution alone is enough to set
         // the flag.
         c.layouts.push_back({Resolution::k1080p, "Main", "L1"});
       },
       [](Pack&) {},
       {{}, {}, {}, {}, {}, false, false, true, false}},
      // Modules: one absent counts, an empty list is a list, names in order.
      {[](CreatorCapture& c) { c.modules = std::vector<std::string>{}; },
       [](Pack& p) { p.modules_off.reset(); },
       {{}, {}, {}, {}, {}, false, false, false, true}},
      {[](CreatorCapture& c) { c.modules.reset(); }, [](Pack& p) { p.modules_off.reset(); }, {}},
      {[](CreatorCapture& c) {
         c.modules = std::vector<std::string>{"Chat", "Map"};
       },
       [](Pack&) {},
       {{}, {}, {}, {}, {}, false, false, false, true}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CreatorCapture capture = base;
    // Made from base, not from the changed capture; otherwise a change would reach both sides and
    // cancel out.
    Pack saved = saved_of(base);
    cases[i].capture_change(capture);
    cases[i].saved_change(saved);
    EXPECT_EQ(compare_capture_with_pack(capture, &saved), cases[i].expected) << "case " << i;
  }
}

TEST(CaptureDiff, PackAgainstPack) {
  // The capture-shaped record of a pack compares as the capture it was made from.
  CreatorCapture capture = forever_capture();
  // Taken before the edits below, so it holds M1 and three add-ons against M2 and four in newer.
  const Pack saved = saved_of(capture);
  capture.cooldowns[1].import = "M2";
  capture.addons.push_back("New");
  const Pack newer = saved_of(capture);
  EXPECT_EQ(compare_capture_with_pack(newer, &saved), compare_capture_with_pack(capture, &saved));
  EXPECT_EQ(compare_capture_with_pack(newer, nullptr), compare_capture_with_pack(capture, nullptr));
  const CaptureDiff diff = compare_capture_with_pack(newer, &saved);
  EXPECT_EQ(diff.addonsAdded, std::vector<std::string>{"New"});
  EXPECT_EQ(diff.cooldownsChanged, std::vector<CooldownIdentity>{identity("MAGE")});
}

TEST(CaptureDiff, EntryNames) {
  const std::vector<PackAddonGroup> groups = {{5, "linked", {"A", "B"}, std::nullopt, false},
                                              {6, "both", {"C"}, std::nullopt, false},
                                              {std::nullopt, "manual", {"D"}, std::nullopt, false},
                                              {7, "new", {"E"}, std::nullopt, false}};
  EXPECT_EQ(collect_entry_names(groups), std::vector<std::string>{"manual"});
  Pack saved;
  // B was in a group without a number and is now in group 5, so that group is named. D is in an
  // unnumbered group both times.
  saved.groups = {{std::nullopt, "B", {"B"}, std::nullopt, false},
                  {6, "both", {"C"}, std::nullopt, false},
                  {std::nullopt, "D", {"D"}, std::nullopt, false}};
  // Linked now, by hand before; a group linked in both or new is not listed.
  EXPECT_EQ(collect_grouped_entry_names(groups, &saved), std::vector<std::string>{"linked"});
  EXPECT_TRUE(collect_grouped_entry_names(groups, nullptr).empty());
  // With no groups saved, nothing was grouped by hand before, so the result is empty as with no
  // pack.
  saved.groups.clear();
  EXPECT_TRUE(collect_grouped_entry_names(groups, &saved).empty());
}

}  // namespace
}  // namespace brenmar
