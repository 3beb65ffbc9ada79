// The Install tab's reading and row commands' works: the refresh with its error rule,
// resume, icons, pages and folders.
#include "install/install_tab.h"

#include <gtest/gtest.h>

#include "install/install_fixture.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

// Runs the tab's commands through the fixture's Core, whose transport records what is sent and
// whose opener records the links it is given. SetUp stores the game folder and fills pack_ with
// two groups that have a project id and one, Manual, that has none. The pack counts for nothing
// until a test passes it to keep_plan, so a test decides for itself whether a plan exists.
// Commands are then judged by their result or error code, by the requests counted in sent_to and
// by files below addons(). The folder test builds a second Core, because its opener has to look at
// the disk.
class Tab : public testing::InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    store_game_folder();
    pack_.groups = {group("Alpha", 11), group("Beta", 22),
                    PackAddonGroup{std::nullopt, "Manual", {"Manual"}, {}, false}};
  }
  // Matches by substring over the whole recorded list, so a count covers the test from its start
  // and not just the last call.
  int sent_to(std::string_view path) {
    int n = 0;
    for (const auto& sent : h_.transport->sent()) n += sent.address.find(path) != std::string::npos ? 1 : 0;
    return n;
  }
  Pack pack_;
};

TEST_F(Tab, FailedRefreshIsReportedOnlyWithoutAPlanToShow) {
  const auto first = refresh_install_view(core(), true);  // the service answers 404 to everything
  ASSERT_FALSE(first.has_value());
  keep_plan(pack_);
  // The transport still fails here; having a plan to show is the one thing that differs from the
  // first refresh.
  const auto kept = refresh_install_view(core(), true);
  ASSERT_TRUE(kept.has_value()) << "the kept plan is shown instead of the failure";
  EXPECT_TRUE(kept->pack.has_value());
}

TEST_F(Tab, InstallStateReusesAFreshPlanAndRescansOnlyWhenAsked) {
  keep_plan(pack_);
  ASSERT_TRUE(read_install_state(core(), false).has_value());
  EXPECT_TRUE(h_.transport->sent().empty());
  testing::write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha\n");
  ASSERT_TRUE(read_install_state(core(), true).has_value());
  EXPECT_EQ(sent_to("/v1/curseforge/fingerprints"), 1) << "the rescan looks the folders up";
  // The rescan reads folders and leaves the plan as it is, so no plan request may go out.
  EXPECT_EQ(sent_to("/v1/plan/"), 0);
}

TEST_F(Tab, ResumeInstallsOnlyAnUpdateReadyView) {
  keep_plan(pack_);
  const auto waiting = resume_install(core());
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->state, InstallState::ReadyInstall);
  EXPECT_EQ(downloads(), 0);
  // An own add-on to write again with automatic updates makes the view "update_ready";
  // the run then answers (here: the maker offers no build to write it from).
  testing::write_file(addons() / "BrenmarUI" / "BrenmarUI.toc",
                      "## Interface: 110000\n## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 1\n");
  ASSERT_TRUE(settings_set_auto_update(*core().settings, true).has_value());
  // Alpha alone gets a download, and the run still answers with a value although Beta has none.
  offer(11, 101, testing::addon_files("Alpha", "a"));
  const auto ran = resume_install(core());
  ASSERT_TRUE(ran.has_value()) << ran.error().code();
  EXPECT_TRUE(std::filesystem::exists(addons() / "Alpha" / "Alpha.toc")) << "the whole-pack run wrote the pack";
}

TEST_F(Tab, IconsAreFetchedOncePerProjectFailuresIncluded) {
  EXPECT_TRUE(addon_icons(core()).empty()) << "no plan: no icons, no request";
  EXPECT_TRUE(h_.transport->sent().empty());
  keep_plan(pack_);
  // Project 11 gets a picture and the other project a 500, so one round holds both a success and a
  // failure.
  h_.transport->answer = [](const testing::ScriptedTransport::Sent& sent) {
    if (sent.address.ends_with("/icons/11")) {
      TransportResult r = testing::reply(200, "PNG");
      r->content_type = "image/png";
      return r;
    }
    return testing::reply(500);
  };
  for (int round = 0; round < 2; ++round) {
    const AddonIcons icons = addon_icons(core());
    // Beta's failed request leaves no entry, and Manual has no project to ask for.
    ASSERT_EQ(icons.size(), 1u);
    // The three body bytes "PNG" are "UE5H" in base64, under the content type of the reply.
    EXPECT_EQ(icons[0], (std::pair<std::string, std::string>{"Alpha", "data:image/png;base64,UE5H"}));
  }
  EXPECT_EQ(sent_to("/icons/"), 2) << "one request for each of the two projects, in the whole run";
}

