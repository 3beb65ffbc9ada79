/*
 * Checks the file that keeps a list of releases and, optionally, the newest signed release for one
 * flavor family. Writes go through a shared ReleasesFileLocks and replace the file whole, and
 * reads return nothing for a file without a usable list. The tests run on real temporary folders,
 * comparing exact text and folder contents, so leftover temporary files show up. They also cover
 * links, oversized and too deeply nested content, concurrent writers and the removal of leftovers.
 */
#include "session/releases_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "json/json_reader.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The keys are not in alphabetical order here, so the test of the canonical text can see them
// sorted.
JsonValue list_answer() {
  return *json_parse(R"({"releases":[{"number":2,"channels":["beta"],"beenOnStable":false}]})", 1 << 20, 32);
}

// Sorted because a directory is iterated in no particular order. Folders and stray files are
// listed too, which is how the tests notice a temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The file goes by family, not by flavor: the key "forever-beta" leads to forever.json.
TEST(ReleasesFile, IsNamedAfterTheFamily) {
  EXPECT_EQ(releases_file_path("/data", retail_flavor()), fs::path("/data/published/retail.json"));
  EXPECT_EQ(releases_file_path("/data", *flavor_from_key("forever-beta")), fs::path("/data/published/forever.json"));
}

TEST(ReleasesFile, WritesCanonicalJsonAndReadsItBack) {
  TempDir dir;
  ReleasesFileLocks locks;
  const fs::path path = releases_file_path(dir.path(), retail_flavor());
  // The manifest is itself JSON text. It is stored as an escaped string, not as a nested object,
  // so its exact characters come back on reading.
  const SignedRelease newest{"{\"a\":1}", "release-production-0123456789ab", "c2ln"};
  ASSERT_TRUE(write_releases_file(locks, path, list_answer(), 2, &newest));
  // Canonical here means keys sorted at each level and no spaces between tokens.
  EXPECT_EQ(
      read_file(path),
      R"({"list":{"releases":[{"beenOnStable":false,"channels":["beta"],"number":2}]},)"
      R"("newest":{"keyId":"release-production-0123456789ab","manifest":"{\"a\":1}","number":2,"signature":"c2ln"}})");
  auto back = read_releases_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->list,
            *json_parse(R"({"releases":[{"beenOnStable":false,"channels":["beta"],"number":2}]})", 1000, 8));
  ASSERT_TRUE(back->newest);
  // The number 2 was passed to the write as an argument of its own; it is not part of
  // SignedRelease.
  EXPECT_EQ(*back->newest, (NewestRelease{2, newest}));

  // Replaced whole, without the newest release; no temporary file is left.
  ASSERT_TRUE(write_releases_file(locks, path, JsonValue(JsonObject{}), 0, nullptr));
  EXPECT_EQ(read_file(path), R"({"list":{}})");
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"retail.json"});
  auto plain = read_releases_file(path);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->newest);
}

// The two parts fail differently. Without a usable list the whole read gives nothing, while a
// damaged "newest" is left out and the list still comes back. A list of null counts as present.
TEST(ReleasesFile, ReadsOnlyAWholeFile) {
  TempDir dir;
  const fs::path path = dir / "published" / "retail.json";
  struct Case {
    const char* name;
    std::string text;
    bool list;
    bool newest;
  };
  const std::string newest_members = R"("keyId":"k","manifest":"m","signature":"s")";
  // The last row is well-formed JSON with a list, but its 11 bytes around 2 MiB of text take it
  // over the size limit.
  const Case cases[] = {
      {"whole", R"({"list":[1],"newest":{"number":3,)" + newest_members + "}}", true, true},
      {"newest without a signature", R"({"list":[1],"newest":{"number":3,"keyId":"k","manifest":"m"}})", true, false},
      {"newest with a fractional number", R"({"list":[1],"newest":{"number":3.5,)" + newest_members + "}}", true,
       false},
      {"newest not an object", R"({"list":null,"newest":[]})", true, false},
      {"no list", R"({"newest":{"number":3,)" + newest_members + "}}", false, false},
      {"not an object", "[]", false, false},
      {"not JSON", "{\"list\":", false, false},
      {"over 2 MiB", R"({"list":")" + std::string(2 * 1024 * 1024, 'x') + "\"}", false, false},
  };
  for (const Case& c : cases) {
    write_file(path, c.text);
    auto got = read_releases_file(path);
    EXPECT_EQ(got.has_value(), c.list) << c.name;
    if (got) {
      EXPECT_EQ(got->newest.has_value(), c.newest) << c.name;
    }
  }
  EXPECT_FALSE(read_releases_file(dir / "published" / "forever.json")) << "missing";

  // A link in the file's place is not followed, and a folder is no file.
  write_file(dir / "elsewhere.json", R"({"list":[1]})");
  fs::remove(path);
  fs::create_symlink(dir / "elsewhere.json", path);
  EXPECT_FALSE(read_releases_file(path));
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_FALSE(read_releases_file(path));
}

