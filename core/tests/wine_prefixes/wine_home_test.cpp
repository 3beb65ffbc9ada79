// Detection over a home where the launchers made their own Wine prefixes: Lutris,
// Bottles (also as a Flatpak) and Steam compatibility prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/detect.h"
#include "game/game_folder.h"
#include "managers/manager_detect.h"
#include "platform/disks.h"
#include "platform/processes.h"
#include "platform/programs.h"
#include "platform/wine_prefixes.h"
#include "platform/wine_registry.h"
#include "testing/recording_spawner.h"
#include "testing/temp_dir.h"
#include "testing/wine_home.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class WineHome : public ::testing::Test {
 protected:
  WineHome() {
    home_ = root_ / "home";
    lutris_ = home_ / "Games/battlenet";
    lutris_local_ = home_ / "Games/classic";
    bottle_ = home_ / ".local/share/bottles/bottles/Battle.net";
    flatpak_bottle_ = home_ / ".var/app/com.usebottles.bottles/data/bottles/bottles/WoW";
    // Steam's usual link to its own folder: the same prefixes by two names, found once
    // by the first name the list gives.
    fs::create_directories(home_ / ".local/share/Steam");
    fs::create_directories(home_ / ".steam");
    fs::create_symlink(home_ / ".local/share/Steam", home_ / ".steam/steam");
    const fs::path steam = home_ / ".steam/steam/steamapps/compatdata";
    steam_a_ = steam / "2841123456/pfx";
    steam_b_ = steam / "3312345678/pfx";
    for (const fs::path& prefix : prefixes()) {
      testing::make_wine_prefix(prefix);
      games_.push_back(testing::add_prefix_game(prefix));
    }
    // The Bottles bottle also names its game in its registry and product database.
    testing::write_system_reg(bottle_, testing::kPrefixGameWindowsPath);
    testing::write_product_db(bottle_, "wow", testing::kPrefixGameWindowsPath);

    const fs::path lutris_games = home_ / ".config/lutris/games";
    write_file(lutris_games / "battlenet-1700000000.yml", testing::lutris_game_text(lutris_.native()));
    // The same prefix by another spelling.
    write_file(lutris_games / "battlenet-1700000001.yml", testing::lutris_game_text(lutris_.native() + "/"));
    write_file(home_ / ".local/share/lutris/games/classic-1700000002.yml",
               testing::lutris_game_text(lutris_local_.native()));
    bad_prefix("not-yaml", [](const std::string& p) { return "game:\n  prefix: " + p + "\n  exe: [unclosed\n"; });
    bad_prefix("huge", [](const std::string& p) {
      return testing::lutris_game_text(p) + "# " + std::string(kLutrisGameFileCap, 'x') + "\n";
    });
    bad_prefix("relative", [this](const std::string& p) {
      return testing::lutris_game_text(fs::path(p).lexically_relative(home_).native());
    });
    write_file(lutris_games / "missing.yml", testing::lutris_game_text((home_ / "Games/missing").native()));
    // A prefix that is a link from home to a prefix outside it.
    testing::make_wine_prefix(root_ / "outside/pfx");
    testing::add_prefix_game(root_ / "outside/pfx");
    fs::create_symlink(root_ / "outside/pfx", home_ / "Games/linked");
    write_file(lutris_games / "linked.yml", testing::lutris_game_text((home_ / "Games/linked").native()));
    // A bottle without drive_c is no prefix.
    fs::create_directories(home_ / ".local/share/bottles/bottles/Empty");
  }

  // A real prefix with a game that only a bad Lutris file names.
  template <class Text>
  void bad_prefix(const std::string& name, Text text) {
    const fs::path prefix = home_ / "Games" / name;
    testing::make_wine_prefix(prefix);
    testing::add_prefix_game(prefix);
    write_file(home_ / ".config/lutris/games" / (name + ".yml"), text(prefix.native()));
  }

  ProcessEnvironment env() const { return ProcessEnvironment({{"HOME", home_.native()}}); }
  std::vector<fs::path> prefixes() const {
    return {lutris_, lutris_local_, bottle_, flatpak_bottle_, steam_a_, steam_b_};
  }
  // The game folder (the folder above the flavor folder) made in `prefix`.
  fs::path game_of(const fs::path& prefix) const {
    const auto all = prefixes();
    return games_[static_cast<std::size_t>(std::find(all.begin(), all.end(), prefix) - all.begin())].parent_path();
  }

  testing::TempDir root_;
  fs::path home_;
  fs::path lutris_;
  fs::path lutris_local_;
  fs::path bottle_;
  fs::path flatpak_bottle_;
  fs::path steam_a_;
  fs::path steam_b_;
  std::vector<fs::path> games_;  // the retail folder of each prefix, in prefix order
};

