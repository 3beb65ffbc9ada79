// The game folder commands through the dispatcher: the scan, a folder given by the
// page, the folder dialog (a scripted chooser) and opening a game's folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "game/flavor.h"
#include "games/file_address.h"
#include "install/install_inputs.h"
#include "settings/settings_accessors.h"
#include "state/flavor_caches.h"

namespace brenmar {
namespace {

using testing::CommandFixture;
namespace fs = std::filesystem;

// Answers each ask with the next scripted answer and records the titles asked.
class ScriptedChooser final : public FolderChooser {
 public:
  // An answer of nullopt stands for a dialog the user cancelled.
  explicit ScriptedChooser(std::vector<std::optional<std::string>> answers) : answers_(std::move(answers)) {}
  std::optional<std::string> choose_folder(std::string_view title) override {
    std::lock_guard held(mutex_);
    // The title is recorded before the script is checked, so an ask beyond the last answer still
    // shows up in titles().
    titles_.emplace_back(title);
    // Once the script has run out, a further ask behaves like a cancelled dialog instead of
    // reading from an empty vector.
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> next = answers_.front();
    answers_.erase(answers_.begin());
    return next;
  }
  // Returns a copy made under the lock, so the caller can read it while further asks are recorded.
  std::vector<std::string> titles() const {
    std::lock_guard held(mutex_);
    return titles_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::string> titles_;
};

// A "World of Warcraft" folder holding the forever and retail games.
class FolderTest : public ::testing::Test {
 protected:
  fs::path top() const { return f.dir / "World of Warcraft"; }
  fs::path forever() const { return top() / "_forever_"; }
  fs::path retail() const { return top() / "_retail_"; }
  // The code in each game's .flavor.info ties the folder to its flavor: "wowf" to forever and
  // "wow" to retail. Both games also get a WTF folder.
  void SetUp() override {
    CommandFixture::make_game(top(), "_forever_", "wowf", true);
    CommandFixture::make_game(top(), "_retail_", "wow", true);
  }
  // Replaces the Core's chooser, so a test can call it again for each new script. The Core and the
  // test share the object, which lets the test read the titles afterwards.
  std::shared_ptr<ScriptedChooser> chooser(std::vector<std::optional<std::string>> answers) {
    auto made = std::make_shared<ScriptedChooser>(std::move(answers));
    f.core().folder_chooser.set(made);
    return made;
  }
  // Builds the arguments by plain joining with no JSON escaping, so the folder must not contain
  // quotes or backslashes.
  static std::string use(const GameFlavor& flavor, const fs::path& folder) {
    return std::string(R"({"flavor":")") + std::string(flavor.key) + R"(","folder":")" + folder.string() + "\"}";
  }