TEST_F(Tab, PageIsTheKeptOneElseTheProjectPage) {
  keep_plan(pack_);
  // Beta alone has a kept page, so Alpha's link has to be built from its project id, 11.
  core().curseforge_latest.lock()->insert(
      {22, ManualOnly{ManualReason::NotAvailable, "https://www.curseforge.com/wow/addons/beta"}});
  ASSERT_TRUE(open_addon_page(core(), "Alpha").has_value());
  ASSERT_TRUE(open_addon_page(core(), "Beta").has_value());
  EXPECT_EQ(h_.opener->links(), (std::vector<std::string>{"https://www.curseforge.com/projects/11",
                                                          "https://www.curseforge.com/wow/addons/beta"}));
  // Manual is in the plan but has neither a project nor a kept page; a key outside the plan gets a
  // different code below.
  const auto manual = open_addon_page(core(), "Manual");
  ASSERT_FALSE(manual.has_value());
  EXPECT_EQ(manual.error().code(), "link_unavailable");
  const auto unknown = open_addon_page(core(), "Nope");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code(), "invalid_request");
  h_.opener->succeeds = false;
  const auto refused = open_addon_page(core(), "Alpha");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "link_unavailable");
}

// Records the folders it is asked to open; fails for a folder that is not there.
class FolderOpener final : public Opener {
 public:
  std::expected<void, PlatformFailure> open_web_link(std::string_view) override {
    return std::unexpected(PlatformFailure{kFailureBrowser});
  }
  std::expected<void, PlatformFailure> open_folder(const std::filesystem::path& folder) override {
    if (!std::filesystem::is_directory(folder)) return std::unexpected(PlatformFailure{kFailureFileManager});
    opened.push_back(folder);
    return {};
  }
  // Successful opens only, in the order of the calls.
  std::vector<std::filesystem::path> opened;
};

TEST_F(Tab, FolderIsTheFirstPresentOneOfTheAddon) {
  testing::CoreHarness h;
  CoreParts parts = testing::fake_core_parts(h, app_data());
  auto opener = std::make_unique<FolderOpener>();
  // Taken before the move: ownership passes on to the Core, but the object stays where it is, so
  // the reference holds as long as the Core lives.
  FolderOpener& opened = *opener;
  parts.platform.opener = std::move(opener);
  CoreHandle core = build_core(std::move(parts));
  core->selected_game.set(&retail_flavor());
  const auto code_of = [&](std::string_view key) {
    const auto done = open_addon_folder(*core, key);
    return done.has_value() ? std::string("ok") : std::string(done.error().code());
  };
  EXPECT_EQ(code_of("brenmarui"), "folder_gone") << "works without a plan; the folder is not there";
  EXPECT_EQ(code_of("Suite"), "invalid_request");
  testing::write_file(addons() / "BrenmarUI" / "BrenmarUI.toc", "x");
  EXPECT_EQ(code_of("brenmarui"), "ok");
  PlanSnapshot snapshot;
  snapshot.pack.groups = {PackAddonGroup{5, "Suite", {"SuiteCore", "SuiteOptions"}, {}, false}};
  // With the plan set, "Suite" becomes a known key, and its answer turns from invalid_request to
  // folder_gone.
  core->plan_snapshot.set(snapshot);
  EXPECT_EQ(code_of("Suite"), "folder_gone");
  // SuiteCore stays absent, so the lookup has to go past the first folder of the group to the
  // second.
  testing::write_file(addons() / "SuiteOptions" / "SuiteOptions.toc", "x");
  EXPECT_EQ(code_of("Suite"), "ok");
  EXPECT_EQ(opened.opened, (std::vector{addons() / "BrenmarUI", addons() / "SuiteOptions"}));
  core->selected_game.set(&forever_flavor());
  EXPECT_EQ(code_of("brenmarui"), "game_not_found");
}

}  // namespace
}  // namespace brenmar
