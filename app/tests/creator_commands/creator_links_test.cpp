// CurseForge links pasted for add-on folders, the service's refusals mapped to the
// codes the page shows, and link conflicts kept or removed, against the local test
// service.
#include <gtest/gtest.h>

#include "creator/creator_links.h"
#include "creator/creator_view.h"
#include "creator_fixture.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using testing::creator_saved_variables;
using testing::logged_text;

// Both captures hold Details and Bagnon, but only the second holds HandMade, so a Details conflict
// shows twice while the unidentified folder belongs to one capture.
class CreatorLinks : public testing::CreatorTest {
 protected:
  void SetUp() override {
    CreatorTest::SetUp();
    if (HasFatalFailure()) return;
    write_capture("ACCOUNT1", creator_saved_variables(5, {"Details", "Bagnon"}));
    write_capture("ACCOUNT2", creator_saved_variables(5, {"Details", "Bagnon", "HandMade"}));
  }

  // Read from the settings on each call, so a check sees what the last action stored.
  std::vector<ProjectLink> links() { return settings_links_for(*core().settings, "retail"); }
  std::size_t link_requests() const { return requests_to("/v1/curseforge/link/").size(); }

  // Gives one entry for each capture and conflict, without merging equal keys. It builds the full
  // state view, so the CurseForge check takes part.
  std::vector<std::string> conflicts() {
    std::vector<std::string> out;
    for (const Capture& capture : build_creator_state_reply(core(), creator_game()).captures) {
      for (const AddonRef& ref : capture.conflicts) out.push_back(ref.key);
    }
    return out;
  }

  // The check finds `project` for the Details folder from now on.
  void details_found_as(std::uint64_t project) {
    // The files are written with the same contents, so the fingerprint stays the same and only the
    // project the service answers with changes.
    install({"Details", "Details! Damage Meter", project});
    serve_fingerprints();
    // Without an empty cache the earlier match could answer, and the new project would not be
    // seen.
    core().folder_scan_cache.set(FingerprintCache{});
  }
};

// The first link is a project number with blanks around it, the second an add-on page address.
TEST_F(CreatorLinks, ALinkIsStoredForTheFamilyAsTheServiceConfirmsIt) {
  ASSERT_TRUE(link_capture_addon(core(), creator_game(), "HandMade", " 4242 ").has_value());
  EXPECT_EQ(links(), (std::vector<ProjectLink>{{"HandMade", 4242, std::nullopt}}));
  ASSERT_EQ(link_requests(), 1u) << "both captures hold the folder; it is asked once";
  // The logged target shows the trimmed number and the folder in its own spelling.
  EXPECT_EQ(logged_text(requests_to("/v1/curseforge/link/")[0], "target"),
            "/v1/curseforge/link/retail?folder=HandMade&project=4242");

  // The slug is given a project other than 4242, so the next check can tell the new link from the
  // old one.
  control("", R"("slugs":{"hand-made":5151})");
  ASSERT_TRUE(link_capture_addon(core(), creator_game(), "HandMade", "https://www.curseforge.com/wow/addons/hand-made")
                  .has_value());
  // Still one entry: a second link for the same folder replaces the first.
  EXPECT_EQ(links(), (std::vector<ProjectLink>{{"HandMade", 5151, std::nullopt}}));
  const CreatorReply state = build_creator_state_reply(core(), creator_game());
  ASSERT_EQ(state.captures.size(), 2u);
  EXPECT_TRUE(state.captures[1].unidentified.empty()) << "the link identifies the folder";
}

// No link is stored beforehand, so an empty list after each case shows that the refusal wrote
// nothing.
TEST_F(CreatorLinks, RefusedLinksMapToTheirCodesAndChangeNoSetting) {
  struct Case {
    const char* what;
    std::string rule;  // the answer of the link route
    std::string_view code;
  };
  // The first six answers each have a code of their own. The last four share one: an unknown
  // error, a failure without a text, a success whose project is not a number, and a closed
  // connection.
  const std::vector<Case> cases = {
      {"invalid", R"("status":400,"json":{"error":"invalid_link"})", "link_input"},
      {"not wow", R"("status":422,"json":{"error":"link_not_wow"})", "link_not_wow"},
      {"not found", R"("status":404,"json":{"error":"link_not_found"})", "link_not_found"},
      {"no release", R"("status":422,"json":{"error":"link_no_release"})", "link_no_release"},
      {"folder missing", R"("status":422,"json":{"error":"link_folder_missing"})", "link_folder_missing"},
      {"distribution off", R"("status":422,"json":{"error":"link_distribution_off"})", "link_distribution_off"},
      {"another refusal", R"("status":422,"json":{"error":"something_else"})", "curseforge_unreachable"},
      {"refusal without a text", R"("status":500,"body":"")", "curseforge_unreachable"},
      {"accepted without a project", R"("status":200,"json":{"project":"x"})", "curseforge_unreachable"},
      {"no answer", R"("closeWithoutAnswer":true)", "curseforge_unreachable"},
  };
  for (const Case& c : cases) {
    // Each control text replaces the last, so exactly one rule is in force per case.
    control(R"("rules":[{"pathPrefix":"/v1/curseforge/link/",)" + c.rule + "}]");
    service().clear_requests();
    auto linked = link_capture_addon(core(), creator_game(), "HandMade", "4242");
    ASSERT_FALSE(linked.has_value()) << c.what;
    EXPECT_EQ(linked.error().code(), c.code) << c.what;
    // A lower bound, so repeated requests are allowed. One is enough to show that the code came
    // from the service's answer and not from an input check.
    EXPECT_GE(link_requests(), 1u) << c.what;
    EXPECT_TRUE(links().empty()) << c.what;
  }
}