  CommandFixture f;
};

TEST_F(FolderTest, UsingAFolderStoresItForItsFlavorAndShowsAHiddenFlavorAgain) {
  // Hidden first, so that the check below shows the command itself made the flavor visible again.
  ASSERT_TRUE(settings_set_game_hidden(*f.core().settings, retail_flavor(), true).has_value());
  EXPECT_EQ(f.reply("game_use_folder", use(retail_flavor(), retail())), "null");
  EXPECT_FALSE(settings_game_hidden(*f.core().settings, retail_flavor()));
  EXPECT_EQ(settings_game_folder(*f.core().settings, retail_flavor()), retail().string());
  EXPECT_EQ(game_folder_of(f.core(), retail_flavor()), retail());
}

TEST_F(FolderTest, AFolderThatIsNotItselfTheFlavorsGameFolderIsInvalidEvenWhileInstalling) {
  fs::create_directory_symlink(retail(), f.dir / "link to retail");
  // Held to the end of the test. The bad folders must still answer "wow_folder_invalid", which
  // shows that the folder is judged before the install lock matters.
  const InstallLock::Hold held = f.core().install_lock.wait();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"the top folder above it", use(retail_flavor(), top())},
      {"another flavor's folder", use(retail_flavor(), forever())},
      {"a relative path", use(retail_flavor(), "World of Warcraft/_retail_")},
      {"a link to the folder", use(retail_flavor(), f.dir / "link to retail")},
      {"a folder that is not there", use(retail_flavor(), top() / "_gone_")},
      {"an empty text", use(retail_flavor(), "")},
  };
  for (const auto& [why, args] : cases) {
    EXPECT_EQ(f.error_code("game_use_folder", args), "wow_folder_invalid") << why;
  }
  // The one valid folder passes the check and then meets the held lock, so here the answer is
  // "installing".
  EXPECT_EQ(f.error_code("game_use_folder", use(retail_flavor(), retail())), "installing");
  EXPECT_EQ(f.settings_text(), "") << "nothing was stored";
}

TEST_F(FolderTest, StoringTheSelectedGamesFolderClearsItsCachesAndAnotherFlavorsForgetsItsKeptState) {
  ASSERT_TRUE(settings_set_game_folder(*f.core().settings, forever_flavor(), forever().string()).has_value());
  // Flavors are compared by address, since each accessor returns a reference to one shared object.
  // The test needs forever to be the selected game, because the live caches belong to the
  // selection.
  ASSERT_EQ(&selected_flavor(f.core()), &forever_flavor());
  // Entry 1 goes into the live cache of the selected game and entry 2 into the state kept for
  // retail, so the two can be told apart below.
  f.core().disk_addons.lock()->emplace(1, 10);
  FlavorCacheRecord kept;
  kept.disk_addons.emplace(2, 20);
  (void)exchange_saved_flavor_caches(f.core(), "retail", kept, "nothing");

  // Retail is not selected: its kept state is dropped, while the live caches, which describe
  // forever, stay as they are.
  EXPECT_EQ(f.reply("game_use_folder", use(retail_flavor(), retail())), "null");
  EXPECT_FALSE(f.core().saved_flavor_caches.lock()->contains("retail"));
  EXPECT_TRUE(f.core().disk_addons.lock()->contains(1)) << "another flavor's folder leaves the live caches";

  // Now the folder of the selected game is stored, so the live cache may describe another folder
  // and must be emptied.
  EXPECT_EQ(f.reply("game_use_folder", use(forever_flavor(), forever())), "null");
  EXPECT_TRUE(f.core().disk_addons.lock()->empty());
}

TEST_F(FolderTest, TheScanShowsHiddenFlavorsAgainAndListsEachFlavorsFolders) {
  // A Wine prefix whose drive_c holds the usual folder with a beta game.
  const fs::path prefix = f.dir / "prefix";
  CommandFixture::make_game(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft", "_beta_",
                            "wow_classic_beta");
  // A second fixture is needed because the Wine prefixes are fixed when the Core is built. The
  // first one just lends its temporary folder for the prefix.
  CommandFixture g(true, {prefix});
  CommandFixture::make_game(g.dir / "World of Warcraft", "_retail_", "wow");
  // A second retail folder beside the stored one. The scan should list both and mark the stored
  // one as used.
  CommandFixture::make_game(g.dir / "World of Warcraft", "_retail_copy_", "wow");
  const fs::path stored = g.dir / "World of Warcraft" / "_retail_";
  ASSERT_TRUE(settings_set_game_folder(*g.core().settings, retail_flavor(), stored.string()).has_value());
  ASSERT_TRUE(settings_set_game_hidden(*g.core().settings, forever_flavor(), true).has_value());
  const std::string beta = (prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / "_beta_").string();

  const std::string reply = g.reply("game_scan");
  // Compares just the start of the reply, which also fixes the order: forever comes first with no
  // folders, then forever-beta. The beta folder is marked as used although it was not stored.
  EXPECT_EQ(reply.rfind(R"({"games":[{"id":"forever","name":"Forever","folders":[]},)"
                        R"({"id":"forever-beta","name":"Forever Beta","folders":[{"label":"Forever Beta","path":")" +
                            beta + R"(","used":true}]},)",
                        0),
            0u)
      << "found, and used, through the Wine prefix: " << reply;
  // The fragment starts with the end of the entry before it and runs to the closing brackets of
  // the reply, so it also shows that retail comes last and has exactly these two folders.
  EXPECT_NE(reply.find(R"(]},{"id":"retail","name":"Retail","folders":[{"label":"Retail","path":")" + stored.string() +
                       R"(","used":true},{"label":"Retail","path":")" +
                       (g.dir / "World of Warcraft" / "_retail_copy_").string() + R"(","used":false}]}]})"),
            std::string::npos)
      << "found beside the stored folder: " << reply;
  // Forever becomes visible again even though the scan found no folder for it.
  EXPECT_FALSE(settings_game_hidden(*g.core().settings, forever_flavor()));
  EXPECT_EQ(settings_game_folder(*g.core().settings, forever_flavor()), std::nullopt) << "a scan stores nothing";
}

TEST_F(FolderTest, TheDialogAsksWithItsTitleAndACancelOrNoWindowChangesNothing) {
  // No chooser has been set yet, which is how a missing window looks to the command.
  EXPECT_EQ(f.error_code("game_choose_folder"), "internal") << "no window, no dialog";
  const auto asked = chooser({std::nullopt});
  EXPECT_EQ(f.error_code("game_choose_folder"), "cancelled");
  EXPECT_EQ(asked->titles(), std::vector<std::string>{"Pick your World of Warcraft folder."});
  EXPECT_EQ(f.settings_text(), "");
}