TEST_F(WineHome, EveryLauncherPrefixInOrderOnceEach) {
  EXPECT_EQ(find_wine_prefixes(env()), prefixes());

  // $WINEPREFIX comes first, ~/.wine next, each once.
  testing::make_wine_prefix(home_ / ".wine");
  std::vector<fs::path> want = prefixes();
  want.insert(want.begin(), home_ / ".wine");
  EXPECT_EQ(find_wine_prefixes(env()), want);
  want.insert(want.begin(), steam_b_);
  want.pop_back();
  EXPECT_EQ(find_wine_prefixes(env().with("WINEPREFIX", steam_b_.native())), want);

  // No home: the named prefix alone.
  EXPECT_EQ(find_wine_prefixes(ProcessEnvironment({{"WINEPREFIX", bottle_.native()}})), std::vector<fs::path>{bottle_});
}

// Steam makes a prefix for every game it runs under Proton: a player's game may be in
// the hundredth of them. Every prefix is read, in order, each road in each.
TEST_F(WineHome, AGameInAnyOfManySteamPrefixesIsFound) {
  const fs::path compat = home_ / ".steam/steam/steamapps/compatdata";
  std::vector<fs::path> want = prefixes();
  for (int i = 0; i < 90; ++i) {
    want.push_back(compat / std::to_string(4000000100 + i) / "pfx");
    testing::make_wine_prefix(want.back());
  }
  ASSERT_EQ(find_wine_prefixes(env()), want);

  struct Case {
    const char* name;
    std::size_t place;   // in the prefix list
    const char* folder;  // the game folder on its C: drive
    bool registry;       // named by the registry (else by the product database)
  };
  const Case cases[] = {
      {"the 65th prefix, by the registry", 64, "Games/World of Warcraft", true},
      {"the 80th prefix, by the product database", 79, "Blizzard/World of Warcraft", false},
      {"the last prefix, by the registry", want.size() - 1, "WoW", true},
  };
  std::vector<fs::path> games;
  for (const Case& c : cases) {
    const fs::path prefix = want[c.place];
    std::string windows = "C:\\" + std::string(c.folder);
    std::replace(windows.begin(), windows.end(), '/', '\\');
    if (c.registry) {
      testing::write_system_reg(prefix, windows);
    } else {
      testing::write_product_db(prefix, "wow", windows);
    }
    const fs::path retail = prefix / "drive_c" / c.folder / "_retail_";
    write_file(retail / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
    games.push_back(retail);
  }
  const auto list = std::make_shared<HomeWinePrefixes>(env());
  const LinuxDisks disks(list, root_ / "no-mountinfo", root_ / "no-sys");
  const auto found = scan_game_folder(game_scan_roots(detection_registries(list->list()), disks));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NE(std::find_if(found.begin(), found.end(), [&](const GameInstall& g) { return g.folder == games[i]; }),
              found.end());
  }
}

