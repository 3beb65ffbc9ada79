/*
 * Pins how two small YAML readers draw a prefix path from text a launcher wrote:
 * lutris_game_prefix() from a game file, bottles_placeholder_path() from the placeholder of a
 * bottle kept elsewhere. The paths they return need not exist. Both refuse text that is malformed,
 * longer than kLutrisGameFileCap or nested very deep, and nullopt is the one answer for every kind
 * of failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/wine_prefixes.h"
#include "testing/wine_home.h"

namespace brenmar {
namespace {

TEST(LutrisGameFile, ThePrefixOfTheGameSectionOnly) {
  struct Case {
    const char* name;
    std::string yaml;
    std::optional<std::string> want;
  };
  // A non-empty `prefix` in the `game` mapping wins; a null or empty one lets `exe` decide, cut
  // before its last drive_c: /a/drive_c/b/drive_c/x.exe gives /a/drive_c/b. That exe must be
  // absolute, while a relative prefix is returned as it stands. A bare ~ is YAML's null, not the
  // home folder. A syntax error after the prefix still refuses the whole text.
  const Case cases[] = {
      {"as Lutris writes it", testing::lutris_game_text("/home/u/Games/battlenet"), "/home/u/Games/battlenet"},
      {"quoted, with a space", "game:\n  prefix: '/home/u/My Games/wow'\n", "/home/u/My Games/wow"},
      {"flow mapping", "game: {exe: x.exe, prefix: /pfx}\n", "/pfx"},
      {"a value that reads like the key", "game:\n  exe: prefix\n  prefix: /pfx\n", "/pfx"},
      {"the first of two", "game:\n  prefix: /one\n  prefix: /two\n", "/one"},
      {"a later document changes nothing", "game:\n  prefix: /one\n---\ngame:\n  prefix: /two\n", "/one"},
      {"relative, as written", "game:\n  prefix: Games/wow\n", "Games/wow"},
      // Lutris runs a game without a prefix in the one its executable lies in. PyYAML,
      // which Lutris writes with, folds a long plain value and escapes what is not ASCII.
      {"exe only, folded as Lutris writes a long path",
       "game:\n  exe: /home/user/Games/world-of-warcraft-classic/drive_c/Program Files (x86)/Battle.net/Battle.net\n"
       "    Launcher.exe\ngame_slug: world-of-warcraft-classic\nname: World of Warcraft Classic\nrunner: wine\n"
       "wine:\n  version: lutris-GE-Proton8-26-x86_64\n",
       "/home/user/Games/world-of-warcraft-classic"},
      {"exe only, double-quoted with escapes",
       "game:\n  arch: win64\n  exe: \"/home/j\\xF6rg/Games/battlenet/drive_c/Program Files "
       "(x86)/Battle.net/Battle.net\\\n"
       "    \\ Launcher.exe\"\nname: Battle.net\nrequires: null\nrunner: wine\n",
       "/home/j\xC3\xB6rg/Games/battlenet"},
      {"exe only, not absolute", "game:\n  exe: ~/Games/wow/drive_c/Wow.exe\n", std::nullopt},
      {"a null prefix gives way to the exe", "game:\n  exe: /pfx/drive_c/x.exe\n  prefix: ~\n", "/pfx"},
      {"an empty prefix gives way to the exe", "game:\n  exe: /pfx/drive_c/x.exe\n  prefix: ''\n", "/pfx"},
      {"the prefix wins over the exe", "game:\n  exe: /a/drive_c/x.exe\n  prefix: /b\n", "/b"},
      {"exe in nested drive_c folders: the innermost", "game:\n  exe: /a/drive_c/b/drive_c/x.exe\n", "/a/drive_c/b"},
      {"exe in no prefix", "game:\n  exe: /opt/wow/Wow.exe\n", std::nullopt},
      {"exe outside the game section", "exe: /pfx/drive_c/x.exe\ngame:\n  arch: win64\n", std::nullopt},
      {"prefix outside the game section", "prefix: /pfx\ngame:\n  exe: x.exe\n", std::nullopt},
      {"prefix one level deeper", "game:\n  wine:\n    prefix: /pfx\n", std::nullopt},
      {"game as a list", "game:\n  - prefix: /pfx\n", std::nullopt},
      {"prefix as a mapping", "game:\n  prefix:\n    path: /pfx\n", std::nullopt},
      {"prefix through an alias", "base: &p /pfx\ngame:\n  prefix: *p\n", std::nullopt},
      {"game under a mapping key", "? {a: b}\n: x\ngame:\n  prefix: /pfx\n", "/pfx"},
      {"not YAML: an open list", "game:\n  prefix: /pfx\n  exe: [unclosed\n", std::nullopt},
      {"not YAML: a tab indent", "game:\n\tprefix: /pfx\n", std::nullopt},
      {"not YAML: binary", std::string("\x00\xff\xfe game: {prefix: /pfx}", 24), std::nullopt},
      {"empty", "", std::nullopt},
      {"one over the cap", "game:\n  prefix: /pfx\n# " + std::string(kLutrisGameFileCap, 'x') + "\n", std::nullopt},
  };
  // The binary text has its length of 24 bytes spelled out because it starts with a zero byte and
  // would otherwise be empty. A failure prints the name, since some texts are huge or binary.
  for (const Case& c : cases) EXPECT_EQ(lutris_game_prefix(c.yaml), c.want) << c.name;

  // Exactly at the cap is read.
  std::string at_cap = "game:\n  prefix: /pfx\n#";
  // The opening text is 22 bytes and the newline one more, so the filler is the cap less 23. It
  // sits in a YAML comment, which leaves size as the only thing under test.
  at_cap += std::string(kLutrisGameFileCap - at_cap.size() - 1, 'x') + "\n";
  // Without this check a wrong filler length could move the text off the limit, and the next line
  // would prove nothing about it.
  ASSERT_EQ(at_cap.size(), kLutrisGameFileCap);
  EXPECT_EQ(lutris_game_prefix(at_cap), "/pfx");

  // Nesting deep enough to exhaust a recursive reader is refused, not followed.
  EXPECT_EQ(lutris_game_prefix(std::string(10'000, '[') + std::string(10'000, ']')), std::nullopt);
}

// Unlike a game file, a placeholder has no second source: a null or empty Path ends in nullopt.
// The key is matched by case and only at the top level.
TEST(BottlesPlaceholder, ThePathOfTheTopLevelMapping) {
  struct Case {
    const char* name;
    std::string yaml;
    std::optional<std::string> want;
  };
  // Bottles writes the file with PyYAML: plain when it can, double-quoted with escapes
  // when the path holds ": " or what is not ASCII.
  const Case cases[] = {
      {"as Bottles writes it", "Path: /mnt/games/Bottles/Battle.net\n", "/mnt/games/Bottles/Battle.net"},
      {"with a space, beside other keys", "Custom_Path: true\nPath: /mnt/Second Disk/Bottles/WoW\nVersions: {}\n",
       "/mnt/Second Disk/Bottles/WoW"},
      {"double-quoted with escapes", "Path: \"/media/j\\xF6rg/Spiele: 2/Bottles/WoW\"\n",
       "/media/j\xC3\xB6rg/Spiele: 2/Bottles/WoW"},
      {"the key in another case", "path: /mnt/games/Bottles/WoW\n", std::nullopt},
      {"one level deeper", "Bottle:\n  Path: /mnt/games/Bottles/WoW\n", std::nullopt},
      {"null", "Path: null\n", std::nullopt},
      {"empty", "Path:\n", std::nullopt},
      {"not YAML", "Path: [/mnt/games\n", std::nullopt},
      {"one over the cap", "Path: /pfx\n# " + std::string(kLutrisGameFileCap, 'x') + "\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bottles_placeholder_path(c.yaml), c.want) << c.name;
  // Braces nest mappings where the Lutris test nests lists, so both kinds of depth are tried.
  EXPECT_EQ(bottles_placeholder_path(std::string(10'000, '{') + std::string(10'000, '}')), std::nullopt);
}

}  // namespace
}  // namespace brenmar
