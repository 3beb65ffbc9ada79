/*
 * Checks how a settings record becomes the text of settings.json and how a text becomes a record
 * again. Saving writes one canonical form and refuses records that the loader would not accept;
 * loading is all or nothing, so a text that breaks a rule yields the defaults. Most tests go
 * through save_settings and load_settings on a temporary folder, and some call the text functions
 * directly to tell a refused text from a valid one that holds the defaults. The later tests cover
 * size limits, things other than a plain file at the name, and cleaning up temporary files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/files.h"
#include "json/json_reader.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Gives each field a value that differs from its default. Groups and entries are listed in key
// order because that is how they come back from a load; in another order the comparison after the
// reload would fail.
Settings full_record() {
  Settings s;
  s.game_folders = {{"forever", "/games/wow classic"}, {"retail", "/games/World of Warcraft"}};
  s.addons = {{"forever", {{"Details", false}, {"WeakAuras", true}}}, {"retail", {}}};
  s.links = {{"forever", {{"Details", 123, std::nullopt}, {"Plater", 456, 789}}}};
  s.open = {{"earlierReleases", true}};
  s.addon_overrides = {{"retail", {{"Details", Updater{ManagerKind::Wago}}, {"Plater", Updater{}}}}};
  s.hidden_games = {"forever-beta"};
  s.game = "retail";
  s.seen_games = std::vector<std::string>{"forever", "retail"};
  s.played_games = std::vector<std::string>{};
  s.started_version = "1.2.3";
  s.beta = true;
  s.auto_update = true;
  s.addon_updates_asked = true;
  s.on_close = OnClose::Quit;
  s.addon_updates = ManagerKind::WowUpCf;
  return s;
}

// The exact text of full_record(): no white space and keys in byte order at each level, so
// "keptOver" comes before "project". The two have to be changed together.
constexpr std::string_view kFullText =
    R"({"addonOverrides":{"retail":{"Details":"wago","Plater":"brenmar"}},"addonUpdates":"wowup_cf",)"
    R"("addonUpdatesAsked":true,"addons":{"forever":{"Details":false,"WeakAuras":true},"retail":{}},)"
    R"("autoUpdate":true,"beta":true,"game":"retail",)"
    R"("gameFolders":{"forever":"/games/wow classic","retail":"/games/World of Warcraft"},)"
    R"("hiddenGames":["forever-beta"],)"
    R"("links":{"forever":{"Details":{"project":123},"Plater":{"keptOver":789,"project":456}}},)"
    R"("onClose":"quit","open":{"earlierReleases":true},"playedGames":[],"seenGames":["forever","retail"],)"
    R"("startedVersion":"1.2.3"})";

TEST(SettingsFile, FullRecordSavesCanonicallyAndReloadsTheSame) {
  TempDir dir;
  const fs::path folder = dir / "com.brenmar.ui";
  ASSERT_TRUE(save_settings(folder, full_record()));
  EXPECT_EQ(read_file(folder / "settings.json"), kFullText);
  EXPECT_EQ(load_settings(folder), full_record());
  // Nothing but the file is left in the folder.
  ASSERT_EQ(list_folder(folder)->size(), 1u);
}

// Records that mean the same are saved as the same text. Empty link and override groups disappear,
// while an empty choice group, a closed section and an empty seen list carry meaning and are
// written.
TEST(SettingsFile, SavingNormalisesWhatIsNotWritten) {
  struct Case {
    const char* name;
    Settings record;
    std::string_view text;
  };
  Settings empty_groups;
  empty_groups.links = {{"retail", {}}};
  empty_groups.addon_overrides = {{"retail", {}}};
  Settings falses;
  falses.open = {{"earlierReleases", false}};
  falses.addons = {{"retail", {}}};
  Settings seen_empty;
  seen_empty.seen_games = std::vector<std::string>{};
  Settings keep;
  keep.on_close = OnClose::Keep;
  for (const Case& c : {
           Case{"defaults", Settings{}, "{}"},
           Case{"empty link and override groups", empty_groups, "{}"},
           Case{"false section and empty choice group", falses,
                R"({"addons":{"retail":{}},"open":{"earlierReleases":false}})"},
           Case{"an empty seen list", seen_empty, R"({"seenGames":[]})"},
           Case{"keep", keep, R"({"onClose":"keep"})"},
       }) {
    TempDir dir;
    ASSERT_TRUE(save_settings(dir.path(), c.record)) << c.name;
    EXPECT_EQ(read_file(dir / "settings.json"), c.text) << c.name;
  }
  // An empty seen list reloads as set, unlike an absent one.
  TempDir dir;
  // Saves both records to the same folder one after the other, so the second load also shows that
  // a save replaces the old content instead of merging with it.
  ASSERT_TRUE(save_settings(dir.path(), seen_empty));
  EXPECT_EQ(load_settings(dir.path()).seen_games, std::vector<std::string>{});
  ASSERT_TRUE(save_settings(dir.path(), Settings{}));
  EXPECT_EQ(load_settings(dir.path()).seen_games, std::nullopt);
}

// One member added to a file that is otherwise valid: a member that breaks its rule
// discards the whole file, also the valid flag beside it.
TEST(SettingsFile, OneBadKeyMeansDefaults) {
  // One character over the limit of 64 for group and add-on keys; key64 sits exactly on it.
  const std::string long_key(65, 'a');
  const std::string key64(64, 'a');
  // Builds n members with distinct keys, for example entries(2, "true") gives "k0":true,"k1":true.
  // The keys must differ, since a repeated key would be refused for another reason than the count.
  auto entries = [](std::size_t n, const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ",";
      out += "\"k" + std::to_string(i) + "\":" + value;
    }
    return out;
  };
  struct Case {
    std::string member;
    bool loads;
  };
  // Limits come in pairs where possible: 200 loads and 201 does not, 2^53 - 1 loads and 2^53 does
  // not. List length counts repeats, so three times "retail" is accepted while four entries naming
  // three games are refused. The old keys foreverFolder and curseforgeLinks follow the same rules
  // as their successors. Unknown members, at the top or inside a link, do not stop a load.
  const std::vector<Case> cases = {
      {R"("game":"classic")", false},
      {R"("game":"Retail")", false},
      {R"("game":1)", false},
      {R"("game":"forever-beta")", true},
      {R"("beta":"yes")", false},
      {R"("beta":false)", true},
      {R"("autoUpdate":1)", false},
      {R"("addonUpdatesAsked":null)", false},
      {R"("open":{"other":true})", false},
      {R"("open":{"earlierReleases":1})", false},
      {R"("open":[])", false},
      {R"("open":{})", true},
      {R"("onClose":"ask")", false},
      {R"("onClose":true)", false},
      {R"("onClose":"keep")", true},
      {R"("addonUpdates":"Wago")", false},
      {R"("addonUpdates":"")", false},
      {R"("addonUpdates":3)", false},
      {R"("addonUpdates":"wowup_cf")", true},
      {R"("gameFolders":{"retail":"C:\\Games\\World of Warcraft"})", false},
      {R"("gameFolders":{"retail":"games/wow"})", false},
      {R"("gameFolders":{"retail":""})", false},
      {R"("gameFolders":{"retail":"/a\u0000b"})", false},
      {R"("gameFolders":{"Retail":"/games"})", false},
      {R"("gameFolders":{"retail":5})", false},
      {R"("gameFolders":["/games"])", false},
      {R"("gameFolders":{"any-group-9":"/"})", true},
      {R"("foreverFolder":"relative")", false},
      {R"("foreverFolder":5)", false},
      {R"("foreverFolder":"/games/classic")", true},
      {R"("links":{"forever":{)" + entries(201, R"({"project":1})") + "}}", false},
      {R"("links":{"forever":{)" + entries(200, R"({"project":1})") + "}}", true},
      {R"("links":{"Forever":{"a":{"project":1}}})", false},
      {R"("links":{"forever":{"a":{"project":0}}})", false},
      {R"("links":{"forever":{"a":{"project":1.5}}})", false},
      {R"("links":{"forever":{"a":{"project":-3}}})", false},
      {R"("links":{"forever":{"a":{"project":9007199254740992}}})", false},
      {R"("links":{"forever":{"a":{"project":9007199254740991}}})", true},
      {R"("links":{"forever":{"a":{"project":"1"}}})", false},
      {R"("links":{"forever":{"a":{"keptOver":5}}})", false},
      {R"("links":{"forever":{"a":{"project":1,"keptOver":0}}})", false},
      {R"("links":{"forever":{"a":{"project":1,"keptOver":null}}})", false},
      {R"("links":{"forever":{"a":{"project":1,"keptOver":2,"note":"x"}}})", true},
      {R"("links":{"forever":{"a":1}})", false},
      {R"("links":{"forever":{"a/b":{"project":1}}})", false},
      {R"("links":{"forever":[]})", false},
      {R"("curseforgeLinks":{)" + entries(201, R"({"project":1})") + "}", false},
      {R"("curseforgeLinks":{"a":{"project":0}})", false},
      {R"("curseforgeLinks":{"a":{"project":7}})", true},
      {R"("hiddenGames":["retail","forever","forever-beta","retail"])", false},
      {R"("hiddenGames":["retail","retail","retail"])", true},
      {R"("hiddenGames":["classic"])", false},
      {R"("seenGames":"retail")", false},
      {R"("seenGames":[])", true},
      {R"("playedGames":[1])", false},
      {R"("addons":{"forever":{)" + entries(201, "true") + "}}", false},
      {R"("addons":{"forever":{)" + entries(200, "true") + "}}", true},
      {R"("addons":{"forever":{"a":"yes"}})", false},
      {R"("addons":{"forever":{"..":true}})", false},
      {R"("addons":{"forever":{".":true}})", false},
      {R"("addons":{"forever":{"":true}})", false},
      {R"("addons":{"forever":{"a?":true}})", false},
      {R"("addons":{"forever":{")" + long_key + R"(":true}})", false},
      {R"("addons":{"forever":{")" + key64 + R"(":true}})", true},
      {R"("addons":{")" + long_key + R"(":{}})", false},
      {R"("addons":{")" + key64 + R"(":{}})", true},
      {R"("addons":{"Main":{}})", false},
      {R"("addons":{"forever":{"Deta ils~!":true}})", true},
      {R"("addons":{"forever":{"a\u00e9":true}})", false},
      {R"("addonOverrides":{"retail":{"a":"other"}})", false},
      {R"("addonOverrides":{"retail":{"a":true}})", false},
      {R"("addonOverrides":{"retail":{)" + entries(201, R"("wago")") + "}}", false},
      {R"("addonOverrides":{"retail":{"a":"brenmar","b":"curseforge"}})", true},
      {R"("startedVersion":" 1.0")", false},
      {R"("startedVersion":"")", false},
      {R"("startedVersion":")" + std::string(33, '1') + R"(")", false},
      {R"("startedVersion":")" + std::string(32, '1') + R"(")", true},
      {R"("startedVersion":"1.0\u00e9")", false},
      {R"("startedVersion":"1.0\n")", false},
      {R"("startedVersion":"1.0 beta")", true},
      {R"("somethingNew":{"any":[1,2]})", true},
  };
  for (const Case& c : cases) {
    // A valid flag beside the member under test, of a key the member does not use.
    const std::string flag = c.member.starts_with(R"("autoUpdate")") ? R"("beta":true)" : R"("autoUpdate":true)";
    // The flag comes first, so a loader that stopped at the bad member and kept what it had read
    // so far would be caught.
    const std::string text = "{" + flag + "," + c.member + "}";
    // The text is JSON: only the rules of the keys can refuse it.
    ASSERT_TRUE(json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth)) << text;
    // The text is tried both directly and through a file. The direct call tells a refusal from a
    // record of defaults, which load_settings returns alike.
    auto record = settings_from_text(text);
    TempDir dir;
    write_file(dir / "settings.json", text);
    Settings loaded = load_settings(dir.path());
    if (c.loads) {
      ASSERT_TRUE(record) << text;
      // One of the two flags was set beside the member, so a record without either would mean that
      // the valid part was lost.
      EXPECT_TRUE(record->auto_update || record->beta) << text;
      EXPECT_EQ(loaded, *record) << text;
    } else {
      EXPECT_FALSE(record) << text;
      EXPECT_EQ(loaded, Settings{}) << text;
    }
  }
}

TEST(SettingsFile, BrokenTextsReadAsDefaults) {
  // In order: an empty text, text that is not JSON, an object without its end, a key given twice
  // even with equal values, a byte that is not valid UTF-8, and a byte order mark before the
  // object.
  for (std::string_view text : {
           std::string_view(""),
           std::string_view("not json"),
           std::string_view(R"({"beta":true)"),
           std::string_view(R"({"beta":true,"beta":true})"),
           std::string_view("{\"game\":\"retail\",\"x\":\"\xFF\"}"),
           std::string_view("\xEF\xBB\xBF{\"beta\":true}"),
       }) {
    EXPECT_FALSE(settings_from_text(text)) << text;
    TempDir dir;
    write_file(dir / "settings.json", text);
    EXPECT_EQ(load_settings(dir.path()), Settings{}) << text;
  }
  // A top-level value that is not an object has no keys.
  for (std::string_view text : {"[]", "\"beta\"", "true", "null"}) {
    // Unlike the texts above these are valid JSON, so the call succeeds and returns a record of
    // defaults instead of a failure.
    EXPECT_EQ(settings_from_text(text), Settings{}) << text;
  }
}

TEST(SettingsFile, LegacyKeysFoldIntoForeverUnlessItIsSet) {
  struct Case {
    std::string text;
    std::vector<GameFolder> folders;
    std::vector<LinkGroup> links;
  };
  // An old key fills in just where "forever" has no entry under the new key. In the second case
  // both are present, so "/old" and the link "a" are dropped and not merged with the new values.
  // In the third, "/old" joins the existing retail folder. The loaded groups come out sorted.
  for (const Case& c : {
           Case{R"({"foreverFolder":"/old","curseforgeLinks":{"a":{"project":7}}})",
                {{"forever", "/old"}},
                {{"forever", {{"a", 7, std::nullopt}}}}},
           Case{R"({"foreverFolder":"/old","gameFolders":{"retail":"/r","forever":"/new"},)"
                R"("curseforgeLinks":{"a":{"project":7}},"links":{"forever":{"b":{"project":8}},"alpha":{}}})",
                {{"forever", "/new"}, {"retail", "/r"}},
                {{"alpha", {}}, {"forever", {{"b", 8, std::nullopt}}}}},
           Case{R"({"foreverFolder":"/old","gameFolders":{"retail":"/r"},"links":{"retail":{}}})",
                {{"forever", "/old"}, {"retail", "/r"}},
                {{"retail", {}}}},
       }) {
    auto s = settings_from_text(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->game_folders, c.folders) << c.text;
    EXPECT_EQ(s->links, c.links) << c.text;
  }
  // After a save the legacy keys are gone, their content kept under the new keys.
  TempDir dir;
  write_file(dir / "settings.json", R"({"foreverFolder":"/old","curseforgeLinks":{"a":{"project":7}},"x":1})");
  // Loading folds the old keys into the record, and saving writes that record, so one round trip
  // converts the file. The unknown key "x" is not part of the record and is lost.
  ASSERT_TRUE(save_settings(dir.path(), load_settings(dir.path())));
  EXPECT_EQ(read_file(dir / "settings.json"),
            R"({"gameFolders":{"forever":"/old"},"links":{"forever":{"a":{"project":7}}}})");
}

// As the general updater "brenmar" says the same as no value, so it loads as nullopt and is not
// written again. In an override it is an explicit choice, which has to stay distinct from having
// no override.
TEST(SettingsFile, UpdaterProgramKeyMeansUnsetOnlyForTheGeneralUpdater) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"addonOverrides":{"retail":{"a":"brenmar"}},"addonUpdates":"brenmar"})");
  Settings s = load_settings(dir.path());
  EXPECT_EQ(s.addon_updates, std::nullopt);
  // Stops here if the group is missing, because the next line indexes into it.
  ASSERT_EQ(s.addon_overrides.size(), 1u);
  EXPECT_TRUE(s.addon_overrides[0].overrides[0].updater.is_program());
  ASSERT_TRUE(save_settings(dir.path(), s));
  EXPECT_EQ(read_file(dir / "settings.json"), R"({"addonOverrides":{"retail":{"a":"brenmar"}}})");
}

// A valid file padded with white space to an exact size.
std::string padded_file(std::size_t size) {
  // The size has to be at least 13, the 12 characters of the head plus the closing brace, or the
  // subtraction wraps around. For 65536 it adds 65523 spaces.
  const std::string head = R"({"beta":true)";
  return head + std::string(size - head.size() - 1, ' ') + "}";
}

TEST(SettingsFile, ReadsUpTo65536Bytes) {
  struct Case {
    std::size_t size;
    bool beta;
  };
  // 65536 bytes is the last size that loads. One byte more discards the file instead of cutting it
  // off, although the surplus is just white space. The text function applies the same limit as the
  // file reader.
  for (const Case& c : {Case{65535, true}, Case{65536, true}, Case{65537, false}, Case{200000, false}}) {
    TempDir dir;
    const std::string text = padded_file(c.size);
    ASSERT_EQ(text.size(), c.size);
    write_file(dir / "settings.json", text);
    EXPECT_EQ(load_settings(dir.path()).beta, c.beta) << c.size;
    EXPECT_EQ(settings_from_text(text).has_value(), c.beta) << c.size;
  }
}

TEST(SettingsFile, SavesATextOfExactly65536BytesAndRefusesOneMore) {
  // {"gameFolders":{"retail":"/xxx…"}} grows by one byte per character of the folder.
  const std::size_t frame = std::string_view(R"({"gameFolders":{"retail":"/"}})").size();
  // The frame is 30 bytes long, so 65506 characters of folder give exactly 65536 and 65507 go one
  // over.
  for (std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
    TempDir dir;
    // Puts an older file in place, so that the refused save can be seen to leave it alone.
    write_file(dir / "settings.json", R"({"beta":true})");
    Settings s;
    s.game_folders = {{"retail", "/" + std::string(size - frame, 'x')}};
    // Rendering to text already fails above the limit, which lets the save refuse before it
    // replaces the file.
    auto text = settings_to_text(s);
    auto saved = save_settings(dir.path(), s);
    if (size == 65536) {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->size(), size);
      ASSERT_TRUE(saved);
      EXPECT_EQ(load_settings(dir.path()), s);
    } else {
      ASSERT_FALSE(text);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind, SettingsError::Kind::InvalidInput);
      EXPECT_EQ(read_file(dir / "settings.json"), R"({"beta":true})");
    }
  }
}

// A record whose text the loader would refuse is never written.
TEST(SettingsFile, SaveRefusesARecordTheLoaderWouldRefuse) {
  // Each case changes a record of defaults in one place, so the refusal can be put down to that
  // change.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // The keys are distinct, so the number of links is what breaks the rule and not a repeated key.
  std::vector<ProjectLink> too_many;
  for (int i = 0; i < 201; ++i) too_many.push_back({"k" + std::to_string(i), 1, std::nullopt});
  struct Case {
    const char* name;
    Settings record;
  };
  // The record types can hold values that the file format forbids: lists allow repeated keys, and
  // strings may contain NUL or invalid UTF-8. Saving does not repair such a record, for instance
  // by keeping the first of two equal keys, but refuses it.
  const std::vector<Case> cases = {
      {"windows folder", with([](Settings& s) {
         s.game_folders = {{"retail", "C:\\Games"}};
       })},
      {"relative folder", with([](Settings& s) {
         s.game_folders = {{"retail", "games"}};
       })},
      {"folder with NUL", with([](Settings& s) {
         s.game_folders = {{"retail", std::string("/a\0b", 4)}};
       })},
      {"folder not UTF-8", with([](Settings& s) {
         s.game_folders = {{"retail", "/a\xFF"}};
       })},
      {"repeated folder key", with([](Settings& s) {
         s.game_folders = {{"retail", "/a"}, {"retail", "/b"}};
       })},
      {"repeated choice", with([](Settings& s) {
         s.addons = {{"retail", {{"a", true}, {"a", false}}}};
       })},
      {"repeated group", with([](Settings& s) {
         s.addons = {{"retail", {}}, {"retail", {}}};
       })},
      {"bad group key", with([](Settings& s) {
         s.addons = {{"Main", {}}};
       })},
      {"bad add-on key", with([](Settings& s) {
         // "main" is a valid group key, unlike "Main" in the case before, so the add-on key is the
         // sole reason for the refusal.
         s.addons = {{"main", {{"a\xFF", true}}}};
       })},
      {"201 links", with([&](Settings& s) {
         s.links = {{"forever", too_many}};
       })},
      {"project 0", with([](Settings& s) {
         s.links = {{"forever", {{"a", 0, std::nullopt}}}};
       })},
      {"project 2^53", with([](Settings& s) {
         s.links = {{"forever", {{"a", 9007199254740992u, std::nullopt}}}};
       })},
      {"kept over 0", with([](Settings& s) {
         s.links = {{"forever", {{"a", 1, 0}}}};
       })},
      {"other section", with([](Settings& s) {
         s.open = {{"other", true}};
       })},
      {"not a flavor", with([](Settings& s) { s.game = "classic"; })},
      {"four hidden", with([](Settings& s) {
         // Four entries are over the limit of three, although they name just two games.
         s.hidden_games = {"retail", "retail", "forever", "forever"};
       })},
      {"bad version", with([](Settings& s) { s.started_version = " 1"; })},
      {"bad seen", with([](Settings& s) { s.seen_games = std::vector<std::string>{"Retail"}; })},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Starts from a full valid file, so a partial or emptied file would show in the comparison
    // below.
    write_file(dir / "settings.json", kFullText);
    auto saved = save_settings(dir.path(), c.record);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().kind, SettingsError::Kind::InvalidInput) << c.name;
    EXPECT_EQ(read_file(dir / "settings.json"), kFullText) << c.name;
    EXPECT_EQ(list_folder(dir.path())->size(), 1u) << c.name;
  }
}

// Whatever stands at the name instead of a plain file reads as the defaults, and a
// save replaces the name itself, never what it points to.
TEST(SettingsFile, NonFilesAtTheNameAreNeverFollowed) {
  // The plant member is a plain function pointer, so the lambdas below must not capture anything;
  // they get the folder as their argument.
  struct Case {
    const char* name;
    void (*plant)(const fs::path& folder);
  };
  for (const Case& c : {
           Case{"link to a valid file",
                [](const fs::path& f) {
                  write_file(f / "target.json", R"({"beta":true})");
                  fs::create_symlink(f / "target.json", f / "settings.json");
                }},
           Case{"link to nowhere", [](const fs::path& f) { fs::create_symlink(f / "none.json", f / "settings.json"); }},
           Case{"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "settings.json").c_str(), 0600), 0); }},
           Case{"oversized", [](const fs::path& f) { write_file(f / "settings.json", padded_file(70000)); }},
           Case{"foreign bytes",
                [](const fs::path& f) {
                  // The literal is split because a hex escape takes as many hex digits as follow,
                  // and the E of "ELF" is one. The length 6 is given since the text contains a
                  // NUL.
                  write_file(f / "settings.json", std::string("\x7F"
                                                              "ELF\0\1",
                                                              6));
                }},
       }) {
    TempDir dir;
    c.plant(dir.path());
    // The load has to return for the fifo as well, where an ordinary blocking open for reading
    // would wait for a writer. For the link to a valid file, following it would give beta = true
    // and fail here.
    EXPECT_EQ(load_settings(dir.path()), Settings{}) << c.name;
    Settings s;
    s.auto_update = true;
    ASSERT_TRUE(save_settings(dir.path(), s)) << c.name;
    // Qualified with the namespace because the path argument would otherwise bring in the
    // std::filesystem function of the same name as a second candidate.
    EXPECT_TRUE(brenmar::is_regular_file(dir / "settings.json")) << c.name;
    EXPECT_EQ(read_file(dir / "settings.json"), R"({"autoUpdate":true})") << c.name;
    // Exists just in the first case. A save written through the link would have put the autoUpdate
    // text into the target.
    if (fs::exists(dir / "target.json")) {
      EXPECT_EQ(read_file(dir / "target.json"), R"({"beta":true})") << c.name;
    }
    // The same check for the dangling link: writing through it would have created the missing
    // file.
    EXPECT_FALSE(fs::exists(dir / "none.json")) << c.name;
  }
}

// A file cannot take the place of a folder, so the save fails with Io even though the record is
// valid. The inner file shows that the folder was not cleared to make room.
TEST(SettingsFile, AFolderAtTheNameReadsAsDefaultsAndRefusesTheSave) {
  TempDir dir;
  fs::create_directory(dir / "settings.json");
  write_file(dir / "settings.json" / "inner", "keep");
  EXPECT_EQ(load_settings(dir.path()), Settings{});
  auto saved = save_settings(dir.path(), full_record());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SettingsError::Kind::Io);
  EXPECT_EQ(read_file(dir / "settings.json" / "inner"), "keep");
  // No temporary file is left behind.
  EXPECT_EQ(list_folder(dir.path())->size(), 1u);
}

TEST(SettingsFile, SaveCreatesTheFolderOrReportsWhyItCannot) {
  TempDir dir;
  // Several levels are missing, and the save has to create them all. Loading before that gives the
  // defaults without an error.
  const fs::path folder = dir / "a" / "b" / "com.brenmar.ui";
  EXPECT_EQ(load_settings(folder), Settings{});
  ASSERT_TRUE(save_settings(folder, full_record()));
  EXPECT_EQ(read_file(folder / "settings.json"), kFullText);

  // Here a plain file blocks the path, so creating the folder fails. The file must come out of it
  // unchanged.
  write_file(dir / "file", "x");
  auto saved = save_settings(dir / "file" / "com.brenmar.ui", full_record());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SettingsError::Kind::Io);
  EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(SettingsStore, RemovesLeftoverTemporaryFilesOnly) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"beta":true})");
  // Leftovers are files whose names start with "settings.json.part", with or without a suffix. The
  // folder with such a name and the part file of another document are there to show what must
  // stay.
  write_file(dir / "settings.json.part", "half");
  write_file(dir / "settings.json.part.0123abcd", "half");
  fs::create_directory(dir / "settings.json.part.dir");
  write_file(dir / "other.json.part", "keep");
  SettingsStore store(dir.path());
  store.remove_leftovers();
  std::vector<std::string> names;
  auto entries = list_folder(dir.path());
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) names.push_back(e.name);
  // The comparison also depends on list_folder() returning its entries sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"other.json.part", "settings.json", "settings.json.part.dir"}));
  EXPECT_TRUE(store.load().beta);
}

}  // namespace
}  // namespace brenmar
