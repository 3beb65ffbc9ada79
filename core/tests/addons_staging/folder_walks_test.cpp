/*
 * Tests three steps on real files in a temporary folder: walk_folder_files lists the files below
 * named folders, sha256_file_hex hashes one file, and check_local_changes compares folders with a
 * recorded list. The fixture's record() joins the first two into that list, as it would be after
 * an install; a case then changes the tree, and the check is run quick and thorough, with its own
 * listing and with one read beforehand. In those cases record() must run before the change, or the
 * change would become part of the record.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addons/folder_walks.h"
#include "game/toc.h"
#include "hash/sha256.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using testing::set_mtime;

std::vector<std::string> relative_paths(const std::vector<FolderWalkEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.relative_path);
  return out;
}

// The names are passed as B, A and the files are made in two opposite orders, so neither the
// caller's order nor the directory's may show in the result.
TEST(WalkFolderFiles, GivesTheSameSortedListWhateverTheCreationOrder) {
  TempDir dir;
  const std::vector<std::string> files = {"A/x.lua", "A/x/y.lua", "A/x-1.lua", "A/Z.lua", "A/a.lua", "B/b.lua"};
  for (const char* root : {"first", "second"}) {
    std::vector<std::string> order = files;
    if (std::string(root) == "second") std::reverse(order.begin(), order.end());
    for (const auto& f : order) write_file(dir / root / f, f);
  }
  const std::vector<std::string> names = {"B", "A"};
  auto first = walk_folder_files(dir / "first", names);
  auto second = walk_folder_files(dir / "second", names);
  ASSERT_TRUE(first && second);
  // Bytes decide: '-' < '.' < '/' and capitals first.
  const std::vector<std::string> want = {"A/Z.lua", "A/a.lua", "A/x-1.lua", "A/x.lua", "A/x/y.lua", "B/b.lua"};
  // The sort goes over whole relative paths. A walk that sorted the names within one folder at a
  // time would place x, and so A/x/y.lua, ahead of x-1.lua, because "x" is a prefix of "x-1.lua".
  EXPECT_EQ(relative_paths(*first), want);
  EXPECT_EQ(relative_paths(*second), want);
  // Entry 3 is A/x.lua. Its contents are its own relative path, and "A/x.lua" has 7 characters,
  // hence the size.
  const FolderWalkEntry& e = (*first)[3];
  EXPECT_EQ(e.full_path, dir / "first" / "A" / "x.lua");
  EXPECT_EQ(e.size, 7u);
  set_mtime(e.full_path, 1'700'000'000'123);
  EXPECT_EQ((*walk_folder_files(dir / "first", names))[3].modified, 1'700'000'000'123);
}

// One entry that is refused turns the whole result into nullopt; the walk does not hand back a
// shorter list that leaves it out.
TEST(WalkFolderFiles, RefusesWhatItCannotVouchFor) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> plant;
    std::vector<std::string> names = {"A"};
  };
  const std::vector<Case> cases = {
      {"a link inside", [](const fs::path& r) { fs::create_symlink(r / "A" / "a.lua", r / "A" / "link"); }},
      {"a folder link inside", [](const fs::path& r) { fs::create_directory_symlink(r / "B", r / "A" / "Libs"); }},
      {"the folder is a link", [](const fs::path& r) { fs::create_directory_symlink(r / "B", r / "L"); }, {"L"}},
      {"a FIFO inside", [](const fs::path& r) { ::mkfifo((r / "A" / "pipe").c_str(), 0600); }},
      {"a name that is not UTF-8", [](const fs::path& r) { write_file(r / "A" / "\xff.lua", "x"); }},
      {"a time before 1970", [](const fs::path& r) { set_mtime(r / "A" / "a.lua", -1000); }},
      {"a missing folder", [](const fs::path&) {}, {"A", "Gone"}},
      {"a file named as the folder", [](const fs::path& r) { write_file(r / "F", "x"); }, {"F"}},
      {"a parent name", [](const fs::path&) {}, {".."}},
      {"a name with a slash", [](const fs::path&) {}, {"A/sub"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "A" / "a.lua", "a");
    // A/sub is a real folder, so the case that asks for it is refused for the slash in the name
    // and not for being missing.
    write_file(dir / "A" / "sub" / "s.lua", "s");
    write_file(dir / "B" / "b.lua", "b");
    c.plant(dir.path());
    EXPECT_EQ(walk_folder_files(dir.path(), c.names), std::nullopt) << c.label;
  }
}

TEST(Sha256FileHex, HashesInChunks) {
  TempDir dir;
  const std::string big(300'000, 'h');
  write_file(dir / "big", big);
  EXPECT_EQ(sha256_file_hex(dir / "big"), sha256_hex(big));
  write_file(dir / "empty", "");
  EXPECT_EQ(sha256_file_hex(dir / "empty"), sha256_hex(std::string_view()));
  fs::create_symlink(dir / "big", dir / "link");
  // The link leads to a readable file and is still refused, while the empty file above has a hash:
  // nullopt means there was no regular file to hash under that name, not that it had no contents.
  EXPECT_EQ(sha256_file_hex(dir / "link"), std::nullopt);
  EXPECT_EQ(sha256_file_hex(dir.path()), std::nullopt);
  EXPECT_EQ(sha256_file_hex(dir / "none"), std::nullopt);
}

class LocalChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(addons() / "A" / "A.toc", "## Title: A\n");
    write_file(addons() / "A" / "Libs" / "x.lua", "x = 1");
    write_file(addons() / "B" / "b.lua", "b = 2");
    record();
  }

  fs::path addons() const { return dir_ / "AddOns"; }

  // What an install would record right now.
  void record() {
    files_.clear();
    const auto walked = walk_folder_files(addons(), folders_);
    ASSERT_TRUE(walked);
    for (const auto& e : *walked) {
      // The order of the walk is kept, because the check takes the same files in another order for
      // a change.
      files_.push_back({e.relative_path, e.size, *sha256_file_hex(e.full_path), e.modified});
    }
  }

  LocalChanges check(bool thorough) const { return check_local_changes(addons(), folders_, files_, thorough); }

  // The same check over the entries a view read of each folder (as the install view's
  // facts read them), taken instead of a listing of the walk's own.
  LocalChanges check_listed(bool thorough) const {
    std::map<std::string, std::optional<LookedFolder>> read;
    for (const std::string& name : folders_) read[name] = read_addon_folder(addons(), name, true).entries;
    // Each listing is handed out once: exchange leaves nullopt behind, so a second request for the
    // same name gets no listing.
    return check_local_changes(addons(), folders_, files_, thorough,
                               [&](const std::string& name) { return std::exchange(read[name], std::nullopt); });
  }

  TempDir dir_;
  std::vector<std::string> folders_ = {"A", "B"};
  std::vector<InstalledFile> files_;
};

// The quick check passes a file whose size and time match, whatever its contents; where only the
// time differs the contents decide, so a touched file is still Untouched. The thorough check goes
// by contents in both situations, which is why the two results differ in one case only.
TEST_F(LocalChangesTest, TellsUntouchedChangedAndMissingAddOns) {
  // The recorded time of A/A.toc, the first file, as each case's fresh setup made it.
  auto recorded = [this] { return files_[0].modified; };
  struct Case {
    const char* label;
    std::function<void()> change;
    LocalChanges quick;
    LocalChanges thorough;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, LocalChanges::Untouched, LocalChanges::Untouched},
      {"touched, same contents", [&] { set_mtime(addons() / "A" / "A.toc", recorded() + 5000); },
       LocalChanges::Untouched, LocalChanges::Untouched},
      {"same size and time, other contents",
       [&] {
         // Z for A keeps the length, so the size matches; the next step puts the recorded time
         // back, and only the contents can give the change away.
         write_file(addons() / "A" / "A.toc", "## Title: Z\n");
         set_mtime(addons() / "A" / "A.toc", recorded());
       },
       LocalChanges::Untouched, LocalChanges::Changed},
      {"other contents, new time",
       [&] {
         write_file(addons() / "A" / "A.toc", "## Title: Z\n");
         set_mtime(addons() / "A" / "A.toc", recorded() + 5000);
       },
       LocalChanges::Changed, LocalChanges::Changed},
      {"a file grew", [&] { write_file(addons() / "B" / "b.lua", "b = 22"); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a file added", [&] { write_file(addons() / "A" / "new.lua", ""); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a file removed", [&] { fs::remove(addons() / "A" / "Libs" / "x.lua"); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a file renamed", [&] { fs::rename(addons() / "B" / "b.lua", addons() / "B" / "c.lua"); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a link inside", [&] { fs::create_directory_symlink(dir_.path(), addons() / "A" / "Libs" / "out"); },
       LocalChanges::Changed, LocalChanges::Changed},
      {"one of two folders deleted", [&] { fs::remove_all(addons() / "B"); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"every folder deleted",
       [&] {
         // With both folders gone there is no addon left to compare. One of two gone, in the case
         // above, is a change instead.
         fs::remove_all(addons() / "A");
         fs::remove_all(addons() / "B");
       },
       LocalChanges::NotPresent, LocalChanges::NotPresent},
      {"a link at the top", [&] { fs::create_symlink(addons() / "B" / "b.lua", addons() / "B" / "l.lua"); },
       LocalChanges::Changed, LocalChanges::Changed},
      {"a FIFO at the top", [&] { ::mkfifo((addons() / "B" / "pipe").c_str(), 0600); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a name not UTF-8 at the top", [&] { write_file(addons() / "B" / "\xff.lua", ""); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a time before 1970 at the top", [&] { set_mtime(addons() / "B" / "b.lua", -1000); }, LocalChanges::Changed,
       LocalChanges::Changed},
      {"a folder at the top made a file",
       [&] {
         fs::remove_all(addons() / "A" / "Libs");
         write_file(addons() / "A" / "Libs", "x = 1");
       },
       LocalChanges::Changed, LocalChanges::Changed},
  };
  for (const Case& c : cases) {
    fs::remove_all(addons());
    // SetUp also records again, so files_ describes the fresh tree with its new times; without it
    // the times of the previous round would be compared.
    SetUp();
    c.change();
    EXPECT_EQ(check(false), c.quick) << c.label;
    EXPECT_EQ(check(true), c.thorough) << c.label;
    EXPECT_EQ(check_listed(false), c.quick) << c.label << ", over the view's listings";
    EXPECT_EQ(check_listed(true), c.thorough) << c.label << ", over the view's listings";
  }
}

// A folder replaced after a view read it (moved away and a copy moved in) is walked
// afresh below its top: the entries read are those of the folder that went.
TEST_F(LocalChangesTest, AFolderReplacedSinceTheViewReadItIsWalkedAfresh) {
  std::map<std::string, std::optional<LookedFolder>> read;
  for (const std::string& name : folders_) read[name] = read_addon_folder(addons(), name, true).entries;
  fs::rename(addons() / "A", dir_ / "A.old");
  write_file(addons() / "A" / "Other.toc", "## Title: A\n");
  write_file(addons() / "A" / "Libs" / "x.lua", "x = 1");
  // files_ now describes the new A, which has Other.toc where the listing in read has A.toc.
  // Untouched can come out only if that old listing is not used for A.
  record();
  const auto listed = [&](const std::string& name) { return std::exchange(read[name], std::nullopt); };
  EXPECT_EQ(check_local_changes(addons(), folders_, files_, true, listed), LocalChanges::Untouched);
}

TEST_F(LocalChangesTest, AnEntryWithoutFoldersIsNotPresent) {
  EXPECT_EQ(check_local_changes(addons(), {}, files_, true), LocalChanges::NotPresent);
  const std::vector<std::string> gone = {"Gone"};
  // No files are recorded and none are found, which could also pass for a match; the absent folder
  // decides.
  EXPECT_EQ(check_local_changes(addons(), gone, {}, true), LocalChanges::NotPresent);
  // A recorded file list in another order than the walk's is a change.
  std::swap(files_[0], files_[1]);
  EXPECT_EQ(check(true), LocalChanges::Changed);
}

}  // namespace
}  // namespace brenmar
