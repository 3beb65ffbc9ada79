// Publishing the saved pack, the previous release fetched and verified, the release
// cache, the local releases file and the stable channel, against the local test
// service (a fresh one per test, so release numbers start empty).
#include <gtest/gtest.h>

#include "creator/creator_edits.h"
#include "creator/creator_publishing.h"
#include "creator/creator_view.h"
#include "creator/release_state.h"
#include "creator_fixture.h"
#include "session/releases_file.h"

namespace brenmar {
namespace {

using testing::creator_saved_variables;
using testing::logged_text;

// Each test runs the same path: SetUp writes an add-on capture, save() turns it into the saved
// pack, and publish() sends that pack to the test service. A test then steers the next step by
// emptying the release_packs or signed_releases cache on the Core, which forces a fetch, or by
// giving control() a rule that replaces one of the service's answers. Request counts depend on
// calling clear_requests() just before the step being measured.
class CreatorPublish : public testing::CreatorTest {
 protected:
  void SetUp() override {
    CreatorTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the capture would be written over a half-built fixture.
    if (HasFatalFailure()) return;
    write_capture("ACCOUNT", creator_saved_variables(5, {"Details", "Bagnon"}));
  }

  // Returns void because ASSERT_TRUE needs it. A failed save marks the test as failed but returns
  // just from this helper, so the test body still runs on.
  void save() {
    auto saved = save_capture_pack(core(), creator_game(), 0);
    ASSERT_TRUE(saved.has_value()) << saved.error().code();
  }

  // Hands back the whole result instead of asserting, since several tests expect a refusal and
  // read its code.
  std::expected<PublishedPack, CommandError> publish(std::int64_t number) {
    return publish_saved_pack(core(), creator_game(), number);
  }

