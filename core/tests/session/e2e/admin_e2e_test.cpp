// The creator's publishing requests against the local test service, and the local
// releases file written from their answers.
#include <gtest/gtest.h>

#include <string>

#include "../sample_pack.h"
#include "json/json_writer.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "session/admin_requests.h"
#include "session/releases_file.h"
#include "session_e2e_kit.h"
#include "testing/expected_error.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

using testing::E2eStore;
using testing::kPackText;
using testing::logged_text;
using testing::shared_service;
using testing::signed_in_store;

class AdminTest : public ::testing::Test {
 protected:
  // Published releases are not touched by name here; only the control and the request log are
  // cleared for each test.
  void SetUp() override {
    shared_service().clear_control();
    shared_service().clear_requests();
  }
};

// The steps build on each other: the release published first is the one listed, fetched, verified,
// put on stable and written to the local file. The request list at the end fixes their order, so a
// call added in between has to be added there as well.
TEST_F(AdminTest, APackIsPublishedListedVerifiedAndMadeStable) {
  E2eStore e = signed_in_store("admin");
  auto pack = read_pack_document(kPackText);
  ASSERT_TRUE(pack);

  auto published = publish_pack(*e.store, "retail", *pack, 1);
  ASSERT_TRUE(published) << published.error().code();
  EXPECT_EQ(*published, 1);
  // Publishing under a number in use is refused even when the pack is the same.
  auto taken = publish_pack(*e.store, "retail", *pack, 1);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code(), "number_taken");

  auto answer = fetch_admin_releases(*e.store, "retail");
  ASSERT_TRUE(answer) << answer.error().code();
  // The raw answer is kept beside the parsed list because the local file is written from the
  // answer.
  auto list = release_list_from_answer(*answer);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].number, 1);
  EXPECT_EQ((*list)[0].channels, std::vector<Channel>{Channel::Beta});
  EXPECT_TRUE((*list)[0].published_at.has_value());
  EXPECT_FALSE((*list)[0].been_on_stable);

  auto release = fetch_admin_release(*e.store, "retail", 1);
  ASSERT_TRUE(release) << release.error().code();
  auto verified = verify_release_signature(*e.store, *release);
  ASSERT_TRUE(verified) << verified.error().code();
  ASSERT_TRUE(verified->has_value());
  // The first star opens the result and the second the optional pack inside it. Equal canonical
  // text shows that the pack came through publishing and signing unchanged.
  EXPECT_EQ(pack_canonical_text(**verified), kPackText);
  SignedRelease changed = *release;
  // A trailing space would not alter the meaning of JSON, but it must still fail, because the
  // signature covers the exact text of the manifest.
  changed.manifest += " ";
  EXPECT_EQ(testing::error_of(verify_release_signature(*e.store, changed)).code(), "verification_failed");
  EXPECT_EQ(testing::error_of(fetch_admin_release(*e.store, "retail", 2)).code(), "catalog_unreachable");

  ASSERT_TRUE(publish_to_channel(*e.store, "retail", 1));
  // Release 9 was never published, so it cannot be on beta, which a release must reach before
  // stable. The service decides this: the refused PUT is in the log below.
  EXPECT_EQ(testing::error_of(publish_to_channel(*e.store, "retail", 9)).code(), "not_on_beta_yet");
  auto after = release_list_from_answer(*fetch_admin_releases(*e.store, "retail"));
  ASSERT_TRUE(after);
  // Going to stable adds a channel and does not take the release off beta.
  EXPECT_EQ((*after)[0].channels, (std::vector<Channel>{Channel::Beta, Channel::Stable}));
  EXPECT_TRUE((*after)[0].been_on_stable);

  // The local copy of the list and the newest statement.
  testing::TempDir app_data;
  ReleasesFileLocks locks;
  const auto path = releases_file_path(app_data.path(), retail_flavor());
  ASSERT_TRUE(write_releases_file(locks, path, *answer, 1, &*release));
  auto local = read_releases_file(path);
  ASSERT_TRUE(local);
  // Both sides are written out as JSON text, so the whole list is compared and not just the
  // members the program reads.
  EXPECT_EQ(json_write(local->list), json_write(*answer));
  ASSERT_TRUE(local->newest);
  EXPECT_EQ(local->newest->release, *release);

  // The requests as the service saw them.
  std::vector<std::string> seen;
  for (const JsonValue& r : shared_service().requests()) {
    // The filter leaves out requests outside the admin paths, such as the account fetch made while
    // signing in.
    if (logged_text(r, "path").starts_with("/v1/admin/")) {
      seen.push_back(logged_text(r, "method") + " " + logged_text(r, "target"));
    }
  }
  // Refused requests are listed too, which gives two POSTs and two PUTs. The two signature checks
  // add no admin request.
  EXPECT_EQ(seen, (std::vector<std::string>{"POST /v1/admin/publish/retail/pack", "POST /v1/admin/publish/retail/pack",
                                            "GET /v1/admin/releases/retail", "GET /v1/admin/releases/retail/1",
                                            "GET /v1/admin/releases/retail/2", "PUT /v1/admin/channels/retail/stable",
                                            "PUT /v1/admin/channels/retail/stable", "GET /v1/admin/releases/retail"}));
}

// The same refusal has a different code for reading than for publishing. It must not end the
// sign-in either, which the last check makes sure of.
TEST_F(AdminTest, APlainAccountIsRefused) {
  E2eStore e = signed_in_store("user");
  auto pack = read_pack_document(kPackText);
  ASSERT_TRUE(pack);
  EXPECT_EQ(testing::error_of(fetch_admin_releases(*e.store, "forever")).code(), "catalog_unreachable");
  EXPECT_EQ(testing::error_of(publish_pack(*e.store, "forever", *pack, 1)).code(), "publish_failed");
  EXPECT_EQ(testing::error_of(publish_to_channel(*e.store, "forever", 1)).code(), "publish_failed");
  EXPECT_EQ(e.store->session_snapshot().state, SignInState::Confirmed);
}

}  // namespace
}  // namespace brenmar
