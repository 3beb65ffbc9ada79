// The game list and selection commands through the dispatcher: the first-use choice,
// selection with its per-flavor state, removal, the known games and the offer.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.h"
#include "game/flavor.h"
#include "install/install_inputs.h"
#include "platform/wine_prefixes.h"
#include "settings/settings_accessors.h"
#include "state/game_switch.h"

namespace brenmar {
namespace {

using testing::CommandFixture;

// This is the tail of a reply, not a whole JSON value: its last brace closes the object that
// list_of opens. It has to stay the final piece, after a comma. Replies are compared as whole
// strings, so the order forever, forever-beta, retail is checked too.
constexpr const char* kThreeGames =
    R"("games":[{"id":"forever","name":"Forever"},{"id":"forever-beta","name":"Forever Beta"},)"
    R"({"id":"retail","name":"Retail"}]})";

// Builds the complete expected reply: list_of("retail", "Retail") gives
// {"selected":{"id":"retail","name":"Retail"}, followed by kThreeGames. The key and the name are
// pasted in without JSON escaping, so pass plain text only.
std::string list_of(std::string_view key, std::string_view name) {
  return std::string(R"({"selected":{"id":")") + std::string(key) + R"(","name":")" + std::string(name) + "\"}," +
         kThreeGames;
}

// A flavor's game under one "World of Warcraft" folder, stored as its folder.
std::filesystem::path add_game(CommandFixture& f, const GameFlavor& flavor, bool played) {
  // The folder name is the flavor's key between underscores, so the key "retail" gives "_retail_".
  const std::filesystem::path folder =
      CommandFixture::make_game(f.dir / "World of Warcraft", std::string("_") + std::string(flavor.key) + "_",
                                flavor.product_codes.front(), played);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one. A failed save is reported, and the path is still
  // returned.
  EXPECT_TRUE(settings_set_game_folder(*f.core().settings, flavor, folder.string()).has_value());
  return folder;
}

// An absent setting comes back as the single entry "<absent>", so a test can tell it from a list
// that is stored but empty. The first-use cases depend on that difference.
std::vector<std::string> played_setting(CommandFixture& f) {
  return settings_played_games(*f.core().settings).value_or(std::vector<std::string>{"<absent>"});
}

class GamesTest : public ::testing::Test {
 protected:
  // The qualified names are needed: inside the class these members hide the namespace functions,
  // and an unqualified call with the fixture would find only the member and not compile.
  std::filesystem::path add_game(const GameFlavor& flavor, bool played) { return brenmar::add_game(f, flavor, played); }
  std::vector<std::string> played_setting() { return brenmar::played_setting(f); }