  std::size_t publish_posts() const { return requests_to("/v1/admin/publish/").size(); }
  std::filesystem::path releases_file() const { return releases_file_path(app_data(), *flavor_); }
};

TEST_F(CreatorPublish, PublishUsesTheServiceNumberAndCachesThePack) {
  // Nothing has been saved yet, so the publish is refused locally, before a single request goes
  // out.
  auto refused = publish(1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "publish_refused") << "no saved pack";
  EXPECT_TRUE(requests_to("/").empty());

  save();
  const auto saved = load_saved_pack(core(), *flavor_);
  ASSERT_TRUE(saved.has_value());
  service().clear_requests();
  auto first = publish(1);
  ASSERT_TRUE(first.has_value()) << first.error().code();
  EXPECT_EQ(first->number, 1);
  EXPECT_TRUE(first->changes.first) << "release 1 compares with nothing";
  // Release 1 has no predecessor, so there is nothing to fetch for the comparison and
  // changes.first is set.
  EXPECT_TRUE(requests_to("/v1/admin/releases/").empty());
  ASSERT_EQ(publish_posts(), 1u);
  EXPECT_EQ(logged_text(requests_to("/v1/admin/publish/")[0], "path"), "/v1/admin/publish/retail/pack");
  EXPECT_EQ(core().release_packs.copy().at(1), saved);

  // With an empty cache, release 1 is fetched from the service and verified.
  core().release_packs.set({});
  service().clear_requests();
  // Publishing 2 compares with release 2 - 1 = 1. The pack cache was just emptied, so exactly one
  // request for release 1 is expected, and its signed statement lands in signed_releases as well.
  auto second = publish(2);
  ASSERT_TRUE(second.has_value()) << second.error().code();
  EXPECT_FALSE(second->changes.first);
  ASSERT_EQ(requests_to("/v1/admin/releases/").size(), 1u);
  EXPECT_EQ(logged_text(requests_to("/v1/admin/releases/")[0], "path"), "/v1/admin/releases/retail/1");
  EXPECT_TRUE(core().signed_releases.copy().contains(1));

  // A service that takes the pack under another number: that number counts.
  control(R"("rules":[{"method":"POST","path":"/v1/admin/publish/retail/pack","status":201,"json":{"number":7}}])");
  // Asked for 3, the service answers 7. The result and the cache key must both follow the answer,
  // so 7 is cached and 3 is not.
  auto other = publish(3);
  ASSERT_TRUE(other.has_value()) << other.error().code();
  EXPECT_EQ(other->number, 7);
  const auto cached = core().release_packs.copy();
  EXPECT_TRUE(cached.contains(7));
  EXPECT_FALSE(cached.contains(3));
}

TEST_F(CreatorPublish, APreviousReleaseThatFailsStopsThePublish) {
  save();
  ASSERT_TRUE(publish(1).has_value());
  // publish(1) left release 1 in the cache. Without emptying it, the cases for number 2 would find
  // their predecessor there and would not reach the scripted answers.
  core().release_packs.set({});
  struct Case {
    const char* what;
    std::int64_t number;
    std::string rules;
    std::string_view code;
  };
  // The number picks which predecessor is needed: 5 needs release 4, which was not published, and
  // 2 needs release 1, whose answer the rules replace. Number 1 needs none, so it gets as far as
  // the service, which already holds a release 1.
  const std::vector<Case> cases = {
      {"unknown previous release", 5, "", "catalog_unreachable"},
      {"statement that does not verify", 2,
       R"("rules":[{"path":"/v1/admin/releases/retail/1","json":{"manifest":"{}","keyId":"k","signature":"AAAA"}}])",
       "verification_failed"},
      {"answer of the wrong shape", 2, R"("rules":[{"path":"/v1/admin/releases/retail/1","json":{"manifest":1}}])",
       "catalog_unexpected"},
      {"number already taken", 1, "", "number_taken"},
  };
  for (const Case& c : cases) {
    control(c.rules);
    service().clear_requests();
    auto published = publish(c.number);
    ASSERT_FALSE(published.has_value()) << c.what;
    EXPECT_EQ(published.error().code(), c.code) << c.what;
    // A failed predecessor must stop the publish before anything is posted. The taken number is
    // the one case the service itself decides, so there one post is expected.
    EXPECT_EQ(publish_posts(), c.code == "number_taken" ? 1u : 0u) << c.what;
  }
  EXPECT_FALSE(core().release_packs.copy().contains(2));
}

TEST_F(CreatorPublish, MakeStableByFamily) {
  // The beta flavor is selected, yet the paths below say "forever": both flavors publish to one
  // shared list of releases.
  select(forever_beta_flavor());
  save();
  auto published = publish(1);
  ASSERT_TRUE(published.has_value()) << published.error().code();
  EXPECT_EQ(logged_text(requests_to("/v1/admin/publish/")[0], "path"), "/v1/admin/publish/forever/pack");

  service().clear_requests();
  ASSERT_TRUE(make_release_stable(core(), forever_beta_flavor(), 1).has_value());
  ASSERT_EQ(requests_to("/v1/admin/channels/").size(), 1u);
  EXPECT_EQ(logged_text(requests_to("/v1/admin/channels/")[0], "path"), "/v1/admin/channels/forever/stable");
  // Read through the other flavor of the family, to show that the release published and made
  // stable from the beta flavor is the same one.
  auto state = creator_release_state(core(), forever_flavor());
  ASSERT_TRUE(state.has_value());
  ASSERT_EQ(state->releases.size(), 1u);
  EXPECT_NE(std::find(state->releases[0].channels.begin(), state->releases[0].channels.end(), Channel::Stable),
            state->releases[0].channels.end());

  // Release 9 was not published here, so it cannot move to stable.
  auto never_on_beta = make_release_stable(core(), forever_beta_flavor(), 9);
  ASSERT_FALSE(never_on_beta.has_value());
  EXPECT_EQ(never_on_beta.error().code(), "not_on_beta_yet");
}

TEST_F(CreatorPublish, ReleaseStateKeepsTheLocalFile) {
  // Asking for the state with no releases still writes the local file, which is read back below
  // with an empty list and no newest release.
  auto empty = creator_release_state(core(), *flavor_);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->releases.empty());
  EXPECT_FALSE(empty->newest_pack.has_value());
  auto file = read_releases_file(releases_file());
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->newest.has_value()) << "an empty list has no newest release";
  ASSERT_TRUE(local_release_state(core(), *flavor_).has_value());