// The other forms the launchers write, each found in its place in the list: Lutris's
// "~/" and exe-only game files and its folders under the XDG variables, bottles made on
// a custom path (whose folder in the bottles folder holds only a placeholder), and
// launcher folders a player keeps elsewhere behind a link.
TEST_F(WineHome, EachFormALauncherWritesIsFoundInItsPlace) {
  struct Case {
    const char* name;
    fs::path file;  // the launcher's file, removed after the case
    std::string text;
    fs::path prefix;                   // made as a prefix
    std::optional<std::size_t> place;  // in prefixes(); none: not found
    ProcessEnvironment::Variables variables = {};
    // Links made before the case, in order, each at the first path and leading to the
    // second (a folder at the first is moved there); undone after it.
    std::vector<std::pair<fs::path, fs::path>> links = {};
  };
  const fs::path lutris_games = home_ / ".config/lutris/games";
  const fs::path bottles = home_ / ".local/share/bottles/bottles";
  const fs::path flatpak_bottles = home_ / ".var/app/com.usebottles.bottles/data/bottles/bottles";
  const fs::path disk = root_ / "media/j\xC3\xB6rg/Spiele: 2";
  // A link to another disk in a path Bottles wrote is the user's choice.
  fs::create_directories(root_ / "disk3");
  fs::create_symlink(root_ / "disk3", root_ / "games");
  const std::string exe = "/drive_c/Program Files (x86)/Battle.net/Battle.net Launcher.exe";
  const fs::path linked_lutris = root_ / "xdg-linked/lutris/games";
  const ProcessEnvironment::Variables linked_config = {{"XDG_CONFIG_HOME", (root_ / "xdg-linked").native()}};
  const fs::path compat = home_ / ".local/share/Steam/steamapps/compatdata";
  const fs::path listed_compat = home_ / ".steam/steam/steamapps/compatdata";  // the name found first
  const Case cases[] = {
      {"Lutris prefix under ~", lutris_games / "tilde-1700000003.yml", testing::lutris_game_text("~/Games/tilde"),
       home_ / "Games/tilde", 1},
      // PyYAML folds a long plain value onto the next line.
      {"Lutris exe only", lutris_games / "exe-only-1700000004.yml",
       "game:\n  exe: " + (home_ / "Games/exe-only").native() +
           "/drive_c/Program Files (x86)/Battle.net/Battle.net\n    Launcher.exe\ngame_slug: battlenet\n"
           "name: Battle.net\nrunner: wine\nsystem:\n  exclude_processes: Agent.exe \"Battle.net Helper.exe\"\n",
       home_ / "Games/exe-only", 1},
      {"Lutris exe only, not absolute", lutris_games / "exe-tilde.yml", "game:\n  exe: ~/Games/exe-tilde" + exe + "\n",
       home_ / "Games/exe-tilde", std::nullopt},
      {"Lutris exe in no prefix", lutris_games / "no-drive.yml",
       "game:\n  exe: " + (home_ / "Games/no-drive/Wow.exe").native() + "\n", home_ / "Games/no-drive", std::nullopt},
      {"Lutris under $XDG_CONFIG_HOME",
       root_ / "xdg-config/lutris/games/wow-1700000005.yml",
       testing::lutris_game_text((home_ / "Games/xdg-config").native()),
       home_ / "Games/xdg-config",
       0,
       {{"XDG_CONFIG_HOME", (root_ / "xdg-config").native()}}},
      {"Lutris under $XDG_DATA_HOME, after $XDG_CONFIG_HOME",
       root_ / "xdg-data/lutris/games/wow-1700000006.yml",
       testing::lutris_game_text((home_ / "Games/xdg-data").native()),
       home_ / "Games/xdg-data",
       0,
       {{"XDG_CONFIG_HOME", (root_ / "xdg-config").native()}, {"XDG_DATA_HOME", (root_ / "xdg-data").native()}}},
      {"Lutris under a relative $XDG_DATA_HOME",
       home_ / "xdg-data/lutris/games/wow-1700000007.yml",
       testing::lutris_game_text((home_ / "Games/xdg-relative").native()),
       home_ / "Games/xdg-relative",
       std::nullopt,
       {{"XDG_DATA_HOME", "xdg-data"}}},
      {"bottle on a custom path", bottles / "Battle.net 2/placeholder.yml",
       "Path: " + (root_ / "disk2/Bottles/Battle.net 2").native() + "\n", root_ / "disk2/Bottles/Battle.net 2", 3},
      {"Flatpak bottle on a custom path, quoted", flatpak_bottles / "Classic/placeholder.yml",
       "Path: \"" + root_.path().native() + "/media/j\\xF6rg/Spiele: 2/Bottles/Classic\"\n", disk / "Bottles/Classic",
       3},
      {"bottle on a custom path through a link", bottles / "Linked/placeholder.yml",
       "Path: " + (root_ / "games/Bottles/Linked").native() + "\n", root_ / "games/Bottles/Linked", 3},
      {"bottle placeholder naming no prefix", bottles / "Gone/placeholder.yml",
       "Path: " + (root_ / "disk2/Bottles/Gone").native() + "\n", root_ / "disk2/Bottles/Gone/not-here", std::nullopt},
      {"bottle placeholder with a relative path", bottles / "Relative/placeholder.yml", "Path: Bottles/Relative\n",
       bottles / "Relative/Bottles/Relative", std::nullopt},
      {"Lutris folder behind a link within home",
       linked_lutris / "wow-1700000008.yml",
       testing::lutris_game_text((home_ / "Games/dotfiles").native()),
       home_ / "Games/dotfiles",
       0,
       linked_config,
       {{linked_lutris, home_ / "dotfiles/lutris/games"}}},
      {"Lutris folder behind a link to another disk",
       linked_lutris / "wow-1700000009.yml",
       testing::lutris_game_text((home_ / "Games/other-disk").native()),
       home_ / "Games/other-disk",
       0,
       linked_config,
       {{linked_lutris, root_ / "disk4/lutris/games"}}},
      {"bottles folder behind a link within home",
       bottles / "Zed/bottle.yml",
       "Name: Zed\n",
       bottles / "Zed",
       3,
       {},
       {{bottles, home_ / "dotfiles/bottles"}}},
      {"bottles folder behind a link to another disk",
       bottles / "Zed/bottle.yml",
       "Name: Zed\n",
       bottles / "Zed",
       3,
       {},
       {{bottles, root_ / "disk5/bottles"}}},
      {"a bottle linked out of home from a linked bottles folder",
       bottles / "Zed/bottle.yml",
       "Name: Zed\n",
       bottles / "Zed",
       std::nullopt,
       {},
       {{bottles, root_ / "disk5/bottles"}, {bottles / "Zed", root_ / "disk6/Zed"}}},
      {"Steam compatdata behind a link within home",
       listed_compat / "4000000000/pfx/user.reg",
       "",
       listed_compat / "4000000000/pfx",
       6,
       {},
       {{compat, home_ / "SteamLibrary/compatdata"}}},
      {"Steam compatdata behind a link to another disk",
       listed_compat / "4000000000/pfx/user.reg",
       "",
       listed_compat / "4000000000/pfx",
       6,
       {},
       {{compat, root_ / "disk7/compatdata"}}},
      {"Steam's folder behind a link to another disk",
       listed_compat / "4000000001/pfx/user.reg",
       "",
       listed_compat / "4000000001/pfx",
       6,
       {},
       {{home_ / ".local/share/Steam", root_ / "disk8/Steam"}}},
      {"a Steam prefix linked out of home from a linked compatdata",
       listed_compat / "4000000002/pfx/user.reg",
       "",
       listed_compat / "4000000002/pfx",
       std::nullopt,
       {},
       {{compat, root_ / "disk7/compatdata"}, {compat / "4000000002", root_ / "disk9/4000000002"}}},
  };
  for (const Case& c : cases) {
    std::vector<bool> moved;
    for (const auto& [at, target] : c.links) {
      fs::create_directories(at.parent_path());
      moved.push_back(fs::is_directory(fs::symlink_status(at)));
      if (moved.back()) {
        fs::create_directories(target.parent_path());
        fs::rename(at, target);
      } else {
        fs::create_directories(target);
      }
      fs::create_directory_symlink(target, at);
    }
    testing::make_wine_prefix(c.prefix);
    write_file(c.file, c.text);
    ProcessEnvironment e = env();
    for (const auto& [name, value] : c.variables) e = e.with(name, value);
    std::vector<fs::path> want = prefixes();
    if (c.place) want.insert(want.begin() + static_cast<std::ptrdiff_t>(*c.place), c.prefix);
    EXPECT_EQ(find_wine_prefixes(e), want) << c.name;
    fs::remove(c.file);
    // A prefix made inside a moved folder would come back with it.
    if (!c.links.empty()) fs::remove_all(c.prefix);
    for (std::size_t i = c.links.size(); i-- > 0;) {
      fs::remove(c.links[i].first);
      if (moved[i]) fs::rename(c.links[i].second, c.links[i].first);
    }
  }
}

