/*
 * Runs the settings getters and setters against a real settings.json in a temporary folder and
 * compares the file byte for byte. A setter takes the current record, applies its change and saves
 * compact text with sorted keys, so the expected strings show what is kept, dropped or reordered.
 * Tests place a start text with put(), call a setter on store_, then look at file() or a getter.
 * Refused input must leave the file as it was, and the threaded tests require that concurrent
 * changes are not lost. The helpers for add-on choices and updater keys are tested without a file.
 */
#include "settings/settings_accessors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "testing/temp_dir.h"

namespace brenmar {

// Readable failure output for the records compared below.
static void PrintTo(const AddonChoice& c, std::ostream* os) {
  *os << "(" << c.key << ", " << c.chosen << ")";
}
// The printers stand outside the unnamed namespace because GoogleTest finds PrintTo by
// argument-dependent lookup in the namespace of the record type. A missing kept_over prints as
// "-", which keeps it apart from a number.
static void PrintTo(const ProjectLink& l, std::ostream* os) {
  *os << "(" << l.addon_key << ", " << l.project << ", " << (l.kept_over ? std::to_string(*l.kept_over) : "-") << ")";
}
static void PrintTo(const AddonOverride& o, std::ostream* os) {
  *os << "(" << o.key << ", " << updater_key(o.updater) << ")";
}

namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// These short names return references to the shared flavor objects, not copies. That matters
// below, where the selected game is compared by address.
const GameFlavor& retail() {
  return retail_flavor();
}
const GameFlavor& forever() {
  return forever_flavor();
}
const GameFlavor& beta() {
  return forever_beta_flavor();
}

// Gives each test its own store on a folder that does not exist yet. put() bypasses the store and
// plants a text directly, so a test can start from content that no setter would write; file()
// returns the raw bytes for exact comparison.
class Accessors : public ::testing::Test {
 protected:
  Accessors() : store_(dir_ / "com.brenmar.ui") {}

  void put(std::string_view text) { write_file(store_.folder() / "settings.json", text); }
  std::string file() const { return read_file(store_.folder() / "settings.json"); }