TEST_F(FolderTest, AChosenFolderWithSeveralGamesIsAnsweredAndNothingIsStored) {
  // The answer is given as a file address, so this also covers turning it into a path. The folder
  // holds two games, and with more than one the command returns the choices instead of picking.
  chooser({"file://" + top().string()});
  const std::string reply = f.reply("game_choose_folder");
  EXPECT_EQ(reply, R"({"several":{"games":[{"id":"forever","name":"Forever","folders":[{"label":"Forever","path":")" +
                       forever().string() +
                       R"(","used":false}]},{"id":"forever-beta","name":"Forever Beta","folders":[]},)"
                       R"({"id":"retail","name":"Retail","folders":[{"label":"Retail","path":")" +
                       retail().string() + R"(","used":false}]}]}})");
  EXPECT_EQ(f.settings_text(), "");
}

TEST_F(FolderTest, AChosenGameOfAnotherFlavorIsStoredAndTheSelectedGamesViewAnswered) {
  // Forever is stored and selected, and the dialog then picks retail. This separates the flavor
  // whose folder is stored from the one whose view is answered.
  ASSERT_TRUE(settings_set_game_folder(*f.core().settings, forever_flavor(), forever().string()).has_value());
  ASSERT_EQ(&selected_flavor(f.core()), &forever_flavor());
  ASSERT_TRUE(settings_set_game_hidden(*f.core().settings, retail_flavor(), true).has_value());
  chooser({retail().string()});
  const std::string reply = f.reply("game_choose_folder");
  // The view belongs to forever, the selected game, although it was retail's folder that has just
  // been stored.
  EXPECT_EQ(reply.rfind(R"({"kept":{"game":"forever",)", 0), 0u) << reply;
  EXPECT_EQ(settings_game_folder(*f.core().settings, retail_flavor()), retail().string());
  EXPECT_FALSE(settings_game_hidden(*f.core().settings, retail_flavor()));
  EXPECT_EQ(f.core().selected_game.copy(), &forever_flavor());
}

TEST_F(FolderTest, AChosenFolderThatHoldsNoGameOrGivesNoPathIsInvalid) {
  fs::create_directories(f.dir / "Documents");
  fs::create_directory_symlink(retail(), f.dir / "link to retail");
  // In order: a folder with no game, a link to a game, a file address on another host, another
  // scheme, a broken percent escape and a relative path. The first two give a path that is then
  // refused; the rest give no usable path at all.
  for (const std::string& answer :
       {(f.dir / "Documents").string(), (f.dir / "link to retail").string(),
        std::string("file://nas/games/World%20of%20Warcraft"), std::string("smb://nas/games"),
        std::string("file:///bad%zzescape"), std::string("relative/folder")}) {
    // Each script holds one answer, so every round needs a new chooser; a used-up one would report
    // a cancel instead.
    chooser({answer});
    EXPECT_EQ(f.error_code("game_choose_folder"), "wow_folder_invalid") << answer;
  }
  EXPECT_EQ(f.settings_text(), "");
}

TEST_F(FolderTest, OneGameChosenWhileInstallingAnswersInstallingAfterTheDialog) {
  // The lock is held before the command starts, yet the dialog is still shown once. The lock
  // matters only after a single game has been chosen.
  const auto asked = chooser({retail().string()});
  const InstallLock::Hold held = f.core().install_lock.wait();
  EXPECT_EQ(f.error_code("game_choose_folder"), "installing");
  EXPECT_EQ(asked->titles().size(), 1u);
  EXPECT_EQ(f.settings_text(), "");
}

TEST(FileAddress, DialogAnswersBecomePathsByTheFileAddressRules) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/games/World of Warcraft", "/games/World of Warcraft"},
      {"file:///games/World%20of%20Warcraft", "/games/World of Warcraft"},
      {"FILE://localhost/games/wow", "/games/wow"},
      {"file://LocalHost/games/wow", "/games/wow"},
      {"file:/games/wow", "/games/wow"},
      {"file://nas/share/wow", std::nullopt},
      {"file://otherhost/games/wow", std::nullopt},
      {"file://otherhost", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file://localhost/", "/"},
      {"file:///games/wow#part", "/games/wow"},
      {"file:///games/%C3%A9t%C3%A9", "/games/\xC3\xA9t\xC3\xA9"},
      {"file:///games/bad%2", std::nullopt},
      {"file:///games/bad%g0", std::nullopt},
      {"file:///games/nul%00here", std::nullopt},
      {"file:relative", std::nullopt},
      {"https://example.com/wow", std::nullopt},
      {"games/wow", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [answer, path] : cases) {
    const std::optional<fs::path> got = folder_from_dialog_answer(answer);
    EXPECT_EQ(got.has_value(), path.has_value()) << answer;
    // The mismatch above is reported without stopping the loop, so both sides must hold a value
    // before they are read.
    if (got && path) {
      EXPECT_EQ(got->string(), *path) << answer;
    }
  }
}

