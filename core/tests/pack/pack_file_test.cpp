/*
 * Tests pack files on a real file system: where they live, how they are written and read back, and
 * what happens when either goes wrong. Tests that touch the disk work in a TempDir, and writes go
 * through write_pack_file with a PackFileLocks object that must be shared by writers of the same
 * path. Results are judged from the outside, by file bytes, by the names in the folder and by
 * reading the pack again, so a stray temporary file fails a test as surely as wrong content.
 */
#include "pack/pack_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "pack_fixtures.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A directory iterator gives entries in no set order, so the names are sorted to compare with a
// fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry under `root` with its content ("/" for a folder).
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Paths are kept relative to the root, so the map describes only what lies below it.
    const std::string rel = fs::relative(entry.path(), root).string();
    tree[rel] = entry.is_directory() ? "/" : read_file(entry.path());
  }
  return tree;
}

TEST(PackFile, PathsFollowTheFamily) {
  EXPECT_EQ(pack_file_path("/data", retail_flavor()), fs::path("/data/packs/retail.json"));
  EXPECT_EQ(pack_file_path("/data", forever_flavor()), fs::path("/data/packs/forever.json"));
  // The beta flavor shares the file of the forever flavor, so a pack saved for one is found by the
  // other.
  EXPECT_EQ(pack_file_path("/data", forever_beta_flavor()), fs::path("/data/packs/forever.json"));
}

TEST(PackFile, WritesAndReadsBackEveryGoldenFormat) {
  for (std::string_view text : {testing::kGoldenFormat2, testing::kGoldenFormat5, testing::kGoldenFormat11}) {
    TempDir dir;
    PackFileLocks locks;
    Pack pack = *read_pack_document(text);
    const fs::path path = dir / "app" / "packs" / "retail.json";  // folders missing yet
    auto written = write_pack_file(locks, pack, path);
    ASSERT_TRUE(written.has_value()) << written.error().code;
    // Byte equality with the golden text shows that the writer adds nothing, not even a line end.
    EXPECT_EQ(read_file(path), text);
    // The target must be the only name left, which shows that no temporary file stays behind after
    // a write.
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"retail.json"});
    auto read = read_pack_file(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, pack);
  }
}

TEST(PackFile, SavedPackOfAGame) {
  TempDir dir;
  PackFileLocks locks;
  const Pack retail = testing::golden_pack_format11();
  const Pack forever = testing::golden_pack_format2();
  ASSERT_TRUE(write_pack_file(locks, forever, pack_file_path(dir.path(), forever_flavor())));
  EXPECT_EQ(read_saved_pack(dir.path(), forever_beta_flavor()), forever);
  EXPECT_EQ(read_saved_pack(dir.path(), forever_flavor()), forever);
  EXPECT_EQ(read_saved_pack(dir.path(), retail_flavor()), std::nullopt);
  // A file of the other family counts as absent.
  write_file(pack_file_path(dir.path(), retail_flavor()), pack_canonical_text(forever));
  EXPECT_EQ(read_saved_pack(dir.path(), retail_flavor()), std::nullopt);
  ASSERT_TRUE(write_pack_file(locks, retail, pack_file_path(dir.path(), retail_flavor())));
  EXPECT_EQ(read_saved_pack(dir.path(), retail_flavor()), retail);
}