  CommandFixture f;
};

// The two replies differ on purpose: game_list names the three flavors whether or not they are
// installed, while games_state has a row only for a game that was found.
TEST_F(GamesTest, TheListHasTheThreeFlavorsAndForeverWhenNoGameIsFound) {
  EXPECT_EQ(f.reply("game_list"), list_of("forever", "Forever"));
  EXPECT_EQ(f.reply("games_state"), R"({"games":[]})");
}

// No prefixes, and the threads that asked for them: detection lists them first.
class WatchedPrefixes final : public WinePrefixList {
 public:
  // Records the calling thread on each listing, which lets a test check both how often detection
  // ran and where. The interface makes this const, hence the mutable members.
  std::vector<std::filesystem::path> list() const override {
    const std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    return {};
  }
  // Returns a copy made under the lock, so the caller can inspect it while another thread may
  // still be adding to the original.
  std::vector<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::thread::id> threads_;
};

TEST(GamesList, TheFirstCallDetectsOnThePoolAndLaterOnesAnswerOnTheMainThread) {
  const auto prefixes = std::make_shared<WatchedPrefixes>();
  CommandFixture f(/*with_app_data=*/true, prefixes);
  // Answered when invoke returns, or else only through the poster after the pool ran it.
  const auto invoke = [&f](std::string_view name, std::string args = "{}") {
    // The callback can run after this lambda has returned, so it shares ownership of the slot. A
    // reference to a local would dangle in the handed-off calls.
    auto answer = std::make_shared<std::optional<std::string>>();
    EXPECT_TRUE(f.dispatcher->invoke(name, std::move(args),
                                     [answer](CommandOutcome o) { *answer = std::string(o.reply_json()); }));
    return answer;
  };

  auto first = invoke("game_list");
  // This check does not race with the pool: a handed-off answer arrives only when the poster is
  // run on this thread, which happens on the next line.
  EXPECT_FALSE(first->has_value()) << "the first use may read the disk";
  f.poster.run_exactly(1);
  EXPECT_EQ(first->value_or("<none>"), list_of("forever", "Forever"));
  ASSERT_EQ(prefixes->threads().size(), 1u);
  EXPECT_NE(prefixes->threads().front(), std::this_thread::get_id());

  for (int i = 0; i < 3; ++i) {
    auto later = invoke("game_list");
    EXPECT_EQ(later->value_or("<not on the main thread>"), list_of("forever", "Forever")) << i;
  }
  // The later calls must leave nothing queued either, which shows that they were not answered at
  // once and also handed to the pool.
  EXPECT_EQ(f.poster.run_pending(), 0u);
  EXPECT_EQ(prefixes->threads().size(), 1u) << "the known selection detects nothing";

  EXPECT_EQ(f.reply("game_select", R"({"flavor":"retail"})"), list_of("retail", "Retail"));
  EXPECT_EQ(invoke("game_list")->value_or("<not on the main thread>"), list_of("retail", "Retail"));

  // Held by another thread (a choice on its way): the main thread hands the call off
  // instead of waiting, and the answer follows once the holder lets go.
  std::atomic<bool> held{false};
  // Both flags are declared before the thread that uses them, so they are destroyed after it has
  // been joined.
  std::atomic<bool> release{false};
  // Takes the lock on the selection, reports that through held, then keeps it until release is
  // set. The lock is let go when the lambda ends.
  std::jthread holder([&] {
    auto selection = f.core().selected_game.lock();
    held = true;
    held.notify_all();
    release.wait(false);
  });
  // Without this wait the call below could run before the holder has the lock, find the selection
  // free and be answered at once, failing the test at random.
  held.wait(false);
  auto while_held = invoke("game_list");
  EXPECT_FALSE(while_held->has_value());
  // The release has to come before the poster is run: the handed-off call needs the selection that
  // the holder still locks, so its answer could not arrive earlier.
  release = true;
  release.notify_all();
  holder.join();
  f.poster.run_exactly(1);
  EXPECT_EQ(while_held->value_or("<none>"), list_of("retail", "Retail"));
}

TEST(GamesFirstUse, ChoosesAPlayedFlavorAndRemembersThePlayedOnes) {
  // For played_before, no value leaves the setting absent, while an empty vector stores an empty
  // list. A null game_setting means that no game is stored.
  struct Case {
    const char* name;
    bool forever_played;
    bool retail_played;
    std::optional<std::vector<const GameFlavor*>> played_before;  // none: absent
    const GameFlavor* game_setting;
    const char* selected;
    std::vector<std::string> played_after;
  };
  // The first two rows have the same folders, with only retail played. With the setting absent,
  // retail is chosen and remembered; with an empty list stored, forever is chosen and the list
  // stays empty. In the last row the stored game wins without a look at played games, so their
  // setting stays absent.
  const std::vector<Case> cases = {
      {"played absent: the first with WTF", false, true, std::nullopt, nullptr, "retail", {"retail"}},
      {"played present and empty: the first pair",
       false,
       true,
       std::vector<const GameFlavor*>{},
       nullptr,
       "forever",
       {}},
      {"nothing played: the first pair", false, false, std::nullopt, nullptr, "forever", {}},
      {"the game setting, even without a folder",
       true,
       true,
       std::nullopt,
       &forever_beta_flavor(),
       "forever-beta",
       {"<absent>"}},
  };
  for (const Case& c : cases) {
    // The first-use choice is kept in the core once made, so each case needs a fixture of its own.
    CommandFixture f;
    add_game(f, forever_flavor(), c.forever_played);
    add_game(f, retail_flavor(), c.retail_played);
    // Tests whether the optional has a value, not whether the list has entries: the empty list
    // must still be stored to make the setting present.
    if (c.played_before) {
      ASSERT_TRUE(settings_add_played_games(*f.core().settings, *c.played_before).has_value());
    }
    if (c.game_setting) {
      ASSERT_TRUE(settings_set_game(*f.core().settings, *c.game_setting).has_value());
    }
    // This call triggers the first-use choice, so it has to come before the checks of what was
    // stored. Flavors are compared by address.
    EXPECT_EQ(&selected_flavor(f.core()), flavor_from_key(c.selected)) << c.name;
    EXPECT_EQ(played_setting(f), c.played_after) << c.name;
    EXPECT_EQ(settings_selected_game(*f.core().settings), c.game_setting) << c.name << ": first use never writes game";
  }
}

// Counts the saves of the settings file: each one renames a new file into place.
class SettingsSaves {
 public:
  // Non-blocking, so that once the queue is empty the read in count fails and ends its loop
  // instead of hanging the test.
  explicit SettingsSaves(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
    // Only renames after this point are reported, so the object must exist before the saves it is
    // meant to count.
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~SettingsSaves() { ::close(fd_); }
  // Reading takes the events off the queue, so each call counts only the saves since the one
  // before.
  int count() {
    int saves = 0;
    // The bytes are read as inotify_event records, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::string(event->name) == "settings.json") ++saves;
        // Records vary in length: a fixed header, then len bytes that hold the name and its
        // padding. Stepping by the header alone would land inside the name.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return saves;
  }

 private:
  int fd_;
};

TEST_F(GamesTest, EightFirstCallsAtOnceGetOneAnswerAndOnePlayedGamesSave) {
  add_game(forever_flavor(), false);
  add_game(forever_beta_flavor(), true);
  add_game(retail_flavor(), true);
  // Created after the add_game calls, because storing their folders saves the settings too and
  // would be counted.
  SettingsSaves saves(f.app_data_folder());
  // Sized up front: each thread writes only its own element and the vector never reallocates, so
  // no lock is needed.
  std::vector<const GameFlavor*> answers(8, nullptr);
  {
    // The threads are joined when this inner block ends, so all eight answers are written before
    // they are read.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      threads.emplace_back([this, &answers, i] { answers[i] = &selected_flavor(f.core()); });
    }
  }
  // forever is installed but not played, so the first played flavor in order is forever-beta,
  // ahead of retail.
  for (const GameFlavor* answer : answers) EXPECT_EQ(answer, &forever_beta_flavor());
  EXPECT_EQ(saves.count(), 1);
  EXPECT_EQ(played_setting(), (std::vector<std::string>{"forever-beta", "retail"}));
}

TEST_F(GamesTest, SelectingAGameStoresItAndARoundTripRestoresEachFlavorsState) {
  add_game(forever_flavor(), true);
  add_game(retail_flavor(), true);
  Core& core = f.core();
  // Makes the first-use choice before any state is set, so the snapshot stored next belongs to
  // forever.
  ASSERT_EQ(&selected_flavor(core), &forever_flavor());
  PlanSnapshot forever_plan;
  forever_plan.release = 11;
  core.plan_snapshot.set(forever_plan);
  core.install_failures.lock()->clear();

  EXPECT_EQ(f.reply("game_select", R"({"flavor":"retail"})"), list_of("retail", "Retail"));
  EXPECT_EQ(settings_selected_game(*core.settings), &retail_flavor());
  // Retail has not been selected before in this core, so it starts without a plan and must not
  // show release 11, which is forever's.
  EXPECT_EQ(core.plan_snapshot.copy(), std::nullopt);
  PlanSnapshot retail_plan;
  retail_plan.release = 22;
  core.plan_snapshot.set(retail_plan);

  EXPECT_EQ(f.reply("game_select", R"({"flavor":"forever"})"), list_of("forever", "Forever"));
  // Both directions are checked: release 11 returns with forever and release 22 with retail, so
  // leaving a flavor has to keep its state and not only clear it.
  EXPECT_EQ(core.plan_snapshot.copy(), forever_plan);
  EXPECT_EQ(f.reply("game_select", R"({"flavor":"retail"})"), list_of("retail", "Retail"));
  EXPECT_EQ(core.plan_snapshot.copy(), retail_plan);
  // The flavor already selected: the same answer, the state as it was.
  EXPECT_EQ(f.reply("game_select", R"({"flavor":"retail"})"), list_of("retail", "Retail"));
  EXPECT_EQ(core.plan_snapshot.copy(), retail_plan);
  EXPECT_EQ(f.reply("game_list"), list_of("retail", "Retail"));
}

TEST_F(GamesTest, AFlavorOutsideTheThreeKeysOrAnArgumentOfTheWrongKindChangesNothing) {
  add_game(forever_flavor(), true);
  ASSERT_TRUE(settings_set_game(*f.core().settings, forever_flavor()).has_value());
  for (const char* command : {"game_select", "game_remove"}) {
    // Near misses of real keys: wrong case, a trailing space, nothing at all, and an underscore
    // for the hyphen. Matching has to be exact, with no trimming or folding.
    for (const char* key : {"Retail", "retail ", "", "forever_beta"}) {
      EXPECT_EQ(f.error_code(command, std::string(R"({"flavor":")") + key + "\"}"), "invalid_request") << key;
    }
    // A number or a missing argument is turned down as a Refusal, whereas a string that names no
    // flavor gets an error with a code.
    EXPECT_EQ(f.call(command, R"({"flavor":3})").kind(), CommandOutcome::Kind::Refusal);
    EXPECT_EQ(f.call(command, "{}").kind(), CommandOutcome::Kind::Refusal);
  }
  EXPECT_EQ(settings_selected_game(*f.core().settings), &forever_flavor());
  EXPECT_FALSE(settings_game_hidden(*f.core().settings, forever_flavor()));
}

TEST_F(GamesTest, AHeldOrFailedInstallLockAnswersInstallingAndChangesNothing) {
  add_game(forever_flavor(), true);
  add_game(retail_flavor(), true);
  ASSERT_EQ(&selected_flavor(f.core()), &forever_flavor());
  const std::string before = f.settings_text();
  // Tries both commands with the selected and the other flavor. Even selecting the current game
  // must answer "installing", so the lock comes before any shortcut for an unchanged choice.
  const auto check = [&](const char* why) {
    for (const char* args : {R"({"flavor":"retail"})", R"({"flavor":"forever"})"}) {
      EXPECT_EQ(f.error_code("game_select", args), "installing") << why << args;
      EXPECT_EQ(f.error_code("game_remove", args), "installing") << why << args;
    }
    EXPECT_EQ(f.settings_text(), before) << why;
    EXPECT_EQ(f.core().selected_game.copy(), &forever_flavor()) << why;
  };
  {
    const InstallLock::Hold held = f.core().install_lock.wait();
    check("held");
  }
  try {
    // The exception leaves the block while the hold is alive, so unwinding destroys it. That is
    // what leaves the lock marked, which the assertion below confirms before the second check.
    const InstallLock::Hold failing = f.core().install_lock.wait();
    throw std::runtime_error("install failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(f.core().install_lock.marked());
  check("marked");
}

TEST_F(GamesTest, RemovingTheSelectedGameMovesToTheNextFlavorAndHidesIt) {
  const std::filesystem::path forever = add_game(forever_flavor(), true);
  add_game(forever_beta_flavor(), false);
  add_game(retail_flavor(), true);
  ASSERT_TRUE(settings_set_game(*f.core().settings, forever_flavor()).has_value());
  ASSERT_EQ(&selected_flavor(f.core()), &forever_flavor());
  PlanSnapshot plan;
  plan.release = 5;
  f.core().plan_snapshot.set(plan);

  const std::string rows = f.reply("game_remove", R"({"flavor":"forever"})");
  // The closing quote is part of the search text; without it, the row of forever-beta would match
  // as well.
  EXPECT_EQ(rows.find(R"("id":"forever")"), std::string::npos) << rows;
  EXPECT_NE(rows.find(R"({"id":"forever-beta","name":"Forever Beta")"), std::string::npos) << rows;
  // forever-beta is next in order and is taken although it was never played and retail was, so
  // order decides here, not play.
  EXPECT_EQ(f.core().selected_game.copy(), &forever_beta_flavor());
  EXPECT_EQ(settings_selected_game(*f.core().settings), &forever_beta_flavor());
  EXPECT_TRUE(settings_game_hidden(*f.core().settings, forever_flavor()));
  EXPECT_EQ(settings_game_folder(*f.core().settings, forever_flavor()), std::nullopt);
  EXPECT_EQ(f.core().plan_snapshot.copy(), std::nullopt) << "the new game starts from empty state";
  EXPECT_TRUE(std::filesystem::exists(forever / ".flavor.info")) << "nothing on disk is touched";
}

TEST_F(GamesTest, TheOnlyGameStaysWhileAnotherFlavorMayGoEvenWhenAlone) {
  add_game(retail_flavor(), true);
  ASSERT_EQ(&selected_flavor(f.core()), &retail_flavor());
  // Retail is the only flavor with a folder, so there is no installed game to move the selection
  // to.
  EXPECT_EQ(f.error_code("game_remove", R"({"flavor":"retail"})"), "only_game");
  EXPECT_FALSE(settings_game_hidden(*f.core().settings, retail_flavor()));

  // forever has no folder at all, and is not selected: removing it is fine.
  EXPECT_EQ(f.reply("game_remove", R"({"flavor":"forever"})").substr(0, 20), R"({"games":[{"id":"ret)");
  // The reply's first row was already retail, so forever is gone from the list as well as marked
  // hidden in the settings.
  EXPECT_TRUE(settings_game_hidden(*f.core().settings, forever_flavor()));
  EXPECT_EQ(f.core().selected_game.copy(), &retail_flavor());
}

TEST_F(GamesTest, KnownGamesAreNewOnlyWhenFoundAfterTheFirstLookUntilSeen) {
  const std::filesystem::path forever = add_game(forever_flavor(), true);
  const std::string forever_row = R"({"id":"forever","name":"Forever","path":")" + forever.string() +
                                  R"(","backups":null,"inUse":true,"new":false})";
  // The first look records whatever it finds as seen, so a game that was there from the start is
  // reported with "new" false.
  EXPECT_EQ(f.reply("games_state"), R"({"games":[)" + forever_row + "]}");
  EXPECT_EQ(settings_seen_games(*f.core().settings), std::vector<std::string>{"forever"});

