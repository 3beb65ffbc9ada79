/*
 * Runs single update passes against a scripted updater, a fixed clock and a probe for the install
 * folder, then reads back what each pass left in the update state. A fixture test sets the script,
 * the `writable` flag and perhaps a waiting release, calls `check_app_update`, and looks at the
 * state through `read_app_update_state` or `installer_link`. The state and counters last for a
 * whole test, so a test that loops over cases carries them from one case to the next unless it
 * resets them. The plain tests at the end cover the origin rule for links and the install of a
 * waiting release without a fixture.
 */
#include "updates/update_pass.h"

#include <gtest/gtest.h>

#include "fake_updater.h"

namespace brenmar {
namespace {

using testing::UpdaterCounts;
using testing::UpdaterScript;

// A check that finds `version`. With a failure kind the offer still stands and the download is
// what fails, so such rows expect one probe and one download attempt.
UpdaterScript offers(std::string version, std::optional<UpdateFailureKind> download_failure = std::nullopt) {
  UpdaterScript script;
  script.offered = std::move(version);
  script.download_failure = download_failure;
  return script;
}

// Leaves `offered` empty, so the pass has nothing to probe or download for: these rows expect 0
// and 0.
UpdaterScript check_fails(UpdateFailureKind kind) {
  UpdaterScript script;
  script.check_failure = kind;
  return script;
}

// Fails one step earlier than `check_fails`, when the client is built. The pass is expected to
// report both in the same way.
UpdaterScript build_fails(UpdateFailureKind kind) {
  UpdaterScript script;
  script.build_failure = kind;
  return script;
}

// Time stands still, so a stored time can be compared exactly. `now` is public so that a test can
// move it, even below zero.
class FixedClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return now; }
  // Ends in 123 milliseconds, so a time cut to whole seconds would not compare equal.
  std::int64_t now = 1'750'000'000'123;
};

constexpr auto kNetwork = UpdateFailureKind::Network;
constexpr auto kBadSignature = UpdateFailureKind::SignatureMismatch;

class UpdatePass : public ::testing::Test {
 protected:
  // The probe captures `this` and the clock is passed by address, so the result must not outlive
  // the fixture. The probe reads `writable` when it is called, not when the services are built.
  // Call this again after changing the script, so that the next pass works from the current one.
  UpdatePassServices services() {
    return {testing::fake_builder(script, counts),
            [this] {
              ++counts.probes;
              return writable;
            },
            &clock, "https://api.example/v1/app/linux/latest.json"};
  }
  // Puts a release straight into the state, as if an earlier pass had fetched it, without moving a
  // counter.
  void wait_with(const std::string& version) {
    state.pending_update.value = PendingUpdate{{version, "https://api.example/f", "s", "{}"}, {1, 2, 3}};
  }

  UpdateState state;
  UpdaterScript script;
  UpdaterCounts counts;
  FixedClock clock;
  bool writable = true;
};

