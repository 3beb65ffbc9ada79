#include "platform/folder_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct WatchCase {
  const char* what;
  std::function<void(const fs::path& addons)> act;
  bool changed;
};

// AddOns/Alpha/Alpha.toc, AddOns/Alpha/Libs/lib.lua; AddOns and Alpha watched.
TEST(FolderWatcher, SeesWhatChangesAnAddOnFolderAndNotItsReading) {
  const WatchCase cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"reading the files and listing the folders",
       [](const fs::path& a) {
         (void)read(a / "Alpha/Alpha.toc");
         for (const auto& entry : fs::directory_iterator(a)) (void)entry.is_directory();
       },
       false},
      {"a TOC rewritten in place", [](const fs::path& a) { write(a / "Alpha/Alpha.toc", "## Version: 2\n"); }, true},
      {"a file replaced whole by a rename",
       [](const fs::path& a) {
         write(a / "Alpha/Alpha.toc.part", "## Version: 2\n");
         fs::rename(a / "Alpha/Alpha.toc.part", a / "Alpha/Alpha.toc");
       },
       true},
      {"an add-on folder added", [](const fs::path& a) { fs::create_directory(a / "Beta"); }, true},
      {"an add-on folder moved aside", [](const fs::path& a) { fs::rename(a / "Alpha", a / "Alpha.old"); }, true},
      {"an add-on folder removed", [](const fs::path& a) { fs::remove_all(a / "Alpha"); }, true},
      {"a file's time set back",
       [](const fs::path& a) {
         fs::last_write_time(a / "Alpha/Alpha.toc", fs::file_time_type::clock::now() - std::chrono::hours(24));
       },
       true},
      {"the AddOns folder itself moved", [](const fs::path& a) { fs::rename(a, a.parent_path() / "Old"); }, true},
      {"a file of a sub-folder that is not watched", [](const fs::path& a) { write(a / "Alpha/Libs/lib.lua", "x"); },
       false},
  };
  for (const WatchCase& c : cases) {
    testing::TempDir dir;
    const fs::path addons = dir / "AddOns";
    fs::create_directories(addons / "Alpha/Libs");
    write(addons / "Alpha/Alpha.toc", "## Version: 1\n");
    write(addons / "Alpha/Libs/lib.lua", "");
    auto watcher = make_inotify_watcher();
    EXPECT_TRUE(watcher->changed()) << "before any watch: " << c.what;
    const std::vector<fs::path> folders = {addons, addons / "Alpha"};
    watcher->watch(folders);
    EXPECT_FALSE(watcher->changed()) << c.what;
    c.act(addons);
    EXPECT_EQ(watcher->changed(), c.changed) << c.what;
    EXPECT_EQ(watcher->changed(), c.changed) << "asked again: " << c.what;
    // Armed again, earlier changes are forgotten.
    if (fs::exists(addons / "Alpha")) {
      watcher->watch(folders);
      EXPECT_FALSE(watcher->changed()) << "armed again: " << c.what;
    }
  }
}

TEST(FolderWatcher, AFolderItCannotWatchCountsAsChanged) {
  testing::TempDir dir;
  fs::create_directories(dir / "real");
  write(dir / "file", "");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const fs::path cases[] = {dir / "missing", dir / "file", dir / "link"};
  for (const fs::path& folder : cases) {
    auto watcher = make_inotify_watcher();
    const std::vector<fs::path> folders = {dir / "real", folder};
    watcher->watch(folders);
    EXPECT_TRUE(watcher->changed()) << folder;
  }
}

}  // namespace
}  // namespace brenmar