  const std::filesystem::path retail = add_game(retail_flavor(), false);
  std::filesystem::create_directories(retail / ".brenmar-ui" / "backups");
  // Stops just before the value of "new", so the same text serves for both states: "true}" or
  // "false}" is appended below.
  const std::string retail_row = R"({"id":"retail","name":"Retail","path":")" + retail.string() + R"(","backups":")" +
                                 (retail / ".brenmar-ui" / "backups").string() + R"(","inUse":false,"new":)";
  // Retail was added after the first look, so it is new, and asking for the state does not clear
  // that. Only games_seen does, as the next two replies show.
  EXPECT_EQ(f.reply("games_state"), R"({"games":[)" + forever_row + "," + retail_row + "true}]}");
  EXPECT_EQ(f.reply("games_seen"), R"({"games":[)" + forever_row + "," + retail_row + "false}]}");
  EXPECT_EQ(f.reply("games_state"), R"({"games":[)" + forever_row + "," + retail_row + "false}]}");
}

// The Wine prefixes of a test, counting each listing: detection lists them once a run.
class CountingPrefixes final : public WinePrefixList {
 public:
  explicit CountingPrefixes(std::vector<std::filesystem::path> prefixes) : prefixes_(std::move(prefixes)) {}
  std::vector<std::filesystem::path> list() const override {
    ++lists;
    return prefixes_;
  }
  // Public so that a test can set it back to zero between calls; mutable because list is const,
  // and atomic because detection may run on another thread.
  mutable std::atomic<int> lists{0};

