// app_info and open_link over a real Core: the trust line from the trust keys, the
// hosts from the service environment, and the link targets through the opener's own
// checks in front of a recording handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_constants.h"
#include "dispatch.h"
#include "json/json_writer.h"
#include "platform/opener.h"
#include "state/test_core.h"

namespace brenmar {
namespace {

using testing::Dispatch;
using testing::error_envelope;

// Only the status matters to these tests, so all keys share one id and leave the second member
// empty.
TrustKey key(KeyStatus status) {
  return TrustKey{"k", {}, status};
}

struct InfoCase {
  const char* what;
  std::vector<KeyStatus> release;
  std::vector<KeyStatus> attestation;
  bool available;
  std::string message;
};

// Which statuses count differs by list. Release keys count when active or retired, attestation
// keys when active or upcoming. In the last row the revoked release key and the retired
// attestation key drop out, leaving 2 and 2. If either list has no usable key, verification is
// unavailable.
TEST(AppInfo, TheTrustLineCountsTheUsableKeys) {
  const std::string none = "No trusted keys for this environment \u2014 verification unavailable";
  const InfoCase cases[] = {
      {"no keys at all", {}, {}, false, none},
      {"a release key without a usable attestation key",
       {KeyStatus::Active},
       {KeyStatus::Retired, KeyStatus::Revoked},
       false,
       none},
      {"only revoked release keys", {KeyStatus::Revoked}, {KeyStatus::Active}, false, none},
      {"retired release keys still count, upcoming attestation keys too",
       {KeyStatus::Active, KeyStatus::Retired, KeyStatus::Revoked},
       {KeyStatus::Upcoming, KeyStatus::Active, KeyStatus::Retired},
       true,
       "Trusted keys: 2 release, 2 attestation"},
  };
  for (const InfoCase& c : cases) {
    // Each case gets its own harness and Core, so keys added for one row cannot raise the counts
    // of the next.
    testing::CoreHarness h;
    CoreParts parts = testing::fake_core_parts(h);
    for (KeyStatus s : c.release) parts.session.trust_keys.release_keys.push_back(key(s));
    for (KeyStatus s : c.attestation) parts.session.trust_keys.attestation_keys.push_back(key(s));
    Dispatch call(build_core(std::move(parts)));
    std::string message;
    // The expected message is quoted by the JSON writer, so the dash in it needs no second
    // spelling here.
    json_append_string(message, c.message);
    // The whole envelope is compared as text, so the order of members is part of what is checked.
    EXPECT_EQ(call("app_info"),
              std::string(R"({"ok":{"name":"Brenmar UI","version":"0.1.0",)") +
                  R"("environment":"production","environmentLabel":null,"verification":{"available":)" +
                  (c.available ? "true" : "false") + R"(,"message":)" + message +
                  R"(},"identityHost":"id.example","catalogHost":"api.example"}})")
        << c.what;
  }
}

TEST(AppInfo, HostsLoseOnlyTheirSchemePart) {
  struct HostCase {
    std::string identity;
    std::optional<std::string> api;
    std::string identity_host;
    std::string catalog_host;
  };
  const HostCase cases[] = {
      {"https://id.example/base", "https://api.example:8443", R"("id.example/base")", R"("api.example:8443")"},
      {"id.example", std::nullopt, R"("id.example")", "null"},
      {"x://y://z", "://", R"("y://z")", R"("")"},
  };
  for (const HostCase& c : cases) {
    testing::CoreHarness h;
    CoreParts parts = testing::fake_core_parts(h);
    parts.session.environment.identity_base = c.identity;
    parts.session.environment.api_base = c.api;
    Dispatch call(build_core(std::move(parts)));
    const std::string reply = call("app_info");
    // The closing brace in the searched text makes catalogHost the last member of its object.
    EXPECT_NE(reply.find(R"("identityHost":)" + c.identity_host + R"(,"catalogHost":)" + c.catalog_host + "}"),
              std::string::npos)
        << reply;
  }
}

// A Core whose opener is the product's checks in front of a recording handler.
struct LinkFixture {
  // Shared with the opener inside the Core, so a test can still read what was recorded after the
  // opener has been moved away.
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  testing::CoreHarness h;
  CoreHandle core;

  // The identity base and the opener are set on the parts before build_core consumes them, so a
  // test picks its base through this argument.
  explicit LinkFixture(std::string identity_base = "https://id.example") {
    CoreParts parts = testing::fake_core_parts(h);
    parts.session.environment.identity_base = std::move(identity_base);
    parts.platform.opener = std::make_unique<CheckedOpener>(handler);
    core = build_core(std::move(parts));
  }
  void protect(std::string installer_url) {
    // The recorded release is written under its own mutex, which is held until the end of the
    // function.
    std::lock_guard held(core->updates.protected_release.mutex);
    core->updates.protected_release.value = ProtectedRelease{"9.0.0", std::move(installer_url)};
  }
};

// Two refusals are told apart. A target that is unknown, or an installer with no address to open,
// is an invalid request; an address that exists but is turned down by the opener is
// "link_unavailable". A missing key is rejected before either.
TEST(OpenLink, OpensEachTargetAndNothingElse) {
  const std::string invalid = error_envelope(CommandError::invalid_request());
  const std::string unavailable = error_envelope(error_message_for_code("link_unavailable"));
  struct LinkCase {
    const char* what;
    std::string args;
    // No value means no protected release is recorded, while an empty text records one that has no
    // address. Both rows expect the same refusal.
    std::optional<std::string> installer;  // the recorded protected release's address
    std::string identity_base;
    std::string envelope;
    std::vector<std::string> opened;
  };
  const std::string site(build::kMakerSite);
  const LinkCase cases[] = {
      {"the maker's site", R"({"target":"free_site"})", std::nullopt, "https://id.example", R"({"ok":null})", {site}},
      {"the connected apps page",
       R"({"target":"connected_apps"})",
       std::nullopt,
       "https://id.example/base",
       R"({"ok":null})",
       {"https://id.example/base/profile/"}},
      {"the installer of the protected release",
       R"({"target":"installer"})",
       "https://dl.example/setup.exe",
       "https://id.example",
       R"({"ok":null})",
       {"https://dl.example/setup.exe"}},
      {"no protected release", R"({"target":"installer"})", std::nullopt, "https://id.example", invalid, {}},
      {"a protected release without an address", R"({"target":"installer"})", "", "https://id.example", invalid, {}},
      {"letter case counts", R"({"target":"Free_site"})", std::nullopt, "https://id.example", invalid, {}},
      {"a hyphen for the underscore", R"({"target":"free-site"})", std::nullopt, "https://id.example", invalid, {}},
      {"an empty target", R"({"target":""})", std::nullopt, "https://id.example", invalid, {}},
      {"an address the opener refuses",
       R"({"target":"connected_apps"})",
       std::nullopt,
       "http://id.example",
       unavailable,
       {}},
      {"an installer address the opener refuses",
       R"({"target":"installer"})",
       "https://dl.example/a b.exe",
       "https://id.example",
       unavailable,
       {}},
      {"no target",
       R"({"link":"free_site"})",
       std::nullopt,
       "https://id.example",
       R"({"reject":"invalid args `target` for command `open_link`: command open_link missing required key target"})",
       {}},
  };
  for (const LinkCase& c : cases) {
    LinkFixture f(c.identity_base);
    if (c.installer) f.protect(*c.installer);
    Dispatch call(f.core);
    EXPECT_EQ(call("open_link", c.args), c.envelope) << c.what;
    // Also checked for the refused rows, where the empty list shows that nothing reached the
    // handler.
    EXPECT_EQ(f.handler->targets(), c.opened) << c.what;
  }
}

TEST(OpenLink, ABrowserThatDoesNotOpenIsLinkUnavailable) {
  LinkFixture f;
  // The address passes the opener's checks here and the handler itself reports failure. It is
  // still recorded, which tells this case apart from a refused address with the same reply.
  f.handler->succeeds = false;
  Dispatch call(f.core);
  EXPECT_EQ(call("open_link", R"({"target":"free_site"})"), error_envelope(error_message_for_code("link_unavailable")));
  EXPECT_EQ(f.handler->targets(), std::vector<std::string>{std::string(build::kMakerSite)});
}

}  // namespace
}  // namespace brenmar
