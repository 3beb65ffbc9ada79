/*
 * Checks how local folders are matched to projects through a fingerprint answer.
 * fingerprint_matches_for cuts an answer down to the asked fingerprints. match_curseforge_projects
 * finds the candidate files of each folder, settles on one project per folder and groups the
 * folders by project; a group names a file only if its folders have exactly one in common.
 */
#include "curseforge/curseforge_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenmar {
namespace {

using Names = std::vector<std::string>;

// For {2, 3, 2} the repeated 2 adds nothing, 3 gets an empty list though the answer lacks it, and
// 1 is dropped because it was not asked for.
TEST(FingerprintMatchesFor, KeepsOneEntryPerAskedFingerprint) {
  const FingerprintAnswer answer = {{1, {{10, 100, {"A"}}}}, {2, {{20, 200, {"B"}}}}};
  const std::vector<std::uint32_t> asked = {2, 3, 2};
  const FingerprintAnswer want = {{2, {{20, 200, {"B"}}}}, {3, {}}};
  EXPECT_EQ(fingerprint_matches_for(answer, asked), want);
  EXPECT_EQ(fingerprint_matches_for(answer, {}), FingerprintAnswer{});
}

TEST(MatchCurseForgeProjects, GroupsFoldersByTheirOneProject) {
  struct Case {
    const char* what;
    std::vector<FolderFingerprint> folders;
    FingerprintAnswer answer;
    std::vector<ProjectMatch> want;
  };
  // With exactly one shared file, Core may be file 100 or 101 and Options 102 or 100; only 100 is
  // in both, so it is the group's file. With none or several in common the project still stands,
  // but the file is 0 and its folder list empty. A group's first folder is the first in input
  // order, not in the sorted result: "b" is given before "a", so "from-b" wins. Byte order puts
  // upper case first, hence Alpha2, Zed, alpha.
  const Case cases[] = {
      {"one folder, one file",
       {{"SomeAddon", 1}},
       {{1, {{10, 100, {"SomeAddon", "SomeAddon_Options"}}}}},
       {{{"SomeAddon"}, {"SomeAddon", "SomeAddon_Options"}, 10, 100}}},
      {"names compared without ASCII case",
       {{"someaddon", 1}},
       {{1, {{10, 100, {"SomeAddon"}}}}},
       {{{"someaddon"}, {"SomeAddon"}, 10, 100}}},
      {"only ASCII case is ignored", {{"\xC3\xA9", 1}}, {{1, {{10, 100, {"\xC3\x89"}}}}}, {}},
      {"a file without the folder's name is no candidate",
       {{"A", 1}},
       {{1, {{10, 100, {"B"}}, {20, 200, {"A"}}}}},
       {{{"A"}, {"A"}, 20, 200}}},
      {"files of two projects: no project", {{"A", 1}}, {{1, {{10, 100, {"A"}}, {20, 200, {"A"}}}}}, {}},
      {"fingerprint not answered, or answered empty", {{"A", 1}, {"B", 2}}, {{2, {}}}, {}},
      {"two folders share exactly one file",
       {{"Core", 1}, {"Options", 2}},
       {{1, {{10, 100, {"Core", "Options"}}, {10, 101, {"Core"}}}},
        {2, {{10, 102, {"Options"}}, {10, 100, {"Options", "Core"}}}}},
       {{{"Core", "Options"}, {"Core", "Options"}, 10, 100}}},
      {"two folders share two files",
       {{"Core", 1}, {"Options", 2}},
       {{1, {{10, 100, {"Core"}}, {10, 101, {"Core"}}}}, {2, {{10, 100, {"Options"}}, {10, 101, {"Options"}}}}},
       {{{"Core", "Options"}, {}, 10, 0}}},
      {"two folders share no file",
       {{"Core", 1}, {"Options", 2}},
       {{1, {{10, 100, {"Core"}}}}, {2, {{10, 101, {"Options"}}}}},
       {{{"Core", "Options"}, {}, 10, 0}}},
      {"one folder with two files of its project",
       {{"Core", 1}},
       {{1, {{10, 100, {"Core"}}, {10, 101, {"Core"}}}}},
       {{{"Core"}, {}, 10, 0}}},
      {"the file folders come from the group's first folder",
       {{"b", 2}, {"a", 1}},
       {{1, {{10, 100, {"a", "b", "from-a"}}}}, {2, {{10, 100, {"b", "a", "from-b"}}}}},
       {{{"a", "b"}, {"b", "a", "from-b"}, 10, 100}}},
      {"the first candidate with the file gives its folders",
       {{"A", 1}},
       {{1, {{10, 100, {"A", "first"}}, {10, 100, {"A", "second"}}}}},
       {{{"A"}, {"A", "first"}, 10, 100}}},
      {"projects in ascending order, folders in byte order",
       {{"Zed", 3}, {"alpha", 1}, {"Beta", 2}, {"Alpha2", 4}},
       {{1, {{30, 300, {"alpha", "Alpha2"}}}},
        {2, {{5, 50, {"Beta"}}}},
        {3, {{30, 300, {"Zed"}}}},
        {4, {{30, 300, {"Alpha2"}}}}},
       {{{"Beta"}, {"Beta"}, 5, 50}, {{"Alpha2", "Zed", "alpha"}, {"Zed"}, 30, 300}}},
  };
  for (const Case& c : cases) EXPECT_EQ(match_curseforge_projects(c.folders, c.answer), c.want) << c.what;
}

}  // namespace
}  // namespace brenmar