 private:
  std::vector<std::filesystem::path> prefixes_;
};

// The core is built by hand here. No game folder is stored, so all three flavors have to be looked
// for, and a listing for each flavor would count three instead of one.
TEST(GamesState, DetectsTheGamesOnceACallWhateverTheFlavorsWithoutAStoredFolder) {
  testing::TempDir dir;
  const std::filesystem::path prefix = dir / "prefix";
  const std::filesystem::path retail = CommandFixture::make_game(
      prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft", "_retail_", "wow", true);
  std::filesystem::create_directories(dir / "app-data");
  auto prefixes = std::make_shared<CountingPrefixes>(std::vector<std::filesystem::path>{prefix});
  testing::CoreHarness h;
  CoreParts parts = testing::fake_core_parts(h, dir / "app-data");
  // Has to be replaced before build_core, which takes the parts by move.
  parts.platform.wine_prefixes = prefixes;
  h.core = build_core(std::move(parts));
  testing::CommandCaller caller;
  caller.start(h.core);
  const std::string rows = R"({"games":[{"id":"retail","name":"Retail","path":")" + retail.string() +
                           R"(","backups":null,"inUse":true,"new":false}]})";
  // The first call also makes the first-use choice of the selected game.
  for (const char* call : {"first", "second"}) {
    prefixes->lists = 0;
    EXPECT_EQ(caller.reply("games_state"), rows) << call;
    EXPECT_EQ(prefixes->lists, 1) << call;
  }
}