TEST(PackFile, ReadsAsNone) {
  TempDir dir;
  const std::string good(testing::kGoldenFormat11);
  write_file(dir / "good.json", good);
  // The newer document gets a fresh content id, so the format number 12 is what sets it apart from
  // the good file.
  const std::string newer = testing::finish_document([&] {
    JsonValue d = testing::parse_document(good);
    testing::member(d, "pack") = 12;
    return d;
  }());
  struct Case {
    const char* what;
    // Each case makes its file only when the loop calls it, and returns the path to read.
    std::function<fs::path()> make;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { return dir / "missing.json"; }},
      {"a link to a good file",
       [&] {
         fs::create_symlink(dir / "good.json", dir / "link.json");
         return dir / "link.json";
       }},
      {"a folder",
       [&] {
         fs::create_directory(dir / "folder.json");
         return dir / "folder.json";
       }},
      {"over 2 MiB",
       [&] {
         write_file(dir / "big.json", good + std::string(2 * 1024 * 1024, ' '));
         return dir / "big.json";
       }},
      {"a FIFO",
       [&] {
         // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
         // a reader that opened it plainly would hang the test.
         EXPECT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
         return dir / "fifo.json";
       }},
      {"empty",
       [&] {
         write_file(dir / "empty.json", "");
         return dir / "empty.json";
       }},
      {"damaged",
       [&] {
         // Dropping the last byte removes the closing brace, as a cut-off write would.
         write_file(dir / "damaged.json", good.substr(0, good.size() - 1));
         return dir / "damaged.json";
       }},
      {"a newer format",
       [&] {
         write_file(dir / "newer.json", newer);
         return dir / "newer.json";
       }},
  };
  // The good file has to read first, or the link case could return none for a reason that has
  // nothing to do with the link.
  ASSERT_TRUE(read_pack_file(dir / "good.json").has_value());
  for (const Case& c : cases) EXPECT_EQ(read_pack_file(c.make()), std::nullopt) << c.what;
}