TEST_F(WineHome, EveryInstallFoundOnceEachInPrefixOrder) {
  const auto list = std::make_shared<HomeWinePrefixes>(env());
  // The roots of the game scan: every prefix's candidates, then the usual folders on
  // the disks (here only the prefixes' drives, with no mount table).
  std::vector<fs::path> roots = detect_game_installs(list->list());
  // The bottle's registry also gives the install path below its game folder.
  const std::vector<fs::path> per_prefix = {
      game_of(lutris_),         game_of(lutris_local_), game_of(bottle_), game_of(bottle_) / "_retail_",
      game_of(flatpak_bottle_), game_of(steam_a_),      game_of(steam_b_)};
  EXPECT_EQ(roots, per_prefix);
  const LinuxDisks disks(list, root_ / "no-mountinfo", root_ / "no-sys");
  for (const auto& folder : fixed_disk_game_folders(disks)) roots.push_back(folder);

  std::vector<GameInstall> want;
  for (const fs::path& game : games_) want.push_back({game, &retail_flavor(), "Retail"});
  EXPECT_EQ(scan_game_folder(roots), want);
  // One detection's roots leave out the disk list's prefix drives, which the candidates
  // cover: the scan finds the same.
  EXPECT_EQ(scan_game_folder(game_scan_roots(WinePrefixRegistries(list->list(), kGameRegistryKeys), disks)), want);

  // Each prefix's registry and product database map through its own drives: the
  // bottle's C: is not the Lutris prefix's.
  EXPECT_EQ(detect_game_installs(std::vector<fs::path>{bottle_})[0], game_of(bottle_));
}