  // Must stay declared before store_: members are initialised in declaration order, and the
  // store's path is built from this folder.
  TempDir dir_;
  SettingsStore store_;
};

// Optional values tell "not set" apart from a set value: nullopt for the lists and choices,
// nullptr for the selected game, while plain flags fall back to false.
TEST_F(Accessors, NoFileGivesTheDefaultsAnswersAndTheFirstSetterCreatesIt) {
  EXPECT_FALSE(settings_beta(store_));
  EXPECT_FALSE(settings_auto_update(store_));
  EXPECT_FALSE(settings_addon_updates_asked(store_));
  EXPECT_EQ(settings_on_close(store_), std::nullopt);
  EXPECT_EQ(settings_addon_updates(store_), std::nullopt);
  EXPECT_EQ(settings_selected_game(store_), nullptr);
  EXPECT_EQ(settings_game_folder(store_, retail()), std::nullopt);
  EXPECT_FALSE(settings_game_hidden(store_, retail()));
  EXPECT_EQ(settings_seen_games(store_), std::nullopt);
  EXPECT_EQ(settings_played_games(store_), std::nullopt);
  EXPECT_TRUE(settings_links_for(store_, "forever").empty());
  EXPECT_TRUE(settings_overrides_for(store_, "retail").empty());
  EXPECT_TRUE(settings_addon_choices(store_, "retail").empty());
  EXPECT_TRUE(settings_open_sections(store_).empty());
  EXPECT_EQ(settings_started_version(store_), std::nullopt);
  EXPECT_FALSE(fs::exists(store_.folder()));

  // Setting a flag to the value it already has still saves. A false flag is not written, so the
  // file comes into being as "{}".
  ASSERT_TRUE(settings_set_beta(store_, false));
  EXPECT_EQ(file(), "{}");
  ASSERT_TRUE(settings_set_beta(store_, true));
  EXPECT_EQ(file(), R"({"beta":true})");
  EXPECT_TRUE(settings_beta(store_));
}

// The text sets each key that the getters below read, with values that differ from the defaults,
// so a getter that ignored its key would fail here.
TEST_F(Accessors, GettersReadWhatTheFileHolds) {
  put(R"({"addonOverrides":{"retail":{"a":"wago","b":"brenmar"}},"addonUpdates":"curseforge",)"
      R"("addonUpdatesAsked":true,"addons":{"retail":{"x":false}},"autoUpdate":true,"beta":true,)"
      R"("game":"forever-beta","gameFolders":{"forever":"/f","retail":"/r"},"hiddenGames":["forever"],)"
      R"("links":{"forever":{"a":{"keptOver":3,"project":2}}},"onClose":"keep","open":{"earlierReleases":false},)"
      R"("playedGames":[],"seenGames":["retail"],"startedVersion":"2.0.1"})");
  EXPECT_TRUE(settings_beta(store_));
  EXPECT_TRUE(settings_auto_update(store_));
  EXPECT_TRUE(settings_addon_updates_asked(store_));
  EXPECT_EQ(settings_on_close(store_), OnClose::Keep);
  EXPECT_EQ(settings_addon_updates(store_), ManagerKind::CurseForge);
  // Compared by address: the getter returns the shared flavor object for the stored key.
  EXPECT_EQ(settings_selected_game(store_), &beta());
  EXPECT_EQ(settings_game_folder(store_, retail()), "/r");
  // The file has a folder for "forever" but none for "forever-beta", and the getter does not fall
  // back from one to the other.
  EXPECT_EQ(settings_game_folder(store_, beta()), std::nullopt);
  EXPECT_TRUE(settings_game_hidden(store_, forever()));
  EXPECT_FALSE(settings_game_hidden(store_, retail()));
  EXPECT_EQ(settings_seen_games(store_), std::vector<std::string>{"retail"});
  // The stored [] comes back as a set but empty list, which is a different answer from nullopt for
  // a missing key.
  EXPECT_EQ(settings_played_games(store_), std::vector<std::string>{});
  // The link reads as project 2 kept over 3. The add-on key is the member name in the file and is
  // repeated inside the record.
  EXPECT_EQ(settings_links_for(store_, "forever"), (std::vector<ProjectLink>{{"a", 2, 3}}));
  EXPECT_EQ(settings_overrides_for(store_, "retail"),
            (std::vector<AddonOverride>{{"a", Updater{ManagerKind::Wago}}, {"b", Updater{}}}));
  EXPECT_EQ(settings_addon_choices(store_, "retail"), (std::vector<AddonChoice>{{"x", false}}));
  EXPECT_EQ(settings_open_sections(store_), (std::vector<SectionOpen>{{"earlierReleases", false}}));
  EXPECT_EQ(settings_started_version(store_), "2.0.1");
}

// Each case starts from the same two keys, so the expected text shows both the change and that the
// other key survived it.
TEST_F(Accessors, SettersChangeOnlyTheirKey) {
  struct Case {
    const char* name;
    std::function<SettingsResult(SettingsStore&)> set;
    std::string_view after;
  };
  const std::string_view start = R"({"beta":true,"game":"retail"})";
  // Unsorted and with retail twice on purpose: the saved list must come out as
  // ["forever","retail"].
  const GameFlavor* retail_forever[] = {&retail(), &forever(), &retail()};
  // Clearing a flag removes its key, while an empty seen list and an empty choice group are
  // written out as [] and {}, because being set and empty has a meaning of its own there. New keys
  // land in sorted position, for example "addons" before "beta".
  for (const Case& c : {
           Case{"beta off", [](SettingsStore& s) { return settings_set_beta(s, false); }, R"({"game":"retail"})"},
           Case{"auto update", [](SettingsStore& s) { return settings_set_auto_update(s, true); },
                R"({"autoUpdate":true,"beta":true,"game":"retail"})"},
           Case{"asked", [](SettingsStore& s) { return settings_set_addon_updates_asked(s); },
                R"({"addonUpdatesAsked":true,"beta":true,"game":"retail"})"},
           Case{"on close quit", [](SettingsStore& s) { return settings_set_on_close(s, OnClose::Quit); },
                R"({"beta":true,"game":"retail","onClose":"quit"})"},
           Case{"game", [](SettingsStore& s) { return settings_set_game(s, forever_beta_flavor()); },
                R"({"beta":true,"game":"forever-beta"})"},
           Case{"folder", [](SettingsStore& s) { return settings_set_game_folder(s, forever_flavor(), "/g/w o w"); },
                R"({"beta":true,"game":"retail","gameFolders":{"forever":"/g/w o w"}})"},
           Case{"seen", [&](SettingsStore& s) { return settings_set_seen_games(s, retail_forever); },
                R"({"beta":true,"game":"retail","seenGames":["forever","retail"]})"},
           Case{"seen none", [](SettingsStore& s) { return settings_set_seen_games(s, {}); },
                R"({"beta":true,"game":"retail","seenGames":[]})"},
           Case{"played", [&](SettingsStore& s) { return settings_add_played_games(s, retail_forever); },
                R"({"beta":true,"game":"retail","playedGames":["forever","retail"]})"},
           Case{"section", [](SettingsStore& s) { return settings_set_section_open(s, "earlierReleases", false); },
                R"({"beta":true,"game":"retail","open":{"earlierReleases":false}})"},
           Case{"version", [](SettingsStore& s) { return settings_record_started_version(s, "3.1.0-rc 1"); },
                R"({"beta":true,"game":"retail","startedVersion":"3.1.0-rc 1"})"},
           Case{"choices", [](SettingsStore& s) { return settings_set_addon_choices(s, "retail", {}); },
                R"({"addons":{"retail":{}},"beta":true,"game":"retail"})"},
       }) {
    // Writes the start text again for each case, so that no case builds on the result of the one
    // before.
    put(start);
    ASSERT_TRUE(c.set(store_)) << c.name;
    EXPECT_EQ(file(), c.after) << c.name;
  }
}

TEST_F(Accessors, HidingAGameDropsItsFolderAndSelectionInOneSave) {
  put(R"({"game":"retail","gameFolders":{"forever":"/f","retail":"/r"},"hiddenGames":["forever"]})");
  // Hiding the selected game touches three keys in one save: retail joins hiddenGames, its folder
  // goes, and "game" goes because it named retail. The folder of forever stays although that game
  // is hidden as well.
  ASSERT_TRUE(settings_set_game_hidden(store_, retail(), true));
  EXPECT_EQ(file(), R"({"gameFolders":{"forever":"/f"},"hiddenGames":["forever","retail"]})");
  // Showing the game again removes it from the list and nothing more; the folder and the selection
  // dropped before do not come back.
  ASSERT_TRUE(settings_set_game_hidden(store_, retail(), false));
  EXPECT_EQ(file(), R"({"gameFolders":{"forever":"/f"},"hiddenGames":["forever"]})");
  // Another selected game stays selected.
  put(R"({"game":"forever"})");
  ASSERT_TRUE(settings_set_game_hidden(store_, retail(), true));
  EXPECT_EQ(file(), R"({"game":"forever","hiddenGames":["retail"]})");
  // A list that repeats a key still takes a new one.
  put(R"({"hiddenGames":["retail","retail","forever"]})");
  // A stored list may hold at most three entries. The three here are two distinct games, so they
  // must be reduced to a set before the new one is added: {forever, retail} plus forever-beta is
  // three, whereas appending to the raw list would give four.
  ASSERT_TRUE(settings_set_game_hidden(store_, beta(), true));
  EXPECT_EQ(file(), R"({"hiddenGames":["forever","forever-beta","retail"]})");
}

// The set functions replace the list and the add functions form a union with it; both store a
// sorted list without repeats.
TEST_F(Accessors, FlavorListsAreSortedSetsAndAddingCreatesThem) {
  const GameFlavor* twice[] = {&retail(), &retail(), &forever()};
  ASSERT_TRUE(settings_set_seen_games(store_, twice));
  EXPECT_EQ(settings_seen_games(store_), (std::vector<std::string>{"forever", "retail"}));
  const GameFlavor* one[] = {&beta()};
  // Replaces the earlier two entries instead of joining them.
  ASSERT_TRUE(settings_set_seen_games(store_, one));
  EXPECT_EQ(settings_seen_games(store_), (std::vector<std::string>{"forever-beta"}));
  // The stored list is {forever-beta} and the argument reduces to {forever, retail}, so the union
  // has three entries.
  ASSERT_TRUE(settings_add_seen_games(store_, twice));
  EXPECT_EQ(settings_seen_games(store_), (std::vector<std::string>{"forever", "forever-beta", "retail"}));

  put(R"({"playedGames":["forever"]})");
  const GameFlavor* r[] = {&retail()};
  ASSERT_TRUE(settings_add_played_games(store_, r));
  EXPECT_EQ(settings_played_games(store_), (std::vector<std::string>{"forever", "retail"}));
  // Adding a game that is already listed succeeds and changes nothing.
  ASSERT_TRUE(settings_add_played_games(store_, r));
  EXPECT_EQ(settings_played_games(store_), (std::vector<std::string>{"forever", "retail"}));
  // put() above replaced the whole file, so the seen list written earlier is gone. Adding played
  // games must not bring it back, as the two lists are separate.
  EXPECT_EQ(settings_seen_games(store_), std::nullopt);
  // Adding no games still creates the list, which turns "not set" into "set and empty".
  ASSERT_TRUE(settings_add_seen_games(store_, {}));
  EXPECT_EQ(settings_seen_games(store_), std::vector<std::string>{});
}

TEST_F(Accessors, LinksAreSetReplacedAndCleared) {
  // The add-on key is passed twice, as the argument and inside the link, and the two have to
  // agree. Links are set out of order here to show that the file sorts them.
  ASSERT_TRUE(settings_set_link(store_, "forever", "b", ProjectLink{"b", 20, std::nullopt}));
  ASSERT_TRUE(settings_set_link(store_, "forever", "a", ProjectLink{"a", 10, 11}));
  ASSERT_TRUE(settings_set_link(store_, "retail", "a", ProjectLink{"a", 30, std::nullopt}));
  // Same group and key as the first call, so project 21 takes the place of 20 instead of adding a
  // second entry.
  ASSERT_TRUE(settings_set_link(store_, "forever", "b", ProjectLink{"b", 21, std::nullopt}));
  EXPECT_EQ(file(), R"({"links":{"forever":{"a":{"keptOver":11,"project":10},"b":{"project":21}},)"
                    R"("retail":{"a":{"project":30}}}})");
  // Removing the last link of a group removes the group too, and further down the last group takes
  // the "links" key with it. Empty choice groups behave differently and stay in the file.
  ASSERT_TRUE(settings_set_link(store_, "retail", "a", std::nullopt));
  EXPECT_EQ(file(), R"({"links":{"forever":{"a":{"keptOver":11,"project":10},"b":{"project":21}}}})");
  ASSERT_TRUE(settings_set_link(store_, "forever", "a", std::nullopt));
  ASSERT_TRUE(settings_set_link(store_, "forever", "b", std::nullopt));
  EXPECT_EQ(file(), "{}");
  // Clearing a link that is not there still saves.
  ASSERT_TRUE(settings_set_link(store_, "forever", "zz", std::nullopt));
  EXPECT_EQ(file(), "{}");
}

TEST_F(Accessors, OverridesStoreTheGeneralUpdaterAndOnlyTheDifferingPairs) {
  // "a" appears twice with different updaters, and the first one counts. Updater{} without a
  // manager stands for the program itself and is written as "brenmar".
  const AddonOverride pairs[] = {
      {"c", Updater{}},
      {"b", Updater{ManagerKind::Wago}},
      {"a", Updater{ManagerKind::CurseForge}},
      {"a", Updater{}},
  };
  // With Wago as the general updater the pair for "b" says nothing new and is left out, while "c"
  // has to be kept because the program now differs from the general choice. The same call also
  // records that the question was asked.
  ASSERT_TRUE(settings_set_overrides(store_, "retail", ManagerKind::Wago, pairs));
  EXPECT_EQ(file(), R"({"addonOverrides":{"retail":{"a":"curseforge","c":"brenmar"}},"addonUpdates":"wago",)"
                    R"("addonUpdatesAsked":true})");
  // With the program as the general updater its pairs drop out and the key goes.
  ASSERT_TRUE(settings_set_overrides(store_, "retail", std::nullopt, pairs));
  EXPECT_EQ(file(), R"({"addonOverrides":{"retail":{"a":"curseforge","b":"wago"}},"addonUpdatesAsked":true})");
  // Fills a second group first, so that emptying "retail" on the next line shows that just this
  // group goes and "forever" stays.
  ASSERT_TRUE(settings_set_overrides(store_, "forever", std::nullopt, pairs));
  ASSERT_TRUE(settings_set_overrides(store_, "retail", std::nullopt, {}));
  EXPECT_EQ(file(), R"({"addonOverrides":{"forever":{"a":"curseforge","b":"wago"}},"addonUpdatesAsked":true})");
  EXPECT_EQ(settings_overrides_for(store_, "retail"), std::vector<AddonOverride>{});
}

TEST_F(Accessors, AddonChoicesKeepTheirOrderAndTheFirstOfEqualKeys) {
  // "z" comes first with false and again with true. The first one wins, and the file and the
  // getter both give the entries in key order, so "a" precedes "z".
  const AddonChoice choices[] = {{"z", false}, {"a", true}, {"z", true}};
  ASSERT_TRUE(settings_set_addon_choices(store_, "forever-beta", choices));
  EXPECT_EQ(file(), R"({"addons":{"forever-beta":{"a":true,"z":false}}})");
  EXPECT_EQ(settings_addon_choices(store_, "forever-beta"), (std::vector<AddonChoice>{{"a", true}, {"z", false}}));
  // 200 entries is the largest accepted group; 201 is refused in the invalid input test below.
  std::vector<AddonChoice> full;
  for (int i = 0; i < 200; ++i) full.push_back({"k" + std::to_string(i), false});
  ASSERT_TRUE(settings_set_addon_choices(store_, "retail", full));
  EXPECT_EQ(settings_addon_choices(store_, "retail").size(), 200u);
}

TEST_F(Accessors, ChoicesChangeStartsFromTheFallbackGroupAndKeepsConcurrentChanges) {
  put(R"({"addons":{"forever":{"a":false}}})");
  // "forever-beta" has no group yet, so the callback receives the choices of the fallback group
  // "forever", here {a: false}. The result is stored under "forever-beta" and the fallback group
  // stays untouched.
  ASSERT_TRUE(settings_change_addon_choices(store_, "forever-beta", "forever", [](std::vector<AddonChoice> c) {
    c.push_back({"b", false});
    return c;
  }));
  EXPECT_EQ(file(), R"({"addons":{"forever":{"a":false},"forever-beta":{"a":false,"b":false}}})");
  // Eight threads each append one key to the same group. Reading the list, running the callback
  // and saving must happen as one step; if two threads started from the same list, one key would
  // vanish and the count would fall below 8.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this, i] {
      (void)settings_change_addon_choices(store_, "retail", "retail", [i](std::vector<AddonChoice> c) {
        c.push_back({"k" + std::to_string(i), false});
        return c;
      });
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(settings_addon_choices(store_, "retail").size(), 8u) << "no change is lost";
}

// Every refused argument leaves the file byte for byte as it was, and writes nothing
// beside it.
TEST_F(Accessors, InvalidSetterInputLeavesTheFileByteIdentical) {
  // Builds a group that is already full, with keys k0 to k199, so that one more link breaks the
  // limit. The same text serves as the file that has to survive in the other cases.
  std::string full_group = R"({"links":{"forever":{)";
  for (int i = 0; i < 200; ++i) full_group += (i ? "," : "") + ("\"k" + std::to_string(i)) + R"(":{"project":1})";
  full_group += "}}}";
  // All 201 entries carry the same key and would shrink to one if repeats were removed first. The
  // refusal therefore requires that the limit is applied to the list as given.
  std::vector<AddonOverride> overrides(201, AddonOverride{"a", Updater{ManagerKind::Wago}});
  std::vector<AddonChoice> choices(201, AddonChoice{"a", true});
  // The first pair is valid and the second is not, so a setter that stored pairs as it went would
  // leave a trace in the file.
  const AddonOverride bad_override[] = {{"ok", Updater{ManagerKind::Wago}}, {"a|b", Updater{ManagerKind::Wago}}};
  const AddonChoice bad_choice[] = {{"..", false}};
  struct Case {
    const char* name;
    std::function<SettingsResult(SettingsStore&)> set;
  };
  // The cases cover rules of form (absolute folder, valid UTF-8 without NUL, lower-case group
  // keys, allowed add-on keys), limits on counts and lengths, and the size of the finished file.
  // Invalid link keys are refused also when the call would just clear a link.
  const std::vector<Case> cases = {
      {"windows folder", [](SettingsStore& s) { return settings_set_game_folder(s, retail_flavor(), "C:\\Games"); }},
      {"relative folder", [](SettingsStore& s) { return settings_set_game_folder(s, retail_flavor(), "games/wow"); }},
      {"empty folder", [](SettingsStore& s) { return settings_set_game_folder(s, retail_flavor(), ""); }},
      {"folder with NUL",
       [](SettingsStore& s) { return settings_set_game_folder(s, retail_flavor(), std::string_view("/a\0b", 4)); }},
      {"folder not UTF-8", [](SettingsStore& s) { return settings_set_game_folder(s, retail_flavor(), "/a\xC3"); }},
      {"folder over the file limit",
       [](SettingsStore& s) { return settings_set_game_folder(s, retail_flavor(), "/" + std::string(70000, 'x')); }},
      {"link of another key",
       [](SettingsStore& s) {
         // The key argument says "a" and the record says "b". Accepting this would leave it open
         // which of the two is meant.
         return settings_set_link(s, "forever", "a", ProjectLink{"b", 1, {}});
       }},
      {"link project 0",
       [](SettingsStore& s) {
         return settings_set_link(s, "forever", "a", ProjectLink{"a", 0, {}});
       }},
      {"link project 2^53",
       [](SettingsStore& s) {
         // 2^53 is the first refused number. 2^53 - 1 is the largest accepted one, the end of the
         // range in which a double holds each integer exactly.
         return settings_set_link(s, "forever", "a", ProjectLink{"a", 9007199254740992u, {}});
       }},
      {"link kept over 0",
       [](SettingsStore& s) {
         // Zero is no valid number here either; a link that was not kept over another one has no
         // value at all.
         return settings_set_link(s, "forever", "a", ProjectLink{"a", 1, 0});
       }},
      {"link key a/b", [](SettingsStore& s) { return settings_set_link(s, "forever", "a/b", std::nullopt); }},
      {"link key ..", [](SettingsStore& s) { return settings_set_link(s, "forever", "..", std::nullopt); }},
      {"link group Forever", [](SettingsStore& s) { return settings_set_link(s, "Forever", "a", std::nullopt); }},
      {"201st link",
       [](SettingsStore& s) {
         // "new" is not among k0 to k199, so this would be the 201st entry. An existing key would
         // be a replacement and would not grow the group.
         return settings_set_link(s, "forever", "new", ProjectLink{"new", 1, {}});
       }},
      {"201 overrides", [&](SettingsStore& s) { return settings_set_overrides(s, "retail", std::nullopt, overrides); }},
      {"override key a|b",
       [&](SettingsStore& s) { return settings_set_overrides(s, "retail", std::nullopt, bad_override); }},
      {"override group", [](SettingsStore& s) { return settings_set_overrides(s, "re tail", std::nullopt, {}); }},
      {"choice group Main", [](SettingsStore& s) { return settings_set_addon_choices(s, "Main", {}); }},
      {"choice group empty", [](SettingsStore& s) { return settings_set_addon_choices(s, "", {}); }},
      {"201 choices", [&](SettingsStore& s) { return settings_set_addon_choices(s, "retail", choices); }},
      {"choice key ..", [&](SettingsStore& s) { return settings_set_addon_choices(s, "retail", bad_choice); }},
      {"changed to 201 choices",
       [&](SettingsStore& s) {
         // What the callback returns goes through the same checks as a list passed in directly;
         // being built from the stored list gives it no exemption.
         return settings_change_addon_choices(s, "retail", "retail", [&](auto) { return choices; });
       }},
      {"changed to choice key ..",
       [&](SettingsStore& s) {
         return settings_change_addon_choices(s, "retail", "retail", [&](auto) {
           return std::vector<AddonChoice>(std::begin(bad_choice), std::end(bad_choice));
         });
       }},
      {"changed choice group", [](SettingsStore& s) { return settings_change_addon_choices(s, "Main", "x", {}); }},
      {"other section", [](SettingsStore& s) { return settings_set_section_open(s, "other", true); }},
      {"section case", [](SettingsStore& s) { return settings_set_section_open(s, "EarlierReleases", true); }},
      {"version with leading space", [](SettingsStore& s) { return settings_record_started_version(s, " 1.0"); }},
      {"empty version", [](SettingsStore& s) { return settings_record_started_version(s, ""); }},
      {"long version", [](SettingsStore& s) { return settings_record_started_version(s, std::string(33, '1')); }},
      {"version with tab", [](SettingsStore& s) { return settings_record_started_version(s, "1.0\t"); }},
  };
  for (const Case& c : cases) {
    // The full text is written before each case, so a change made by one case cannot hide in the
    // next.
    put(full_group);
    auto result = c.set(store_);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, SettingsError::Kind::InvalidInput) << c.name;
    EXPECT_EQ(file(), full_group) << c.name;
    // One entry in the folder means the settings file alone, so a refused call leaves no temporary
    // file.
    EXPECT_EQ(list_folder(store_.folder())->size(), 1u) << c.name;
  }
}

