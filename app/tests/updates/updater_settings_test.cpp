/*
 * Checks how the "updater" plugin entry becomes updater settings, and how these become the
 * services of an update pass. Entries are built by `updater_settings` or by hand as JSON and go
 * through `read_updater_settings`; one test hands the result on to `make_update_services` with a
 * stub transport and clock. A malformed entry still gives settings, with fallbacks for its bad
 * members, while a missing entry gives none.
 */
#include <gtest/gtest.h>

#include "config/updater_settings.h"
#include "files/file_ops.h"
#include "updates/app_updater.h"
#include "updates/update_services.h"

namespace brenmar {
namespace {

// Writes an entry and reads it back. The signed version is expected to be required although the
// test does not ask for it.
TEST(UpdaterSettingsRead, FromThePluginEntry) {
  PluginSettings settings;
  settings.emplace("updater", updater_settings("https://api.example/v1/app/linux/latest.json", "KEY"));
  const auto read = read_updater_settings(settings);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->endpoints, std::vector<std::string>{"https://api.example/v1/app/linux/latest.json"});
  EXPECT_EQ(read->public_key, "KEY");
  EXPECT_TRUE(read->require_signed_version);
}

TEST(UpdaterSettingsRead, MalformedMembersLeaveNothingToTrust) {
  struct Case {
    const char* name;
    JsonValue entry;
    std::vector<std::string> endpoints;
    std::string key;
    bool require;
  };
  const Case cases[] = {
      {"not an object", JsonValue("updater"), {}, "", true},
      {"endpoints not an array", JsonValue(JsonObject{{"endpoints", JsonValue("https://a/x")}}), {}, "", true},
      {"an endpoint that is no text",
       JsonValue(JsonObject{{"endpoints", JsonValue(JsonArray{JsonValue(1), JsonValue("https://b/x")})}}),
       {"https://b/x"},
       "",
       true},
      {"the string \"false\" keeps the check",
       JsonValue(JsonObject{{"pubkey", JsonValue(7)}, {"requireSignedVersion", JsonValue("false")}}),
       {},
       "",
       true},
      {"false turns it off", JsonValue(JsonObject{{"requireSignedVersion", JsonValue(false)}}), {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSettings settings;
    settings.emplace("updater", c.entry);
    const auto read = read_updater_settings(settings);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->endpoints, c.endpoints);
    EXPECT_EQ(read->public_key, c.key);
    EXPECT_EQ(read->require_signed_version, c.require);
  }
}

// Nothing is sent: the services are only built.
class UnusedTransport final : public ServiceTransport {
 public:
  // Each call answers with a refusal, so code that did send something would get a failure and
  // never reach a network.
  TransportResult send(const ServiceRequest&) const override { return std::unexpected(TransportFailure::Refused); }
  TransportResult download(const ServiceRequest&, DownloadSink&) const override {
    return std::unexpected(TransportFailure::Refused);
  }
  TransportResult upload(const ServiceRequest&, std::span<const std::uint8_t>) const override {
    return std::unexpected(TransportFailure::Refused);
  }
};

// Building the services takes a clock, but the endpoint checked here does not depend on the time.
class ZeroClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 0; }
};

// An installer link is kept only on the origin of the configured first endpoint; when
// that is no string there is no origin, even if a later endpoint is one.
TEST(UpdaterSettingsRead, TheInstallerLinkOriginIsTheFirstEndpointOnlyWhenItIsText) {
  struct Case {
    const char* name;
    JsonArray endpoints;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"text first", {JsonValue("https://a/x.json"), JsonValue("https://b/y.json")}, "https://a/x.json"},
      {"no text first", {JsonValue(1), JsonValue("https://b/y.json")}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  // Declared outside the loop so that they outlive every services object built from them.
  const UnusedTransport transport;
  const ZeroClock clock;
  SystemFileOps ops;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSettings plugins;
    plugins.emplace("updater", JsonValue(JsonObject{{"endpoints", JsonValue(c.endpoints)}}));
    const auto read = read_updater_settings(plugins);
    ASSERT_TRUE(read.has_value());
    const UpdatePassServices services =
        make_update_services(transport, clock, "1.0.0", *read, {"/opt/brenmar/brenmar-ui", {"brenmar-ui"}, {}}, ops);
    // The expected value is the full text of the first endpoint; cutting it down to an origin
    // happens later, when a link is compared.
    EXPECT_EQ(services.first_endpoint, c.origin);
  }
}

// The capital U makes this a different key. The result is no settings at all, unlike a malformed
// "updater" entry, which gives fallback values.
TEST(UpdaterSettingsRead, NoEntryIsNoUpdater) {
  PluginSettings settings;
  settings.emplace("Updater", JsonValue(JsonObject{}));  // names compare byte for byte
  EXPECT_FALSE(read_updater_settings(settings).has_value());
}

}  // namespace
}  // namespace brenmar