// The outcome matrix: what waited at the start, what the updater and the folder do,
// and what the pass leaves.
TEST_F(UpdatePass, OutcomeMatrix) {
  // The first three members after the name are the input, the rest the expectation. The two counts
  // show that a step was skipped, which the final state alone could not tell.
  struct Row {
    const char* name;
    std::optional<std::string> waiting;
    UpdaterScript script;
    bool writable;
    const char* word;
    std::optional<std::string> waiting_after;
    std::optional<std::string> protected_after;
    int probes;
    int downloads;
  };
  // A waiting release hides a failure: a bad signature gives "not_trusted" on its own, but "ready"
  // when 1.5.0 waits. A protected folder is the exception, reported even though 1.5.0 stays
  // waiting. An offer of the version that already waits ends before the probe, so that row expects
  // 0 probes and "ready" although its folder is not writable.
  const Row rows[] = {
      {"nothing offered", {}, {}, true, "up_to_date", {}, {}, 0, 0},
      {"nothing offered, one waits", "1.5.0", {}, true, "ready", "1.5.0", {}, 0, 0},
      {"newer, writable, verified", {}, offers("2.0.0"), true, "ready", "2.0.0", {}, 1, 1},
      {"newer replaces the waiting one", "1.5.0", offers("2.0.0"), true, "ready", "2.0.0", {}, 1, 1},
      {"the waiting version again", "1.5.0", offers("1.5.0"), false, "ready", "1.5.0", {}, 0, 0},
      {"newer, folder protected", {}, offers("2.0.0"), false, "protected", {}, "2.0.0", 1, 0},
      {"protected, the waiting one stays", "1.5.0", offers("2.0.0"), false, "protected", "1.5.0", "2.0.0", 1, 0},
      {"bad signature", {}, offers("2.0.0", kBadSignature), true, "not_trusted", {}, {}, 1, 1},
      {"signed for another version",
       {},
       offers("2.0.0", UpdateFailureKind::SignedVersionMismatch),
       true,
       "not_trusted",
       {},
       {},
       1,
       1},
      {"bad signature, one waits", "1.5.0", offers("2.0.0", kBadSignature), true, "ready", "1.5.0", {}, 1, 1},
      {"download fails", {}, offers("2.0.0", kNetwork), true, "unreachable", {}, {}, 1, 1},
      {"download over the cap", {}, offers("2.0.0", UpdateFailureKind::TooLarge), true, "unreachable", {}, {}, 1, 1},
      {"download fails, one waits", "1.5.0", offers("2.0.0", kNetwork), true, "ready", "1.5.0", {}, 1, 1},
      {"check fails", {}, check_fails(kNetwork), true, "unreachable", {}, {}, 0, 0},
      {"check fails, one waits", "1.5.0", check_fails(kNetwork), true, "ready", "1.5.0", {}, 0, 0},
      {"bad release document",
       {},
       check_fails(UpdateFailureKind::InvalidReleaseDocument),
       true,
       "unreachable",
       {},
       {},
       0,
       0},
      {"client cannot be built", {}, build_fails(UpdateFailureKind::NoEndpoint), true, "unreachable", {}, {}, 0, 0},
      {"client cannot be built, one waits",
       "1.5.0",
       build_fails(UpdateFailureKind::InsecureEndpoint),
       true,
       "ready",
       "1.5.0",
       {},
       0,
       0},
      {"configured key not base64",
       {},
       offers("2.0.0", UpdateFailureKind::InvalidBase64),
       true,
       "not_trusted",
       {},
       {},
       1,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without these resets a row would start with the 2.0.0 left by the row before it. The last
    // outcome is not reset, so each pass has to write its own.
    state.pending_update.value.reset();
    state.protected_release.value.reset();
    if (row.waiting) wait_with(*row.waiting);
    script = row.script;
    writable = row.writable;
    counts.probes = 0;
    counts.downloads = 0;

    check_app_update(state, services());

    const AppUpdateState seen = read_app_update_state(state);
    // Must come before the dereference below, which is undefined on an empty optional. A failure
    // here ends the whole test, not just this row.
    ASSERT_TRUE(seen.last.has_value());
    EXPECT_EQ(*seen.last, row.word);
    EXPECT_EQ(seen.ready, row.waiting_after);
    EXPECT_EQ(seen.protected_version, row.protected_after);
    // Expected in every row, so a pass whose check or build failed is stamped with the time as
    // well.
    EXPECT_EQ(seen.checked_at, clock.now);
    EXPECT_FALSE(seen.updating);
    EXPECT_EQ(counts.probes, row.probes);
    EXPECT_EQ(counts.downloads, row.downloads);
  }
}

// The fake hands out the version text as the installer's bytes, so reading "2.0.0" back shows that
// the bytes came from this download and were stored beside its record.
TEST_F(UpdatePass, DownloadedBytesWaitWithTheirRecord) {
  script.offered = "2.0.0";
  check_app_update(state, services());
  ASSERT_TRUE(state.pending_update.value.has_value());
  const PendingUpdate& pending = *state.pending_update.value;
  EXPECT_EQ(pending.release_record.download_url, script.download_url);
  EXPECT_EQ(std::string(pending.installer_bytes.begin(), pending.installer_bytes.end()), "2.0.0");
}

// The first pass meets a protected folder and records 2.0.0. The second finds nothing offered: it
// changes the outcome to "up_to_date" but must leave the protected version alone.
TEST_F(UpdatePass, ProtectedReleaseOutlivesLaterPasses) {
  script.offered = "2.0.0";
  writable = false;
  check_app_update(state, services());
  script.offered.reset();
  check_app_update(state, services());
  const AppUpdateState seen = read_app_update_state(state);
  EXPECT_EQ(seen.last, "up_to_date");
  EXPECT_EQ(seen.protected_version, "2.0.0");
}

TEST_F(UpdatePass, InstallerLinkOnlyOnTheEndpointOrigin) {
  struct Case {
    const char* url;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"https://api.example/v1/app/linux/files/brenmar-ui", "https://api.example/v1/app/linux/files/brenmar-ui"},
      {"https://downloads.example/brenmar-ui", std::nullopt},
      {"https://api.example:8443/brenmar-ui", std::nullopt},
      {"https://api.example.evil/brenmar-ui", std::nullopt},
  };
  // The link belongs to the protected release, so the folder must refuse writes. State is kept
  // between cases and the version stays 2.0.0, so a pass must replace the earlier link even when
  // the version is the same.
  writable = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    script.offered = "2.0.0";
    script.download_url = c.url;
    check_app_update(state, services());
    EXPECT_EQ(installer_link(state), c.link);
  }
}