TEST_F(Accessors, ASetterOnABrokenFileWritesTheDefaultsPlusItsChange) {
  // "classic" is not a known flavor, which discards the whole file including the valid beta flag.
  // The setter then starts from the defaults, so beta is gone afterwards and just autoUpdate is
  // written.
  put(R"({"beta":true,"game":"classic"})");
  ASSERT_TRUE(settings_set_auto_update(store_, true));
  EXPECT_EQ(file(), R"({"autoUpdate":true})");
}

TEST_F(Accessors, SetterReportsAFileSystemRefusal) {
  // A plain file stands where a parent folder would be needed, so the settings folder cannot be
  // created. This must be reported as Io and not as InvalidInput, since the argument itself was
  // fine.
  write_file(dir_ / "blocker", "x");
  SettingsStore store(dir_ / "blocker" / "com.brenmar.ui");
  auto result = settings_set_beta(store, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SettingsError::Kind::Io);
  EXPECT_EQ(read_file(dir_ / "blocker"), "x");
}

TEST(AddonChoice, GivesTheFirstFlagAndTellsNewKeys) {
  // "a" is listed twice with different flags, so the lookup has to settle on the first.
  const std::vector<AddonChoice> list = {{"a", false}, {"b", true}, {"a", true}};
  struct Case {
    std::vector<AddonChoice> list;
    std::string key;
    AddonChoiceLookup want;
  };
  // A key missing from a filled list counts as chosen and as new: {true, true}. With an empty list
  // there is nothing to compare with, so the same kind of key is chosen but not new: {true,
  // false}. Keys are case sensitive, which makes "A" unknown here.
  for (const Case& c : {
           Case{list, "a", {false, false}},
           Case{list, "b", {true, false}},
           Case{list, "c", {true, true}},
           Case{list, "A", {true, true}},
           Case{{}, "a", {true, false}},
       }) {
    EXPECT_EQ(addon_choice(c.list, c.key), c.want) << c.key;
  }
}