TEST_F(CreatorLinks, InputErrorsAnswerBeforeTheService) {
  struct Case {
    const char* what;
    std::string addon;
    std::string link;
    bool with_folder;
    std::string_view code;
  };
  // The spelling "handmade" fails although HandMade is in a capture, so folder names are matched
  // with their case.
  const std::vector<Case> cases = {
      {"not a link", "HandMade", "a project I like", true, "link_input"},
      {"another site", "HandMade", "https://example.com/wow/addons/hand-made", true, "link_input"},
      {"folder in another case", "handmade", "4242", true, "invalid_request"},
      {"folder no capture holds", "Elsewhere", "4242", true, "invalid_request"},
      {"no game folder", "HandMade", "4242", false, "game_not_found"},
  };
  for (const Case& c : cases) {
    // Selected anew for each case, because the last one hides the game.
    select(retail_flavor(), c.with_folder);
    auto linked = link_capture_addon(core(), creator_game(), c.addon, c.link);
    ASSERT_FALSE(linked.has_value()) << c.what;
    EXPECT_EQ(linked.error().code(), c.code) << c.what;
  }
  // The log is not cleared inside the loop, so this covers all the cases together.
  EXPECT_TRUE(requests_to("/").empty());
  EXPECT_TRUE(links().empty());
}

TEST_F(CreatorLinks, ConflictsAreKeptOrRemoved) {
  // The link says 999 while the check finds 61284 for Details, and that difference is the
  // conflict.
  ASSERT_TRUE(settings_set_link(*core().settings, "retail", "Details", ProjectLink{"Details", 999, std::nullopt}));
  EXPECT_EQ(conflicts(), (std::vector<std::string>{"Details", "Details"})) << "in both captures";

  auto none = settle_link_conflict(core(), creator_game(), "Bagnon", true);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code(), "invalid_request") << "Bagnon has no conflict";
  auto missing = settle_link_conflict(core(), creator_game(), "Elsewhere", true);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code(), "invalid_request");
  EXPECT_EQ(links(), (std::vector<ProjectLink>{{"Details", 999, std::nullopt}}));

  ASSERT_TRUE(settle_link_conflict(core(), creator_game(), "Details", true).has_value());
  // Keeping the link stores the project it was kept over as the third member. The conflict stays
  // quiet while the check goes on finding 61284.
  EXPECT_EQ(links(), (std::vector<ProjectLink>{{"Details", 999, 61284}}));
  EXPECT_TRUE(conflicts().empty()) << "kept over the project found";
  auto settled = settle_link_conflict(core(), creator_game(), "Details", false);
  ASSERT_FALSE(settled.has_value());
  EXPECT_EQ(settled.error().code(), "invalid_request") << "no conflict any more";

  // 77777 is not the 61284 the link was kept over, so the earlier decision no longer counts.
  details_found_as(77777);
  EXPECT_EQ(conflicts(), (std::vector<std::string>{"Details", "Details"})) << "another project found: a conflict again";
  // With false the link itself is removed, and with nothing left to contradict the found project
  // the conflict ends.
  ASSERT_TRUE(settle_link_conflict(core(), creator_game(), "Details", false).has_value());
  EXPECT_TRUE(links().empty());
  EXPECT_TRUE(conflicts().empty());

  // With the check refused and the cache emptied there is no found project to compare with 999, so
  // the answer is an error instead of a guess about the conflict.
  control(R"("rules":[{"path":"/v1/curseforge/fingerprints","status":500}])");
  core().folder_scan_cache.set(FingerprintCache{});
  ASSERT_TRUE(settings_set_link(*core().settings, "retail", "Details", ProjectLink{"Details", 999, std::nullopt}));
  auto unchecked = settle_link_conflict(core(), creator_game(), "Details", true);
  ASSERT_FALSE(unchecked.has_value());
  EXPECT_EQ(unchecked.error().code(), "curseforge_unreachable");
}

}  // namespace
}  // namespace brenmar