TEST_F(UpdatePass, NoEndpointKeepsNoLink) {
  script.offered = "2.0.0";
  writable = false;
  // Without an endpoint there is no origin to compare with. The release is still recorded as
  // protected, and just its link is dropped.
  UpdatePassServices without = services();
  without.first_endpoint.reset();
  check_app_update(state, without);
  ASSERT_TRUE(state.protected_release.value.has_value());
  EXPECT_EQ(state.protected_release.value->installer_url, "");
  EXPECT_EQ(installer_link(state), std::nullopt);
}

// A clock at -5000 ms is stored as 0, so the stored time does not go negative.
TEST_F(UpdatePass, ClockBefore1970StoresZero) {
  clock.now = -5'000;
  check_app_update(state, services());
  EXPECT_EQ(state.update_checked_at.value, 0);
}

TEST(EndpointOrigin, Rule) {
  struct Case {
    const char* url;
    const char* endpoint;
    bool on_origin;
  };
  // Nothing is normalized before comparing: a capital H or an explicit :443 is enough to differ.
  // Equal origins are still refused unless they begin with "http", as the ftp and "htt" rows show.
  const Case cases[] = {
      {"https://h.example/file", "https://h.example/v1/app/linux/latest.json", true},
      {"https://h.example/", "https://h.example/v1/latest.json", true},
      {"https://h.example", "https://h.example/v1/latest.json", false},  // no "/" after the origin
      {"https://H.example/file", "https://h.example/v1/latest.json", false},
      {"https://h.example:443/file", "https://h.example/v1/latest.json", false},
      {"http://h.example/file", "https://h.example/v1/latest.json", false},
      {"https://h.example/file", "https://h.example", true},  // no path: the whole endpoint
      {"ftp://h.example/file", "ftp://h.example/latest.json", false},
      {"https://h.example/file", "", false},
      {"htt/x", "htt", false},
      {"http/a", "http", true},  // a four-byte origin beginning with "http"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " on " + c.endpoint);
    EXPECT_EQ(url_on_endpoint_origin(c.url, c.endpoint), c.on_origin);
  }
}

TEST(InstallPending, TakesTheReleaseOutWhateverTheInstallGives) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "install fails" : "install succeeds");
    UpdateState state;
    UpdaterScript script;
    if (fails) script.install_failure = UpdateFailureKind::FileSystem;
    UpdaterCounts counts;
    state.pending_update.value = PendingUpdate{{"2.0.0", "https://api.example/f", "s", "{}"}, {1}};
    // Set beforehand to show that installing does not rewrite the outcome: it still reads "ready"
    // after a failed install.
    state.last_update_outcome.value = UpdateOutcome::Ready;
    EXPECT_EQ(install_pending_update_locked(state, testing::fake_builder(script, counts)), !fails);
    // Holds in both runs, so the failing run did reach the installer, and the release is gone
    // afterwards all the same. A retry needs a new pass to fetch it again.
    EXPECT_EQ(counts.installed_version, "2.0.0");
    const AppUpdateState seen = read_app_update_state(state);
    EXPECT_EQ(seen.ready, std::nullopt);
    EXPECT_EQ(seen.last, "ready");
  }
}

// False is also what a failed install returns, so the install count is what shows that none was
// tried.
TEST(InstallPending, NothingWaitingInstallsNothing) {
  UpdateState state;
  UpdaterScript script;
  UpdaterCounts counts;
  EXPECT_FALSE(install_pending_update_locked(state, testing::fake_builder(script, counts)));
  EXPECT_EQ(counts.installs, 0);
}

}  // namespace
}  // namespace brenmar