TEST(AddonChoicesWith, AddsKeysSetsTheFlagAndDropsChosenStrays) {
  using List = std::vector<AddonChoice>;
  struct Case {
    const char* name;
    List current;
    std::vector<std::string> keys;
    std::string key;
    bool chosen;
    List want;
  };
  // The result holds the given keys once each in byte order, with true for those that had no
  // choice yet. A stray, an entry that is not among the keys, survives just while its flag is
  // false. The change is applied before strays are dropped: ticking "gone" removes it, and
  // unticking it saves it from removal.
  for (const Case& c : {
           Case{"set a listed key",
                {{"b", false}},
                {"a", "b", "c"},
                "c",
                false,
                {{"a", true}, {"b", false}, {"c", false}}},
           Case{"unknown key adds nothing",
                {{"b", false}},
                {"a", "b", "c"},
                "d",
                false,
                {{"a", true}, {"b", false}, {"c", true}}},
           Case{"a key given twice", {}, {"b", "a", "b"}, "a", false, {{"a", false}, {"b", true}}},
           Case{"unticked strays stay", {{"gone", false}}, {"a"}, "a", true, {{"a", true}, {"gone", false}}},
           Case{"ticked strays go", {{"gone", true}, {"x", false}}, {"x"}, "x", true, {{"x", true}}},
           Case{"ticking a stray drops it", {{"gone", false}}, {"a"}, "gone", true, {{"a", true}}},
           Case{"unticking a stray keeps it", {{"gone", true}}, {"a"}, "gone", false, {{"a", true}, {"gone", false}}},
           Case{"byte order", {}, {"b", "B", "a"}, "a", true, {{"B", true}, {"a", true}, {"b", true}}},
       }) {
    EXPECT_EQ(addon_choices_with(c.current, c.keys, c.key, c.chosen), c.want) << c.name;
  }
  // A group at its limit still takes changes once its ticked strays are gone.
  std::vector<AddonChoice> current;
  // These 200 entries are ticked strays, so they vanish and one entry remains. Counting them
  // against the limit would block the change.
  for (int i = 0; i < 200; ++i) current.push_back({"old" + std::to_string(i), true});
  const std::vector<std::string> keys = {"a"};
  EXPECT_EQ(addon_choices_with(current, keys, "a", false), (List{{"a", false}}));
}