TEST_F(FolderTest, ShowingAFolderOpensTheGameOrItsBackupsWhenTheyAreThere) {
  ASSERT_TRUE(settings_set_game_folder(*f.core().settings, retail_flavor(), retail().string()).has_value());
  auto& opener = *f.harness.opener;
  // Makes the fake opener report success; it is set to false further down to play a file manager
  // that fails.
  opener.opens_folders = true;
  // Gives the error code of one game_show call, or an empty text when it ended without an error.
  const auto show = [&](std::string_view flavor, std::string_view act) {
    return f.error_code(
        "game_show", std::string(R"({"flavor":")") + std::string(flavor) + R"(","act":")" + std::string(act) + "\"}");
  };
  EXPECT_EQ(show("retail", "folder"), "");
  EXPECT_EQ(show("retail", "backups"), "game_folder_gone") << "no backups yet";
  fs::create_directories(retail() / ".brenmar-ui" / "backups");
  EXPECT_EQ(show("retail", "backups"), "");
  // Two folders for three calls: the request for backups that did not exist yet was refused before
  // it reached the opener.
  EXPECT_EQ(opener.folders(), (std::vector<fs::path>{retail(), retail() / ".brenmar-ui" / "backups"}));

  // The act is matched by exact case, so "Folder" is unknown. For forever-beta the same act gives
  // "game_folder_gone", because the missing folder is noticed before the act is judged.
  EXPECT_EQ(show("retail", "Folder"), "invalid_request");
  EXPECT_EQ(show("forever-beta", "Folder"), "game_folder_gone") << "no folder comes first";
  // Flavor keys are matched by exact case as well.
  EXPECT_EQ(show("Retail", "folder"), "invalid_request");
  opener.opens_folders = false;
  EXPECT_EQ(show("retail", "folder"), "game_folder_gone") << "the file manager failed";
  ASSERT_TRUE(settings_set_game_hidden(*f.core().settings, retail_flavor(), true).has_value());
  EXPECT_EQ(show("retail", "folder"), "game_folder_gone") << "a removed game";
}

// A flavor outside the three keys is checked only after every argument is read: a
// missing or mistyped argument is refused as such, and nothing is opened or stored.
TEST_F(FolderTest, EveryArgumentIsReadBeforeTheFlavorIsChecked) {
  struct Case {
    const char* command;
    const char* args;
    const char* refusal;  // empty: the flavor's "invalid_request"
  };
  // Every flavor here is one that does not exist, so an answer naming act or folder shows that the
  // arguments were read first. Refusals are compared by their beginning, which leaves open what
  // follows "invalid type: ".
  const Case cases[] = {
      {"game_show", R"({"flavor":"Retail"})",
       "invalid args `act` for command `game_show`: command game_show missing required key act"},
      {"game_show", R"({"flavor":"nope","act":null})", "invalid args `act` for command `game_show`: invalid type: "},
      {"game_show", R"({"flavor":"Retail","act":"folder"})", ""},
      {"game_use_folder", R"({"flavor":"Retail"})",
       "invalid args `folder` for command `game_use_folder`: command game_use_folder missing required key folder"},
      {"game_use_folder", R"({"flavor":"","folder":3})",
       "invalid args `folder` for command `game_use_folder`: invalid type: "},
      {"game_use_folder", R"({"flavor":"Retail","folder":"/games"})", ""},
  };
  ASSERT_TRUE(settings_set_game_folder(*f.core().settings, retail_flavor(), retail().string()).has_value());
  // Taken after a folder has been stored, so the comparison at the end would notice a changed
  // entry as well as an added one.
  const std::string before = f.settings_text();
  // The opener would accept a folder, so its empty list at the end means that it was not asked.
  f.harness.opener->opens_folders = true;
  for (const Case& c : cases) {
    const CommandOutcome outcome = f.call(c.command, c.args);
    // With a well-formed argument list the bad flavor itself is reported, as an ordinary command
    // error. The command is run a second time here to read that code.
    if (*c.refusal == '\0') {
      EXPECT_EQ(f.error_code(c.command, c.args), "invalid_request") << c.command << " " << c.args;
      continue;
    }
    // A missing or mistyped argument ends in a Refusal, a different kind of outcome from a command
    // error, and carries a text in place of a code.
    ASSERT_EQ(outcome.kind(), CommandOutcome::Kind::Refusal) << c.command << " " << c.args;
    EXPECT_TRUE(outcome.refusal_text().starts_with(c.refusal)) << outcome.refusal_text();
  }
  EXPECT_TRUE(f.harness.opener->folders().empty());
  EXPECT_EQ(f.settings_text(), before);
}

}  // namespace
}  // namespace brenmar
