// The four settings commands through the dispatcher: the two switches, the open
// sections, and their answers without an app-data folder or when the save fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_fixture.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using testing::CommandFixture;

TEST(SettingsCommandsTest, TheSwitchesStoreTheirFlagAndFalseLeavesTheFile) {
  struct Case {
    const char* command;
    // The accessor that reads the flag back, so that both switches go through the same steps.
    bool (*read)(const SettingsStore&);
  };
  for (const Case c : {Case{"auto_update_set", settings_auto_update}, Case{"beta_set", settings_beta}}) {
    CommandFixture f;
    EXPECT_EQ(f.reply(c.command, R"({"on":true})"), "null") << c.command;
    EXPECT_TRUE(c.read(*f.core().settings)) << c.command;
    EXPECT_EQ(f.reply(c.command, R"({"on":false})"), "null") << c.command;
    EXPECT_FALSE(c.read(*f.core().settings)) << c.command;
    // Off is stored by dropping the key, not by writing false. The command is compared through
    // std::string because == on two char pointers would compare addresses.
    EXPECT_EQ(f.settings_text().find(c.command == std::string("beta_set") ? "\"beta\"" : "\"autoUpdate\""),
              std::string::npos)
        << f.settings_text();
  }
}

TEST(SettingsCommandsTest, AnArgumentOfTheWrongTypeIsRefusedAndStoresNothing) {
  // Text, nothing and a number: none of them is converted to a flag, not even 1. Each gets a new
  // fixture, since the check is that no settings file ever comes into being.
  for (const char* args : {R"({"on":"true"})", R"({})", R"({"on":1})"}) {
    CommandFixture f;
    const CommandOutcome outcome = f.call("beta_set", args);
    EXPECT_EQ(outcome.kind(), CommandOutcome::Kind::Refusal) << args;
    EXPECT_FALSE(std::filesystem::exists(f.app_data_folder() / "settings.json")) << args;
  }
  CommandFixture f;
  // Each of these two calls has one bad argument beside a good one, so both arguments must be
  // checked before anything is stored.
  EXPECT_EQ(f.call("section_remember", R"({"section":null,"open":true})").kind(), CommandOutcome::Kind::Refusal);
  EXPECT_EQ(f.call("section_remember", R"({"section":"earlierReleases","open":1})").kind(),
            CommandOutcome::Kind::Refusal);
  EXPECT_EQ(f.reply("sections_open"), "{}");
}

TEST(SettingsCommandsTest, SectionsAreRememberedOpenOrClosedAndOnlyTheKnownOne) {
  CommandFixture f;
  EXPECT_EQ(f.reply("sections_open"), "{}");
  EXPECT_EQ(f.reply("section_remember", R"({"section":"earlierReleases","open":true})"), "null");
  EXPECT_EQ(f.reply("sections_open"), R"({"earlierReleases":true})");
  EXPECT_EQ(f.reply("section_remember", R"({"section":"earlierReleases","open":false})"), "null");
  // A closed section stays in the answer as false, unlike the switches, whose key goes away. An
  // empty object therefore means that nothing was ever remembered.
  EXPECT_EQ(f.reply("sections_open"), R"({"earlierReleases":false})");

  // Only the exact name is accepted, so case and a trailing space count. These are well-formed
  // strings, so they get an error with a code and not the Refusal that a wrong type gets.
  for (const char* other : {"EarlierReleases", "earlierReleases ", "", "capture"}) {
    const std::string before = f.settings_text();
    const CommandOutcome outcome =
        f.call("section_remember", std::string(R"({"section":")") + other + R"(","open":true})");
    // Fatal on purpose: the next lines dereference the error, which is null when the call
    // succeeded.
    ASSERT_NE(outcome.error(), nullptr) << other;
    EXPECT_EQ(outcome.error()->code(), "invalid_request") << other;
    EXPECT_EQ(outcome.error()->message(), "That request isn't one this app makes.");
    EXPECT_EQ(f.settings_text(), before) << other;
  }
}

// The commands that store have nowhere to write and must say so, while reading can still answer
// truthfully that no section is remembered.
TEST(SettingsCommandsTest, WithoutAnAppDataFolderTheStoresAnswerInternalAndTheReadAnEmptyObject) {
  CommandFixture f(/*with_app_data=*/false);
  for (const auto& [command, args] :
       {std::pair{"auto_update_set", R"({"on":true})"}, std::pair{"beta_set", R"({"on":true})"},
        std::pair{"section_remember", R"({"section":"earlierReleases","open":true})"}}) {
    const CommandOutcome outcome = f.call(command, args);
    ASSERT_NE(outcome.error(), nullptr) << command;
    EXPECT_EQ(outcome.error()->code(), "internal") << command;
    EXPECT_EQ(outcome.error()->message(), "Something went wrong inside the app. Try again.");
  }
  EXPECT_EQ(f.reply("sections_open"), "{}");
}

TEST(SettingsCommandsTest, AFailedSaveIsInternalForTheSwitchesAndInvalidRequestForASection) {
  CommandFixture f;
  // A folder where the file should be: every save fails.
  std::filesystem::create_directory(f.app_data_folder() / "settings.json");
  // The same failed save gets different codes: "internal" from the switches here,
  // "invalid_request" from the section below.
  EXPECT_EQ(f.error_code("auto_update_set", R"({"on":true})"), "internal");
  EXPECT_EQ(f.error_code("beta_set", R"({"on":true})"), "internal");
  EXPECT_EQ(f.error_code("section_remember", R"({"section":"earlierReleases","open":true})"), "invalid_request");
  // A value whose save failed must not show up in a later read.
  EXPECT_EQ(f.reply("sections_open"), "{}");
}

}  // namespace
}  // namespace brenmar