TEST_F(Accessors, MovesAForeverFolderThatHoldsOnlyTheBetaClient) {
  // Folders named after what they hold: "beta" holds the beta client, "both" both.
  const FolderHasFlavor has = [](std::string_view folder, const GameFlavor& flavor) {
    // Stands in for the check of the real folder content. Flavors are compared by address, and
    // folders with other endings, such as "/g/empty", hold no client.
    if (folder.ends_with("/both")) return &flavor == &forever_flavor() || &flavor == &forever_beta_flavor();
    if (folder.ends_with("/beta")) return &flavor == &forever_beta_flavor();
    if (folder.ends_with("/classic")) return &flavor == &forever_flavor();
    return false;
  };
  struct Case {
    std::string before;
    std::string after;  // empty: unchanged, and not rewritten
  };
  // A move happens when the "forever" folder holds the beta client and not the forever client. It
  // overwrites an older forever-beta folder and sets the selection to forever-beta if that was
  // unset or forever; retail stays selected. The unchanged cases contain a space and an unknown
  // key "x", both of which a save would remove, so equal bytes prove that nothing was written.
  for (const Case& c : {
           Case{R"({"gameFolders":{"forever":"/g/beta"}})",
                R"({"game":"forever-beta","gameFolders":{"forever-beta":"/g/beta"}})"},
           Case{R"({"game":"forever","gameFolders":{"forever":"/g/beta","forever-beta":"/old","retail":"/r"}})",
                R"({"game":"forever-beta","gameFolders":{"forever-beta":"/g/beta","retail":"/r"}})"},
           Case{R"({"game":"retail","gameFolders":{"forever":"/g/beta"}})",
                R"({"game":"retail","gameFolders":{"forever-beta":"/g/beta"}})"},
           Case{R"({"gameFolders":{"forever":"/g/both"}, "x":1})", ""},
           Case{R"({"gameFolders":{"forever":"/g/classic"}, "x":1})", ""},
           Case{R"({"gameFolders":{"forever":"/g/empty"}, "x":1})", ""},
           Case{R"({"gameFolders":{"forever-beta":"/g/beta"}, "x":1})", ""},
       }) {
    put(c.before);
    // Having nothing to move counts as success.
    ASSERT_TRUE(move_forever_beta_folder(store_, has)) << c.before;
    EXPECT_EQ(file(), c.after.empty() ? c.before : c.after) << c.before;
  }
}

