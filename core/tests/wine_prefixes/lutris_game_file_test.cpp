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
  const Case cases[] = {
      {"as Lutris writes it", testing::lutris_game_text("/home/u/Games/battlenet"), "/home/u/Games/battlenet"},
      {"quoted, with a space", "game:\n  prefix: '/home/u/My Games/wow'\n", "/home/u/My Games/wow"},
      {"flow mapping", "game: {exe: x.exe, prefix: /pfx}\n", "/pfx"},
      {"a value that reads like the key", "game:\n  exe: prefix\n  prefix: /pfx\n", "/pfx"},
      {"the first of two", "game:\n  prefix: /one\n  prefix: /two\n", "/one"},
      {"a later document changes nothing", "game:\n  prefix: /one\n---\ngame:\n  prefix: /two\n", "/one"},
      {"relative, as written", "game:\n  prefix: Games/wow\n", "Games/wow"},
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
  for (const Case& c : cases) EXPECT_EQ(lutris_game_prefix(c.yaml), c.want) << c.name;

  // Exactly at the cap is read.
  std::string at_cap = "game:\n  prefix: /pfx\n#";
  at_cap += std::string(kLutrisGameFileCap - at_cap.size() - 1, 'x') + "\n";
  ASSERT_EQ(at_cap.size(), kLutrisGameFileCap);
  EXPECT_EQ(lutris_game_prefix(at_cap), "/pfx");

  // Nesting deep enough to exhaust a recursive reader is refused, not followed.
  EXPECT_EQ(lutris_game_prefix(std::string(10'000, '[') + std::string(10'000, ']')), std::nullopt);
}

}  // namespace
}  // namespace brenmar
