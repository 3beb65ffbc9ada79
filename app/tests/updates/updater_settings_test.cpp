#include <gtest/gtest.h>

#include "config/updater_settings.h"
#include "updates/app_updater.h"

namespace brenmar {
namespace {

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

TEST(UpdaterSettingsRead, NoEntryIsNoUpdater) {
  PluginSettings settings;
  settings.emplace("Updater", JsonValue(JsonObject{}));  // names compare byte for byte
  EXPECT_FALSE(read_updater_settings(settings).has_value());
}

}  // namespace
}  // namespace brenmar