TEST(ManagerKinds, KeysNamesAndUpdaterKeys) {
  ASSERT_EQ(manager_kinds().size(), 4u);
  struct Case {
    ManagerKind kind;
    std::string_view key;
    std::string_view name;
  };
  // The order of the cases is part of the test: it has to match the order of manager_kinds().
  std::size_t i = 0;
  for (const Case& c :
       {Case{ManagerKind::CurseForge, "curseforge", "CurseForge"}, Case{ManagerKind::Wago, "wago", "Wago App"},
        Case{ManagerKind::WowUp, "wowup", "WowUp"}, Case{ManagerKind::WowUpCf, "wowup_cf", "WowUp-CF"}}) {
    EXPECT_EQ(manager_kinds()[i].kind, c.kind);
    // Advances the index after the comparison, so the check of manager_kinds()[i] has to stay
    // above this line.
    EXPECT_EQ(manager_position(c.kind), i++);
    EXPECT_EQ(manager_key(c.kind), c.key);
    EXPECT_EQ(manager_program_name(c.kind), c.name);
    EXPECT_EQ(manager_index(c.key), c.kind);
    EXPECT_EQ(updater_from_key(c.key), Updater{c.kind});
    EXPECT_EQ(updater_key(Updater{c.kind}), c.key);
  }
  // "brenmar" is an updater key but not a manager key: it maps to an Updater without a manager,
  // and manager_index() does not know it.
  EXPECT_EQ(updater_from_key("brenmar"), Updater{});
  EXPECT_EQ(updater_key(Updater{}), "brenmar");
  EXPECT_EQ(manager_index("brenmar"), std::nullopt);
  // Keys match exactly; other case, a dash for the underscore, a trailing space or a mere prefix
  // are unknown.
  for (std::string_view bad : {"CurseForge", "wowup-cf", "wago ", "", "Brenmar", "curse"}) {
    EXPECT_EQ(manager_index(bad), std::nullopt) << bad;
    EXPECT_EQ(updater_from_key(bad), std::nullopt) << bad;
  }
}