TEST_F(GamesTest, ABackupsLinkIsNotABackupsFolder) {
  const std::filesystem::path forever = add_game(forever_flavor(), true);
  std::filesystem::create_directories(f.dir / "elsewhere");
  std::filesystem::create_directories(forever / ".brenmar-ui");
  // The link points to a real folder, so a check that followed links would report a path here.
  // Null shows that the link itself is examined.
  std::filesystem::create_directory_symlink(f.dir / "elsewhere", forever / ".brenmar-ui" / "backups");
  EXPECT_NE(f.reply("games_state").find(R"("backups":null)"), std::string::npos);
}

TEST_F(GamesTest, TheOfferNamesTheEarlierFlavorPlayedForTheFirstTimeUntilAGameIsChosen) {
  const std::filesystem::path forever = add_game(forever_flavor(), false);
  const std::filesystem::path beta = add_game(forever_beta_flavor(), true);
  add_game(retail_flavor(), true);
  ASSERT_TRUE(settings_set_game(*f.core().settings, forever_beta_flavor()).has_value());
  // This call also sets the baseline: it records forever-beta and retail as played. Against that
  // list forever counts as played for the first time later on.
  EXPECT_EQ(f.reply("game_offer"), "null");
  EXPECT_EQ(played_setting(), (std::vector<std::string>{"forever-beta", "retail"}));

  std::filesystem::create_directories(forever / "WTF");  // forever played for the first time
  const std::string offer = R"({"offered":{"id":"forever","name":"Forever"},"offeredPath":")" + forever.string() +
                            R"(","inUse":{"id":"forever-beta","name":"Forever Beta"},"inUsePath":")" + beta.string() +
                            "\"}";
  EXPECT_EQ(f.reply("game_offer"), offer);
  EXPECT_EQ(f.reply("game_offer"), offer) << "an offer stores nothing";
  // Choosing the game already in use turns the offer down, so the selection does not change but
  // the offer must stop.
  EXPECT_EQ(f.reply("game_select", R"({"flavor":"forever-beta"})"), list_of("forever-beta", "Forever Beta"));
  EXPECT_EQ(f.reply("game_offer"), "null");
}