TEST_F(WineHome, AManagerInABottleStartsInThatBottle) {
  const std::string wowup_icon = "C:\\users\\steamuser\\AppData\\Local\\Programs\\WowUp\\WowUp.exe,0";
  const std::string wowup_path = "C:\\users\\steamuser\\AppData\\Local\\Programs\\WowUp\\WowUp.exe";
  const testing::UninstallEntry wowup{"WowUp", "WowUp 2.11.0", "", wowup_icon};
  const testing::UninstallEntry elsewhere{"WowUp", "WowUp 2.10.0", "", "D:\\WowUp\\WowUp.exe"};
  const testing::UninstallEntry curseforge{"CurseForge", "CurseForge", "Overwolf", "C:\\CF\\CurseForge.exe"};
  // The Lutris prefix lists WowUp on a drive it does not have: passed over.
  testing::write_system_reg(lutris_, std::nullopt, std::span(&elsewhere, 1));
  testing::write_system_reg(bottle_, testing::kPrefixGameWindowsPath, std::span(&wowup, 1));
  testing::write_system_reg(steam_a_, std::nullopt, std::span(&curseforge, 1));
  const fs::path wowup_exe = bottle_ / "drive_c/users/steamuser/AppData/Local/Programs/WowUp/WowUp.exe";
  write_file(wowup_exe, "MZ");

  auto spawner = std::make_shared<testing::RecordingSpawner>();
  const fs::path wine = root_ / "bin/wine";
  write_file(wine, "");
  WinePrograms programs(std::make_shared<HomeWinePrefixes>(env()), env(), spawner, wine.native());

  const std::vector<DetectedManager> want = {
      {ManagerKind::CurseForge, "C:\\CF\\CurseForge.exe", steam_a_ / "drive_c/CF/CurseForge.exe", steam_a_},
      {ManagerKind::WowUp, wowup_path, wowup_exe, bottle_},
  };
  const auto found = detect_managers(programs);
  ASSERT_EQ(found, want);

  ASSERT_TRUE(launch_manager(programs, found[1]));
  const auto started = spawner->requests();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, wine);
  EXPECT_EQ(started[0].arguments, (std::vector<std::string>{wine.native(), wowup_exe.native()}));
  EXPECT_EQ(testing::environment_value(started[0], "WINEPREFIX"), bottle_.native());
  EXPECT_EQ(testing::environment_value(started[0], "HOME"), home_.native());
  EXPECT_TRUE(started[0].new_session);

  // A program that is not there is not started: CurseForge's file is missing.
  EXPECT_FALSE(launch_manager(programs, found[0]));
  EXPECT_EQ(spawner->requests().size(), 1u);
}