// Many writers at once: every change lands (none overwrites another), and a reader
// never finds a file that does not load.
TEST(SettingsStoreStress, ConcurrentSettersLoseNothing) {
  TempDir dir;
  SettingsStore store(dir / "com.brenmar.ui");
  // Creates the file before the reader starts, as a missing file would count as a bad read.
  ASSERT_TRUE(settings_set_beta(store, false));
  constexpr int kThreads = 32;
  constexpr int kRounds = 6;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::atomic<int> failed_sets{0};
  std::thread reader([&] {
    // Reads the file directly instead of through the store, so it meets whatever is on disk while
    // saves are running. A missing, empty or half-written file is counted.
    while (!done.load()) {
      auto text = read_file_bounded(store.folder() / "settings.json", kSettingsFileBytes);
      if (!text || !settings_from_text(*text)) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      const std::string me = "t" + std::to_string(t);
      // Spreads the three flavors over the threads, so that the seen list is complete at the end
      // although each thread adds just one.
      const GameFlavor* flavor[] = {&game_flavors()[static_cast<std::size_t>(t % 3)]};
      for (int n = 0; n < kRounds; ++n) {
        // Each round replaces the whole choice group of this thread. After the last round, n = 5,
        // the group has to be {"n5", false}.
        const AddonChoice choice[] = {{"n" + std::to_string(n), n % 2 == 0}};
        if (!settings_set_addon_choices(store, me, choice)) ++failed_sets;
        // The threads share the one group "links" but use different keys, so a save based on an
        // old record would drop or reset another thread's link. The number rises by round: thread
        // 7 ends at 7 * 100 + 5 + 1 = 706.
        if (!settings_set_link(store, "links", me, ProjectLink{me, static_cast<std::uint64_t>(t * 100 + n + 1), {}})) {
          ++failed_sets;
        }
        // Rotates through other keys of the same file: rounds 0 and 3 set the flag, 1 and 4 add a
        // seen game, 2 and 5 set the section. This mixes changes of different shape into the
        // contention.
        SettingsResult mixed = n % 3 == 0   ? settings_set_auto_update(store, n % 2 == 0)
                               : n % 3 == 1 ? settings_add_seen_games(store, flavor)
                                            : settings_set_section_open(store, "earlierReleases", t % 2 == 0);
        if (!mixed) ++failed_sets;
      }
    });
  }
  // The order matters: the writers finish first, then the flag stops the reader, and the counters
  // are read after that. The threads use locals by reference, so the joins come before the
  // assertions that can leave the function early.
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed_sets.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);

  auto text = read_file_bounded(store.folder() / "settings.json", kSettingsFileBytes);
  ASSERT_TRUE(text);
  ASSERT_TRUE(settings_from_text(*text));
  std::map<std::string, std::uint64_t> projects;
  // Gathered into a map so that the count of distinct keys and the value per thread can be checked
  // separately.
  for (const ProjectLink& l : settings_links_for(store, "links")) projects[l.addon_key] = l.project;
  ASSERT_EQ(projects.size(), static_cast<std::size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) {
    const std::string me = "t" + std::to_string(t);
    // Not just present but from the last round: n = kRounds - 1 gives t * 100 + kRounds.
    EXPECT_EQ(projects[me], static_cast<std::uint64_t>(t * 100 + kRounds)) << me;
    const std::vector<AddonChoice> want = {{"n" + std::to_string(kRounds - 1), (kRounds - 1) % 2 == 0}};
    EXPECT_EQ(settings_addon_choices(store, me), want) << me;
  }
  EXPECT_EQ(settings_seen_games(store), (std::vector<std::string>{"forever", "forever-beta", "retail"}));
  EXPECT_EQ(list_folder(store.folder())->size(), 1u);
}

}  // namespace
}  // namespace brenmar