TEST(PackFile, NeverWritesThroughALink) {
  TempDir dir;
  PackFileLocks locks;
  const Pack pack = testing::golden_pack_format11();
  fs::create_directories(dir / "packs");
  write_file(dir / "outside.json", "keep");
  fs::create_symlink(dir / "outside.json", dir / "packs" / "retail.json");
  ASSERT_TRUE(write_pack_file(locks, pack, dir / "packs" / "retail.json"));
  // The write replaces the link itself, so the file it pointed to keeps its text and the path
  // becomes a regular file.
  EXPECT_EQ(read_file(dir / "outside.json"), "keep");
  EXPECT_TRUE(brenmar::is_regular_file(dir / "packs" / "retail.json"));
  EXPECT_EQ(read_pack_file(dir / "packs" / "retail.json"), pack);

  // A link in place of the packs folder is not followed.
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "app");
  fs::create_directory_symlink(dir / "elsewhere", dir / "app" / "packs");
  auto written = write_pack_file(locks, pack, dir / "app" / "packs" / "retail.json");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, "app_folder_failed");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(PackFile, FailuresLeaveTheOldFileWhole) {
  const Pack pack = testing::golden_pack_format11();
  const std::string old_text(testing::kGoldenFormat5);
  struct Case {
    const char* what;
    std::function<void(const fs::path& packs)> prepare;
    std::function<Pack()> pack;
    std::string_view code;
  };
  const std::vector<Case> cases = {
      {"the target is a folder",
       [](const fs::path& packs) {
         fs::remove(packs / "retail.json");
         fs::create_directories(packs / "retail.json" / "x");
       },
       [&] { return pack; }, "app_folder_failed"},
      {"the packs folder is a file",
       [](const fs::path& packs) {
         fs::remove_all(packs);
         write_file(packs, "file");
       },
       [&] { return pack; }, "app_folder_failed"},
      {"a pack the reader would refuse", [](const fs::path&) {},
       [&] {
         Pack p = pack;
         p.layouts.clear();  // format 11 needs a layout
         // The id is worked out again after the change, so the missing layout is what gets refused
         // and not a stale id.
         p.id = pack_content_id(p);
         return p;
       },
       "internal"},
      {"a capture time past year 9999", [](const fs::path&) {},
       [&] {
         Pack p = pack;
         // This is 10000-01-01T00:00:00Z, one second after the last time that has a four-digit
         // year.
         p.captured_at = 253402300800;
         p.id = pack_content_id(p);
         return p;
       },
       "internal"},
      {"a stale id", [](const fs::path&) {},
       [&] {
         Pack p = pack;
         // The id is left as it was on purpose, so it no longer matches the content.
         p.realm = "Elsewhere";
         return p;
       },
       "internal"},
      {"a text over 2 MiB", [](const fs::path&) {},
       [&] {
         Pack p = pack;
         // The import alone fills 2 MiB, so the JSON around it takes the text over the limit.
         p.profiles[0].import = std::string(2 * 1024 * 1024, 'x');
         p.id = pack_content_id(p);
         return p;
       },
       "release_too_large"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PackFileLocks locks;
    const fs::path packs = dir / "packs";
    write_file(packs / "retail.json", old_text);
    c.prepare(packs);
    // The snapshot comes after prepare, which changes the tree itself. Comparing whole trees
    // catches a changed target as well as a leftover temporary file or a new folder.
    const auto before = tree_of(dir.path());
    auto written = write_pack_file(locks, c.pack(), packs / "retail.json");
    ASSERT_FALSE(written.has_value()) << c.what;
    EXPECT_EQ(written.error().code, c.code) << c.what;
    EXPECT_EQ(tree_of(dir.path()), before) << c.what;
  }
}

// Only files named after a pack file plus ".part" and any ending go, an empty ending included. A
// folder with such a name, a file of another base name and the finished pack stay.
TEST(PackFile, LeftoversAreRemoved) {
  TempDir dir;
  const fs::path packs = dir / "packs";
  write_file(packs / "retail.json", "kept");
  write_file(packs / "retail.json.partXy12", "left");
  write_file(packs / "forever.json.part", "left");
  write_file(packs / "other.json.part1", "not ours");
  fs::create_directories(packs / "forever.json.partDir");
  remove_pack_file_leftovers(dir.path());
  EXPECT_EQ(names_in(packs), (std::vector<std::string>{"forever.json.partDir", "other.json.part1", "retail.json"}));
  remove_pack_file_leftovers(dir / "missing");  // no folder: nothing to do
}

TEST(PackFile, OneLockPerFile) {
  PackFileLocks locks;
  // Comparing addresses shows that the same lock object comes back. The next line adds a "." step
  // to the path, which must not lead to a second lock for the same file.
  EXPECT_EQ(&locks.for_path("/a/packs/retail.json"), &locks.for_path("/a/packs/retail.json"));
  EXPECT_EQ(&locks.for_path("/a/packs/retail.json"), &locks.for_path("/a/packs/./retail.json"));
  EXPECT_NE(&locks.for_path("/a/packs/retail.json"), &locks.for_path("/a/packs/forever.json"));
}

TEST(PackFile, OverlappingWritersLeaveOneWholePack) {
  TempDir dir;
  PackFileLocks locks;
  const fs::path path = dir / "packs" / "retail.json";
  Pack a = testing::golden_pack_format11();
  Pack b = a;
  // A much longer import gives the two packs texts of very different length, so a mix of both
  // writes would match neither.
  b.profiles[0].import = std::string(100000, 'b');
  b.id = pack_content_id(b);
  auto writer = [&](const Pack& p) {
    // ASSERT_TRUE inside the lambda leaves only the lambda, so a failed write ends that writer
    // while the other threads go on and can still be joined.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(write_pack_file(locks, p, path).has_value());
  };
  // A reader running beside the writers only ever sees one of the two whole texts.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Both texts are made before the threads start, so the reader only compares against constants.
  const std::string text_a = pack_canonical_text(a), text_b = pack_canonical_text(b);
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(path);
      // An empty result is not counted, as the reader may run before the first write has created
      // the file.
      if (!seen.empty() && seen != text_a && seen != text_b) ++torn;
    }
  });
  std::thread t1(writer, std::cref(a));
  std::thread t2(writer, std::cref(b));
  t1.join();
  t2.join();
  // Set only after both writers are joined, so the reader keeps looking for as long as writes can
  // happen.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  const std::string text = read_file(path);
  // Which writer finishes last is not fixed, so either whole text is right.
  EXPECT_TRUE(text == pack_canonical_text(a) || text == pack_canonical_text(b));
  EXPECT_TRUE(read_pack_file(path).has_value());
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"retail.json"});
}

}  // namespace
}  // namespace brenmar