// One detection's registries serve the game's road and the managers' (machine and user
// entries alike) with the answers each road gives alone; a registry written after it
// is read by the next detection.
TEST_F(WineHome, ADetectionsRoadsShareItsRegistriesAndTheNextOneReadsThemAgain) {
  const testing::UninstallEntry curseforge{"CurseForge", "CurseForge", "Overwolf", "C:\\CF\\CurseForge.exe"};
  testing::write_system_reg(steam_a_, std::nullopt, std::span(&curseforge, 1));
  // WowUp installs for the user alone: its entry is in the bottle's user.reg.
  const auto write_user_reg = [this](std::string_view name) {
    write_file(bottle_ / "user.reg",
               "WINE REGISTRY Version 2\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\WowUp] 1\n"
               "\"DisplayName\"=\"" +
                   std::string(name) + "\"\n\"DisplayIcon\"=\"C:\\\\WowUp\\\\WowUp.exe\"\n");
  };
  write_user_reg("WowUp 2.11.0");
  const auto list = std::make_shared<HomeWinePrefixes>(env());
  WinePrograms programs(list, env(), std::make_shared<testing::RecordingSpawner>());
  const std::vector<DetectedManager> both = {
      {ManagerKind::CurseForge, "C:\\CF\\CurseForge.exe", steam_a_ / "drive_c/CF/CurseForge.exe", steam_a_},
      {ManagerKind::WowUp, "C:\\WowUp\\WowUp.exe", bottle_ / "drive_c/WowUp/WowUp.exe", bottle_},
  };
  {
    const WinePrefixRegistries registries = detection_registries(list->list());
    EXPECT_EQ(detect_game_installs(registries), detect_game_installs(list->list()));
    EXPECT_EQ(detect_managers(programs, registries), both);
    EXPECT_EQ(detect_managers(programs), both);
  }

  // The game moves to another folder of the bottle and WowUp goes: the next detection
  // sees both.
  testing::write_system_reg(bottle_, "C:\\Games\\World of Warcraft");
  write_user_reg("Something else");
  const WinePrefixRegistries registries = detection_registries(list->list());
  const auto games = detect_game_installs(registries);
  EXPECT_NE(std::find(games.begin(), games.end(), bottle_ / "drive_c/Games/World of Warcraft"), games.end());
  EXPECT_EQ(detect_managers(programs, registries), std::vector<DetectedManager>(both.begin(), both.begin() + 1));
}

TEST_F(WineHome, AGameRunningInABottleIsSeenInItsOwnFolder) {
  const fs::path proc = root_ / "proc";
  const std::string exe = std::string(testing::kPrefixGameWindowsPath) + "\\_retail_\\Wow.exe";
  write_file(proc / "4242/cmdline", exe + std::string(1, '\0'));
  // As /proc shows a Wine program: its executable is Wine's loader.
  fs::create_symlink("/usr/lib/wine/wine64-preloader", proc / "4242/exe");
  write_file(proc / "4242/environ", "HOME=" + home_.native() + '\0' + "WINEPREFIX=" + bottle_.native() + '\0');
  const ProcReader processes(env(), proc);
  EXPECT_TRUE(program_running_in_folder(processes, game_of(bottle_)));
  // The same Windows path in another prefix is another folder.
  EXPECT_FALSE(program_running_in_folder(processes, game_of(lutris_)));
  EXPECT_FALSE(program_running_in_folder(processes, game_of(steam_a_)));
}

}  // namespace
}  // namespace brenmar
