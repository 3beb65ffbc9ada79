/*
 * Checks the rules for relative paths and the errors that folder work reports. A path first passes
 * a check of its shape, then the file name rules for each part; the first refusal decides the kind
 * of error. The later tests follow a failed write from its errno to a kind, and from there to a
 * short word and to the code of the message the user sees.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "file_names/relative_path.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using K = FolderError::Kind;

// Whole-path rules come before the parts: a NUL, then a leading '/', then the parts from left to
// right. So "/" is absolute rather than a path with empty parts.
TEST(CheckRelativePath, RefusesEachShapeInOrder) {
  struct Case {
    std::string path;
    std::optional<K> want;  // none: accepted
  };
  // Lengths are given where a NUL is inside, since the literal would otherwise end there. A
  // backslash does not separate parts here, so "a\..\b" is a single odd name and passes; the file
  // name rules refuse it later.
  const std::vector<Case> cases = {
      {"", K::EmptyPath},
      {"/a", K::AbsolutePath},
      {"/", K::AbsolutePath},
      {std::string("/a\0b", 4), K::NulByte},  // NUL wins over the leading '/'
      {std::string("a\0", 2), K::NulByte},
      {"a//b", K::EmptyPart},
      {"a/", K::EmptyPart},
      {"a/./b", K::DotPart},
      {".", K::DotPart},
      {"a/../b", K::ParentPart},
      {"..", K::ParentPart},
      {"../evil.lua", K::ParentPart},
      {"a/.//..", K::DotPart},  // the first bad part decides
      {"...", std::nullopt},
      {".a", std::nullopt},
      {"a\\b", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"C:/x.lua", std::nullopt},
      {"Addon/Libs/x.lua", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = check_relative_path(c.path);
    if (c.want) {
      // Must end the test on failure, because the next line reads an error that an accepted path
      // does not have.
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(folder_error_name(got.error().kind), folder_error_name(*c.want)) << c.path;
    } else {
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(*got, c.path);
    }
  }
}

// Both checks in one call: an accepted path comes back unchanged, and a refusal by name carries
// the platform and the reason.
TEST(CheckedRelativePath, AddsTheFileNameRules) {
  WindowsFileNameRules rules;
  EXPECT_EQ(checked_relative_path("Addon/x.lua", rules).value(), "Addon/x.lua");
  auto refused = checked_relative_path("Addon/CON/x.lua", rules);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FolderError::name_refused("Windows", "a name is a reserved device name"));
  auto backslash = checked_relative_path("a\\b.lua", rules);
  ASSERT_FALSE(backslash);
  EXPECT_EQ(backslash.error().message, "a name holds a character Windows forbids");
  // The path rule runs first.
  EXPECT_EQ(testing::error_of(checked_relative_path("../CON", rules)).kind, K::ParentPart);
}

// Splits at '/' alone and drops nothing, so n separators give n + 1 parts: "/a/" has two and gives
// "", "a", "". An empty path is one empty part, not none.
TEST(SplitRelativePath, KeepsEmptyParts) {
  using Parts = std::vector<std::string_view>;
  struct Case {
    std::string path;
    Parts want;
  };
  const std::vector<Case> cases = {
      {"Addon/Libs/x.lua", {"Addon", "Libs", "x.lua"}},
      {"x", {"x"}},
      {"", {""}},
      {"a//b", {"a", "", "b"}},
      {"/a/", {"", "a", ""}},
      {"a\\b", {"a\\b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_relative_path(c.path), c.want) << c.path;
}

// Sends each errno through the whole chain. Numbers without a kind of their own, ENOTDIR, EEXIST
// and 0 among them, become Unknown and write_failed.
TEST(ClassifyWriteError, MapsErrnoToKinds) {
  struct Case {
    int e;
    WriteFailureKind kind;
    const char* code;
  };
  const std::vector<Case> cases = {
      {EBUSY, WriteFailureKind::InUse, "write_in_use"},    {ETXTBSY, WriteFailureKind::InUse, "write_in_use"},
      {ENOSPC, WriteFailureKind::DiskFull, "disk_full"},   {EDQUOT, WriteFailureKind::DiskFull, "disk_full"},
      {EROFS, WriteFailureKind::ReadOnly, "read_only"},    {ENOENT, WriteFailureKind::Missing, "addons_missing"},
      {EACCES, WriteFailureKind::Denied, "write_denied"},  {EPERM, WriteFailureKind::Denied, "write_denied"},
      {ELOOP, WriteFailureKind::Link, "folder_link"},      {ENOTDIR, WriteFailureKind::Unknown, "write_failed"},
      {EEXIST, WriteFailureKind::Unknown, "write_failed"}, {0, WriteFailureKind::Unknown, "write_failed"},
  };
  for (const Case& c : cases) {
    const WriteFailure f = classify_write_error(c.e);
    EXPECT_EQ(f.kind, c.kind) << c.e;
    // The number itself is kept beside the kind, so Unknown still tells which error it was.
    EXPECT_EQ(f.code, c.e);
    EXPECT_EQ(write_failure_code(f.kind), c.code) << c.e;
    EXPECT_EQ(folder_error_code(folder_write_error(c.e)), c.code) << c.e;
    // A failed undo reports the code of the write failure it carries, not one of its own.
    EXPECT_EQ(folder_error_code(FolderError::undo_failed(f)), c.code) << c.e;
  }
}

TEST(WriteFailureWord, OneWordPerKindInThePagesOrder) {
  using W = WriteFailureKind;
  const std::vector<std::pair<W, std::string_view>> cases = {
      {W::InUse, "in_use"},    {W::Denied, "denied"}, {W::DiskFull, "disk_full"}, {W::ReadOnly, "read_only"},
      {W::Missing, "missing"}, {W::Link, "link"},     {W::Unknown, "unknown"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The enumerator's value has to equal its place in this list, so reordering the enumeration
    // fails here even if each word stays right.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first), i) << cases[i].second;
    EXPECT_EQ(write_failure_word(cases[i].first), cases[i].second);
  }
}

TEST(FolderErrorCode, MapsTheOtherKinds) {
  EXPECT_EQ(folder_error_code(FolderError::of(K::NotOurs)), "not_ours");
  EXPECT_EQ(folder_error_code(FolderError::of(K::AddonsMissing)), "addons_missing");
  EXPECT_EQ(folder_error_code(FolderError::of(K::Link)), "folder_link");
  // Kinds without a message of their own share write_failed, a refused name among them.
  for (K k : {K::EmptyPath, K::AlreadyThere, K::NotAFolder, K::RootNotFolder, K::NotInstalled, K::NameRefused}) {
    EXPECT_EQ(folder_error_code(FolderError::of(k)), "write_failed") << folder_error_name(k);
  }
  EXPECT_EQ(folder_error_code(io_error_text(EIO)), "write_failed");
  EXPECT_FALSE(io_error_text(EIO).message.empty());
}

}  // namespace
}  // namespace brenmar