TEST(ReleasesFile, NeverWritesThroughALinkOrAnUnreadableText) {
  TempDir dir;
  ReleasesFileLocks locks;
  const fs::path path = releases_file_path(dir.path(), retail_flavor());
  fs::create_directories(path.parent_path());
  write_file(dir / "victim.json", "keep");
  fs::create_symlink(dir / "victim.json", path);
  // The write replaces the link itself with a regular file, so the file it pointed to keeps its
  // text.
  ASSERT_TRUE(write_releases_file(locks, path, list_answer(), 2, nullptr));
  EXPECT_EQ(read_file(dir / "victim.json"), "keep");
  EXPECT_FALSE(fs::is_symlink(path));
  ASSERT_TRUE(read_releases_file(path));

  // A text the reader would refuse is not written over a readable file.
  const std::string before = read_file(path);
  // The manifest alone is 2 MiB, so the finished file would exceed what the reader accepts.
  const SignedRelease huge{std::string(2 * 1024 * 1024, 'm'), "k", "s"};
  auto refused = write_releases_file(locks, path, list_answer(), 2, &huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(path), before);
  // A list answer as deep as an answer may be sits one level deeper in the file.
  auto deep = json_parse("{\"releases\":" + std::string(31, '[') + std::string(31, ']') + "}", 1 << 20, 32);
  ASSERT_TRUE(deep);
  // 31 arrays inside one object make 32 levels, which the parser above accepts with its limit of
  // 32. Under "list" in the file they become 33.
  ASSERT_FALSE(write_releases_file(locks, path, *deep, 2, nullptr));
  EXPECT_EQ(read_file(path), before);
  // The two refused writes must not leave a temporary file either.
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"retail.json"});

  // A file where the folder should be is a failure, not a crash.
  TempDir other;
  // A regular file takes the name of the folder, so the folder cannot be created.
  write_file(other / "published", "a file");
  auto blocked =
      write_releases_file(locks, releases_file_path(other.path(), retail_flavor()), list_answer(), 2, nullptr);
  EXPECT_FALSE(blocked);
}

// Each writer ties the manifest length to its number: number 3 goes with 10,003 characters. A file
// mixed from two writers would break that pairing or fail to parse. The folder does not exist at
// first, so the first writers also compete to create it.
TEST(ReleasesFile, WritersOfOneFileDoNotMixTheirTexts) {
  TempDir dir;
  ReleasesFileLocks locks;
  const fs::path path = releases_file_path(dir.path(), retail_flavor());
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // The loop variable is captured by value because it changes while the threads run; the rest is
    // captured by reference and outlives the joins below.
    writers.emplace_back([&, i] {
      const SignedRelease r{std::string(10'000 + static_cast<std::size_t>(i), 'm'), "k", "s"};
      // A failed assertion leaves just this lambda, not the whole test.
      for (int j = 0; j < 10; ++j) ASSERT_TRUE(write_releases_file(locks, path, list_answer(), i, &r));
    });
  }
  for (auto& w : writers) w.join();
  auto last = read_releases_file(path);
  ASSERT_TRUE(last);
  ASSERT_TRUE(last->newest);
  EXPECT_EQ(last->newest->release.manifest.size(), 10'000u + static_cast<std::size_t>(last->newest->number));
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"retail.json"});
}

// Files whose name continues with ".part" after the file's own name are removed, whatever follows.
// A folder with such a name, the finished file and unrelated files stay.
TEST(ReleasesFile, LeftoversOfInterruptedWritesAreRemoved) {
  TempDir dir;
  const fs::path published = dir / "published";
  write_file(published / "retail.json", "{}");
  write_file(published / "retail.json.part.x1", "half");
  write_file(published / "forever.json.partABC", "half");
  write_file(published / "notes.txt", "mine");
  fs::create_directory(published / "retail.json.part.folder");
  remove_releases_file_leftovers(dir.path());
  EXPECT_EQ(names_in(published), (std::vector<std::string>{"notes.txt", "retail.json", "retail.json.part.folder"}));
  // A data folder that does not exist must be tolerated; an exception here would fail the test.
  remove_releases_file_leftovers(dir / "missing");
}

}  // namespace
}  // namespace brenmar