TEST_F(GamesTest, NoOfferAcrossFamiliesOrToALaterFlavor) {
  add_game(forever_flavor(), true);
  add_game(forever_beta_flavor(), true);
  add_game(retail_flavor(), true);
  // With an empty list stored, all three flavors count as newly played. The null answers below
  // therefore come from the rule on families and order, not from a missing baseline.
  ASSERT_TRUE(settings_add_played_games(*f.core().settings, std::vector<const GameFlavor*>{}).has_value());
  for (const GameFlavor* selected : {&retail_flavor(), &forever_flavor()}) {
    ASSERT_TRUE(settings_set_game(*f.core().settings, *selected).has_value());
    // The loop switches without game_select, so the selection in memory has to be changed along
    // with the stored one.
    f.core().selected_game.set(selected);
    EXPECT_EQ(f.reply("game_offer"), "null") << selected->key;
  }
  // The played flavors are recorded even when the answer is that there is no offer.
  EXPECT_EQ(played_setting(), (std::vector<std::string>{"forever", "forever-beta", "retail"}));
}

TEST(GamesWithoutAppData, ListAndOfferWorkAndTheSettingsCommandsFail) {
  CommandFixture f(/*with_app_data=*/false);
  EXPECT_EQ(f.reply("game_list"), list_of("forever", "Forever"));
  EXPECT_EQ(f.reply("game_offer"), "null");
  EXPECT_EQ(f.reply("games_state"), R"({"games":[]})");
  EXPECT_EQ(f.error_code("games_seen"), "settings_failed");
  EXPECT_EQ(f.error_code("game_select", R"({"flavor":"retail"})"), "settings_failed");
  // The first game_list settled on forever, and the failed game_select must leave that choice in
  // memory as it was.
  EXPECT_EQ(f.core().selected_game.copy(), &forever_flavor());
}

}  // namespace
}  // namespace brenmar