  save();
  ASSERT_TRUE(publish(1).has_value());
  ASSERT_TRUE(publish(2).has_value());
  const auto published = load_saved_pack(core(), *flavor_);
  // Both caches were filled while publishing. They are emptied so that the newest pack has to come
  // from the service again.
  core().release_packs.set({});
  core().signed_releases.set({});
  // Listed oldest first: the newest is still the highest number.
  control(
      R"("rules":[{"path":"/v1/admin/releases/retail","json":{"releases":[{"number":1,"channels":[]},{"number":2,"channels":["beta"]}]}}])");
  service().clear_requests();
  auto state = creator_release_state(core(), *flavor_);
  ASSERT_TRUE(state.has_value()) << state.error().code();
  // Releases 1 and 2 were both made from the same saved pack, so the fetched newest one must equal
  // it.
  EXPECT_EQ(state->newest_pack, published);
  // The trailing slash leaves out the request for the list itself, whose path ends at "retail",
  // and counts just the fetches of single releases.
  ASSERT_EQ(requests_to("/v1/admin/releases/retail/").size(), 1u);
  EXPECT_EQ(logged_text(requests_to("/v1/admin/releases/retail/")[0], "path"), "/v1/admin/releases/retail/2");
  auto again = creator_release_state(core(), *flavor_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(requests_to("/v1/admin/releases/retail/").size(), 1u) << "a cached release is not asked for again";

  file = read_releases_file(releases_file());
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->newest.has_value());
  EXPECT_EQ(file->newest->number, 2);
  auto local = local_release_state(core(), *flavor_);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->newest_pack, published);
  EXPECT_TRUE(build_creator_local_reply(core(), creator_game()).publish.has_value());

  // A newest statement that no longer verifies gives no local state at all.
  SignedRelease broken = file->newest->release;
  // Swaps one character in the middle of the signature for a different letter: 'A' becomes 'B',
  // anything else becomes 'A'. The text therefore changes whatever it held, while its length stays
  // the same.
  broken.signature[broken.signature.size() / 2] = broken.signature[broken.signature.size() / 2] == 'A' ? 'B' : 'A';
  // The list and the newest number 2 are written back as they were, so the altered signature is
  // the sole reason for the local state to fail.
  ASSERT_TRUE(write_releases_file(core().releases_file_locks, releases_file(), file->list, 2, &broken).has_value());
  EXPECT_FALSE(local_release_state(core(), *flavor_).has_value());
  const CreatorReply reply = build_creator_local_reply(core(), creator_game());
  EXPECT_FALSE(reply.publish.has_value());
  // The capture is still listed without a usable release state; it just has no content.
  ASSERT_EQ(reply.captures.size(), 1u);
  EXPECT_FALSE(reply.captures[0].content.has_value());
}

TEST_F(CreatorPublish, TheReleaseCacheKeepsToItsGame) {
  save();
  ASSERT_TRUE(publish(1).has_value());
  core().release_packs.set({});
  // The game changed while the release was on its way: nothing lands in the cache that
  // now belongs to another game.
  core().selected_game.set(&forever_flavor());
  // The fetch names retail while the selected game is already forever. The caller still gets its
  // pack, but both caches must stay empty.
  auto pack = fetch_release_pack(core(), retail_flavor(), 1);
  ASSERT_TRUE(pack.has_value()) << pack.error().code();
  EXPECT_TRUE(pack->has_value());
  EXPECT_TRUE(core().release_packs.copy().empty());
  EXPECT_TRUE(core().signed_releases.copy().empty());
}

}  // namespace
}  // namespace brenmar
