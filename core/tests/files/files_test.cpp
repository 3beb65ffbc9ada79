/*
 * Runs the file helpers against real files, mostly in temporary folders: bounded reading, time
 * conversion, listing, replacing, making folders and clearing leftovers. A typical test builds a
 * small tree with standard calls, runs one helper, and compares the value or error with what the
 * tree allows. Listing also serves as a probe after replacing and clearing, where the entries left
 * show whether a temporary file stayed behind. Links, fifos and plain files standing where a
 * folder is wanted recur as inputs to be refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files/files.h"
#include "testing/expected_error.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(ReadFileBounded, ReadsOnlyRegularFilesWithinTheCap) {
  TempDir dir;
  write_file(dir / "exact", std::string(100, 'x'));
  write_file(dir / "empty", "");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "exact", dir / "link");
  // Opening a fifo for reading normally blocks until a writer appears, so it must be refused
  // without waiting, or this test would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  // The cap is inclusive: 100 bytes pass under a cap of 100, while the same file under 99 is
  // TooLarge below. An empty file passes even a cap of 0.
  EXPECT_EQ(read_file_bounded(dir / "exact", 100).value(), std::string(100, 'x'));
  EXPECT_EQ(read_file_bounded(dir / "empty", 0).value(), "");
  struct Case {
    const char* name;
    std::uint64_t cap;
    ReadFailure want;
  };
  // The link's target has 100 bytes and its cap is 1000, so size cannot be the reason for that
  // refusal. "exact/below" asks for a child of a plain file, which the system reports as ENOTDIR,
  // yet it counts as Missing too.
  for (const Case& c : {Case{"exact", 99, ReadFailure::TooLarge}, Case{"missing", 10, ReadFailure::Missing},
                        Case{"folder", 10, ReadFailure::NotAFile}, Case{"link", 1000, ReadFailure::NotAFile},
                        Case{"fifo", 1000, ReadFailure::NotAFile}, Case{"exact/below", 10, ReadFailure::Missing}}) {
    auto r = read_file_bounded(dir / c.name, c.cap);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
    // The limited reader gives no value for each of these failures, so its callers cannot tell too
    // large from missing.
    EXPECT_EQ(read_file_limited(dir / c.name, c.cap), std::nullopt) << c.name;
  }
}

TEST(ReadFileBounded, RefusesAFileThatIsLargerThanItsReportedSize) {
  // /proc files report size 0 and yield more: the cap still holds.
  auto r = read_file_bounded("/proc/self/maps", 16);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ReadFailure::TooLarge);
  // With 16 MiB allowed the same file reads whole, so the refusal above comes from the cap and not
  // from the reported size of 0.
  EXPECT_TRUE(read_file_bounded("/proc/self/maps", 1 << 24).has_value());
}

TEST(FileTime, SaturatesInsteadOfOverflowing) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  // Nanoseconds are cut to whole milliseconds, not rounded: 999999999 gives 999.
  EXPECT_EQ(file_time_ms(0, 999999999), 999);
  EXPECT_EQ(file_time_ms(1700000000, 5000000), 1700000000005);
  EXPECT_EQ(file_time_ms(-1, 0), -1000);
  // max / 1000 is 9223372036854775 seconds, the largest count whose milliseconds still fit in 64
  // bits. One second more would need 9223372036854776000, which is above max, so the result stays
  // at max.
  EXPECT_EQ(file_time_ms(max / 1000, 0), max / 1000 * 1000);
  EXPECT_EQ(file_time_ms(max / 1000 + 1, 0), max);
  EXPECT_EQ(file_time_ms(max, 0), max);
  EXPECT_EQ(file_time_ms(min, 0), min);
}

TEST(ListFolder, SortsAndNeverFollowsLinks) {
  TempDir dir;
  write_file(dir / "b", "1");
  fs::create_directory(dir / "a");
  fs::create_directory_symlink(dir / "a", dir / "c");
  auto entries = list_folder(dir.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a");
  EXPECT_EQ((*entries)[0].type, EntryType::Folder);
  EXPECT_EQ((*entries)[1].type, EntryType::File);
  EXPECT_EQ((*entries)[2].type, EntryType::Link);
  // The link points at a real folder, but listing through it fails just as listing a plain file
  // does. A caller cannot leave the tree by way of a link.
  EXPECT_EQ(testing::error_of(list_folder(dir / "c")), ENOTDIR);
  EXPECT_EQ(testing::error_of(list_folder(dir / "b")), ENOTDIR);
  EXPECT_EQ(testing::error_of(list_folder(dir / "none")), ENOENT);
  EXPECT_TRUE(is_real_folder(dir / "a"));
  EXPECT_FALSE(is_real_folder(dir / "c"));
  EXPECT_FALSE(is_real_folder(dir / "b"));
}

// A folder whose listing takes more than one read of the system's listing (some 100
// KiB of names here), read through its descriptor with every entry looked at.
TEST(ListFolder, ALargeFolderIsListedWhole) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) {
    // The number is not padded with zeros, so names run from 47 to 50 bytes and their byte order
    // differs from the order of creation.
    names.push_back("entry-" + std::to_string(i) + std::string(40, 'n'));
    write_file(dir / names.back(), std::to_string(i));
  }
  // Byte order puts "entry-10n..." before "entry-1n...", since the digit 0 is below the letter n.
  // The listing has to agree with this order.
  std::sort(names.begin(), names.end());
  auto entries = list_folder(dir.path());
  ASSERT_TRUE(entries);
  std::vector<std::string> listed;
  for (const FolderEntry& e : *entries) listed.push_back(e.name);
  EXPECT_EQ(listed, names);
  auto folder = open_real_folder(AT_FDCWD, dir.path().c_str());
  ASSERT_TRUE(folder);
  auto looked = read_open_folder(folder->get(), true);
  ASSERT_TRUE(looked);
  ASSERT_EQ(looked->size(), names.size());
  for (const LookedEntry& e : *looked) {
    EXPECT_TRUE(e.looked && e.type == EntryType::File) << e.name;
    // Each file holds its own index as text, so its size equals the count of digits in its name.
    // The search starts at 6 to pass the n in "entry-": for "entry-42nnn" it finds 8, and 8 - 6 is
    // 2 bytes.
    EXPECT_EQ(e.size, e.name.find('n', 6) - 6) << e.name;
  }
}

TEST(ListFolder, AnEntryThatIsNoFileFolderOrLinkIsOther) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  write_file(dir / "plain", "x");
  auto entries = list_folder(dir.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "pipe");
  EXPECT_EQ((*entries)[0].type, EntryType::Other);
  EXPECT_EQ((*entries)[1].type, EntryType::File);
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "settings.json", "old");
  ASSERT_TRUE(replace_file(dir / "settings.json", "new content", "settings.json.part"));
  EXPECT_EQ(read_file(dir / "settings.json"), "new content");
  // The one entry is the target itself, so nothing written along the way is left beside it.
  EXPECT_EQ(list_folder(dir.path())->size(), 1u);
}

TEST(ReplaceFile, NeverWritesThroughALink) {
  TempDir dir;
  write_file(dir / "victim", "keep me");
  fs::create_symlink(dir / "victim", dir / "target");
  ASSERT_TRUE(replace_file(dir / "target", "new", "target.part"));
  // The link itself gives way to a regular file. Opening the target by name and writing to it
  // would have followed the link and overwritten the victim.
  EXPECT_EQ(read_file(dir / "victim"), "keep me");
  EXPECT_EQ(look_no_follow(dir / "target")->type, EntryType::File);
}

TEST(ReplaceFile, AFailedRenameLeavesTheTargetAndNoLeftover) {
  TempDir dir;
  // A file cannot be renamed over a folder, so this target makes the replacement fail. The single
  // entry counted afterwards is the folder itself, with its content untouched.
  fs::create_directory(dir / "target");
  write_file(dir / "target" / "inside", "x");
  auto r = replace_file(dir / "target", "new", "target.part");
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(dir / "target" / "inside"), "x");
  EXPECT_EQ(list_folder(dir.path())->size(), 1u);
  // Replacing does not create the parent folder; a caller has to make it first.
  EXPECT_FALSE(replace_file(dir / "missing-folder" / "x", "new", "x.part"));
}

TEST(MakeFolders, CreatesParentsButNotThroughAFile) {
  TempDir dir;
  ASSERT_TRUE(make_folders(dir / "a" / "b" / "c"));
  EXPECT_TRUE(is_real_folder(dir / "a" / "b" / "c"));
  // Folders that are already there count as success, so the call can be repeated.
  EXPECT_TRUE(make_folders(dir / "a" / "b"));
  write_file(dir / "file", "x");
  EXPECT_EQ(testing::error_of(make_folders(dir / "file" / "sub")).errno_value, ENOTDIR);
  fs::create_directory_symlink(dir / "a", dir / "link");
  // The link leads to a real folder and is still refused, with the same error as a plain file in
  // the path.
  EXPECT_EQ(testing::error_of(make_folders(dir / "link")).errno_value, ENOTDIR);
}

TEST(RemoveLeftoverFiles, RemovesOnlyMatchingRegularFiles) {
  TempDir dir;
  write_file(dir / "settings.json.part.1234", "x");
  write_file(dir / "settings.json", "{}");
  // This name starts with the prefix as well, but it belongs to a folder and must stay.
  // "settings.json" stays because it is shorter than the prefix.
  fs::create_directory(dir / "settings.json.part.dir");
  remove_leftover_files(dir.path(), "settings.json.part");
  auto entries = list_folder(dir.path());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "settings.json");
  EXPECT_EQ((*entries)[1].name, "settings.json.part.dir");
}

}  // namespace
}  // namespace brenmar
