/*
 * Checks looking up names without regard to letter case, first for one entry of a folder and then
 * for a relative path of several parts. The expected value is the path as spelled on disk, not as
 * asked for. The trees hold names that differ only in case, so the tests need a file system that
 * keeps them apart.
 */
#include "game/name_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FindEntryIgnoringCase, PrefersTheExactNameThenTheFirstTwin) {
  TempDir dir;
  write_file(dir / "Interface", "exact");
  write_file(dir / "INTERFACE", "twin");
  write_file(dir / "\xC3\x89t\xC3\xA9", "accented");  // Été
  write_file(dir / "zeta", "z");
  write_file(dir / "ZETA", "Z");
  fs::create_symlink(dir / "zeta", dir / "Linked");
  // The literal is split because an e right after \x9F would be read as one more hex digit.
  write_file(dir /
                 "stra\xC3\x9F"
                 "e",
             "sharp s");

  struct Case {
    const char* name;
    std::optional<fs::path> want;
  };
  // INTERFACE comes before Interface in byte order because upper-case letters have lower values,
  // and ZETA comes before zeta for the same reason. The empty name, ".." and "a/b" are not names
  // of a single entry, so they find nothing instead of leading to another folder.
  const Case cases[] = {
      {"Interface", dir / "Interface"},
      {"interface", dir / "INTERFACE"},                  // first twin in byte order
      {"\xC3\xA9t\xC3\xA9", dir / "\xC3\x89t\xC3\xA9"},  // été finds Été
      {"Zeta", dir / "ZETA"},
      {"linked", dir / "Linked"},  // a link is found; callers refuse it
      {"STRASSE", std::nullopt},   // ß folds to itself, not to SS
      {"STRA\xC3\x9F"
       "E",
       dir / "stra\xC3\x9F"
             "e"},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"a/b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_entry_ignoring_case(dir.path(), c.name), c.want) << c.name;
  EXPECT_EQ(find_entry_ignoring_case(dir / "zeta", "x"), std::nullopt);  // not a folder
}

TEST(FindPathIgnoringCase, WalksRealFoldersOnly) {
  TempDir dir;
  fs::create_directories(dir / "interface/AddOns/MyAddon");
  fs::create_directories(dir / "real/AddOns");
  fs::create_directories(dir / "linked");
  fs::create_directory_symlink(dir / "real", dir / "linked/Interface");
  EXPECT_EQ(find_path_ignoring_case(dir.path(), "Interface/addons/myaddon"), dir / "interface/AddOns/MyAddon");
  // Empty parts from a doubled or final slash are skipped.
  EXPECT_EQ(find_path_ignoring_case(dir.path(), "Interface//AddOns/"), dir / "interface/AddOns");
  EXPECT_EQ(find_path_ignoring_case(dir / "linked", "Interface"), dir / "linked/Interface");
  // A link may be the last part, as above, but the walk does not go through one to reach further
  // parts, even though AddOns exists behind it.
  EXPECT_EQ(find_path_ignoring_case(dir / "linked", "Interface/AddOns"), std::nullopt);
  EXPECT_EQ(find_path_ignoring_case(dir.path(), "Interface/Missing"), std::nullopt);
}

}  // namespace
}  // namespace brenmar
