/*
 * Checks path joining, folder making and name-twin lookup against real folder trees built in
 * temporary directories. The two table tests share one pattern: build a fresh root, let the row
 * plant its entries, make the call, then compare the error kind or the resulting path. The
 * remaining tests check single calls on a root, a name or a listing. Links are central throughout:
 * one below the root is refused, while the root itself may be reached through one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doubles/faulty_file_ops.h"
#include "file_names/file_name_rules.h"
#include "file_names/safe_paths.h"
#include "testing/expected_error.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using K = FolderError::Kind;
using testing::TempDir;
using testing::write_file;

// One row of a table test. `plant` runs after the root and its empty `elsewhere` folder exist and
// before the call under test, so links can point at `elsewhere`.
struct Case {
  const char* label;
  std::function<void(const fs::path&)> plant;
  std::string relative;
  std::optional<K> want;  // none: success
};

void plant_nothing(const fs::path&) {}

// Missing parts are accepted, and so is a file as the last part. A file in the middle gives
// NotAFolder, because nothing can lie below it.
TEST(SafeJoinDir, RefusesALinkAtAnyPosition) {
  const std::vector<Case> cases = {
      {"only x exists", [](const fs::path& r) { fs::create_directory(r / "x"); }, "x/y/z", std::nullopt},
      {"nothing exists", plant_nothing, "x/y/z", std::nullopt},
      {"z is a file", [](const fs::path& r) { write_file(r / "x" / "y" / "z", "f"); }, "x/y/z", std::nullopt},
      {"x is a link", [](const fs::path& r) { fs::create_directory_symlink(r / "elsewhere", r / "x"); }, "x/y/z",
       K::Link},
      {"y is a link",
       [](const fs::path& r) {
         fs::create_directory(r / "x");
         fs::create_directory_symlink(r / "elsewhere", r / "x" / "y");
       },
       "x/y/z", K::Link},
      {"z is a dangling link",
       [](const fs::path& r) {
         fs::create_directories(r / "x" / "y");
         // The target is never created, so a check that follows links would report nothing there
         // and accept the path. Only looking at the link itself gives Link.
         fs::create_symlink(r / "nowhere", r / "x" / "y" / "z");
       },
       "x/y/z", K::Link},
      {"x is a file", [](const fs::path& r) { write_file(r / "x", "f"); }, "x/y/z", K::NotAFolder},
      {"a parent part", plant_nothing, "x/../y", K::ParentPart},
  };
  WindowsFileNameRules rules;
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "elsewhere");
    c.plant(root);
    auto r = safe_join_dir(root, c.relative, rules);
    if (c.want) {
      // The assertion leaves the whole test, so `r.error()` is read only when there is an error,
      // and later rows do not run after a failure here.
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(folder_error_name(r.error().kind), folder_error_name(*c.want)) << c.label;
    } else {
      ASSERT_TRUE(r) << c.label << ": " << folder_error_name(r.error().kind);
      // The expected path is fixed, so each row that succeeds must use `x/y/z` as its relative
      // path.
      EXPECT_EQ(*r, root / "x" / "y" / "z") << c.label;
    }
  }
}

TEST(SafeJoinDir, LooksAtTheRootThroughLinks) {
  TempDir dir;
  WindowsFileNameRules rules;
  fs::create_directory(dir / "game");
  fs::create_directory_symlink(dir / "game", dir / "linked-game");
  // The result keeps the root as it was given, not the link's target, and `Interface` need not
  // exist.
  EXPECT_EQ(safe_join_dir(dir / "linked-game", "Interface", rules).value(), dir / "linked-game" / "Interface");
  write_file(dir / "file", "f");
  EXPECT_EQ(testing::error_of(safe_join_dir(dir / "file", "a", rules)).kind, K::RootNotFolder);
  EXPECT_EQ(testing::error_of(safe_join_dir(dir / "missing", "a", rules)).kind, K::IoText);
  fs::create_symlink(dir / "missing", dir / "dangling");
  // The root is followed, so a dangling link gives the same kind as a missing root.
  EXPECT_EQ(testing::error_of(safe_join_dir(dir / "dangling", "a", rules)).kind, K::IoText);
}

TEST(SafeMakeDir, MakesOneLevelOnlyAndNeverThroughALink) {
  const std::vector<Case> cases = {
      {"parent there", [](const fs::path& r) { fs::create_directory(r / "a"); }, "a/b", std::nullopt},
      {"already a folder", [](const fs::path& r) { fs::create_directories(r / "a" / "b"); }, "a/b", std::nullopt},
      {"parent missing", plant_nothing, "a/b", K::WriteFailed},
      {"a link there",
       [](const fs::path& r) {
         fs::create_directory(r / "a");
         fs::create_directory_symlink(r / "elsewhere", r / "a" / "b");
       },
       "a/b", K::Link},
      {"a file there", [](const fs::path& r) { write_file(r / "a" / "b", "f"); }, "a/b", K::NotAFolder},
      {"a refused name", plant_nothing, "a/CON", K::NameRefused},
      {"an empty part", plant_nothing, "a//b", K::EmptyPart},
  };
  WindowsFileNameRules rules;
  SystemFileOps system;
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "elsewhere");
    c.plant(root);
    auto r = safe_make_dir(root, c.relative, rules, system);
    if (c.want) {
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(folder_error_name(r.error().kind), folder_error_name(*c.want)) << c.label;
    } else {
      ASSERT_TRUE(r) << c.label;
      EXPECT_TRUE(is_real_folder(root / "a" / "b")) << c.label;
    }
    // Checked for refused rows as well: an entry here would mean that a folder was made through
    // the planted link.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << c.label;
  }

  TempDir dir;
  FaultyFileOps ops(system);
  // The first MakeFolder call fails with EROFS. The comparison below covers the whole error, so
  // both the ReadOnly kind and the errno value must come through.
  ops.fail_call(FileOp::MakeFolder, 1, EROFS);
  EXPECT_EQ(testing::error_of(safe_make_dir(dir.path(), "a", rules, ops)),
            FolderError::write_failed({WriteFailureKind::ReadOnly, EROFS}));
}

TEST(SafeJoinName, TakesOneName) {
  TempDir dir;
  WindowsFileNameRules rules;
  EXPECT_EQ(safe_join_name(dir.path(), "MyAddon", rules).value(), dir / "MyAddon");
  EXPECT_EQ(testing::error_of(safe_join_name(dir.path(), "a/b", rules)).kind, K::NotAFolder);
  EXPECT_EQ(testing::error_of(safe_join_name(dir.path(), "..", rules)).kind, K::ParentPart);
  EXPECT_EQ(testing::error_of(safe_join_name(dir.path(), "a:b", rules)).kind, K::NameRefused);
  // An empty name is EmptyPath, unlike the empty part inside `a//b`, which is EmptyPart.
  EXPECT_EQ(testing::error_of(safe_join_name(dir.path(), "", rules)).kind, K::EmptyPath);
}

TEST(FindNameTwins, FindsEverySpellingTheGameWouldConfuse) {
  TempDir dir;
  WindowsFileNameRules rules;
  // The first two names differ only in case, so this needs a case-sensitive file system. The last
  // literal is split because a hex escape would otherwise take the following `e` as another digit.
  for (const char* name : {"MyAddon", "myaddon", "MYADDON.old", "Other",
                           "Stra\xc3\x9f"
                           "e"}) {
    fs::create_directory(dir / name);
  }
  // The whole name must match, so `MYADDON.old` is left out. The expected order is fixed too, with
  // the uppercase `M` first.
  EXPECT_EQ(find_name_twins(dir.path(), "MyADDON", rules).value(), (std::vector<std::string>{"MyAddon", "myaddon"}));
  EXPECT_EQ(find_name_twins(dir.path(),
                            "STRA\xc3\x9f"
                            "E",
                            rules)
                .value(),
            (std::vector<std::string>{"Stra\xc3\x9f"
                                      "e"}));
  // The sharp s is not expanded to `SS`, so this spelling finds no twin.
  EXPECT_TRUE(find_name_twins(dir.path(), "STRASSE", rules).value().empty());
  // A missing folder gives an empty list, while a file in its place is an error.
  EXPECT_TRUE(find_name_twins(dir / "missing", "x", rules).value().empty());
  write_file(dir / "file", "f");
  EXPECT_EQ(testing::error_of(find_name_twins(dir / "file", "x", rules)).kind, K::IoText);
}

}  // namespace
}  // namespace brenmar
