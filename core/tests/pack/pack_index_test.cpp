#include "pack/pack_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brenmar {
namespace {

PackProfile profile_for(std::string addon, std::optional<std::string> made_with) {
  PackProfile profile;
  profile.id = addon + "-" + made_with.value_or("none");
  profile.addon = std::move(addon);
  profile.made_with = std::move(made_with);
  return profile;
}

// A pack as a hand-edited document may hold one: a key and a folder twice, profiles for
// a group's folders in another order than its folders.
Pack crowded_pack() {
  Pack pack;
  pack.groups = {PackAddonGroup{1, "Bars", {"BarsCore", "BarsExtra"}, std::nullopt, false},
                 PackAddonGroup{2, "Bars", {"Second"}, std::nullopt, true},
                 PackAddonGroup{3, "Again", {"barscore", "BarsExtra"}, std::nullopt, true}};
  pack.profiles = {profile_for("Second", std::nullopt), profile_for("BarsExtra", "1.0"), profile_for("BarsCore", "2.0"),
                   profile_for("BarsCore", "3.0")};
  return pack;
}

TEST(PackIndex, AnswersAsThePlainSearchesInPackOrder) {
  const Pack pack = crowded_pack();
  const PackIndex index(pack);
  EXPECT_EQ(index.group_with_key("Bars"), &pack.groups[0]);
  EXPECT_EQ(index.group_with_key("Again"), &pack.groups[2]);
  EXPECT_EQ(index.group_with_key("bars"), nullptr) << "keys are compared byte for byte";
  for (const std::string folder : {"BarsCore", "BarsExtra", "Second", "barscore", "Missing"}) {
    EXPECT_EQ(index.group_of_folder(folder), find_addon_in_pack(pack, folder)) << folder;
  }
  // The first profile with a made_with in pack order, not the one of the first folder.
  EXPECT_EQ(index.first_made_with_profile(pack.groups[0].folders), &pack.profiles[1]);
  EXPECT_EQ(index.first_made_with_profile(pack.groups[1].folders), nullptr) << "its profile has none";
  EXPECT_TRUE(index.has_profile_for(pack.groups[1].folders));
  EXPECT_FALSE(index.has_profile_for(std::vector<std::string>{"barscore"}));
}

}  // namespace
}  // namespace brenmar
