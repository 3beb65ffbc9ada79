/*
 * Runs the inotify watcher on real folders and compares what it reports with what was done to
 * them. A watcher starts out unable to tell what changed, which it reports as `all`; `reset`
 * starts it over, `watch` adds single folders without those below them, and `take_changes` hands
 * over what has gathered since the last call. The tests take changes directly after acting, with
 * no waiting, so each action has to be finished on disk by then. Paths are compared relative to
 * AddOns, as the temporary folder differs from run to run.
 */
#include "platform/folder_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/test_mounts.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  // The unnamed stream is flushed and closed at the end of this statement, so the events of the
  // write are queued before the caller takes the changes.
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The changes taken, each as its path below `addons` ("." for AddOns itself), with
// " (folder)" after a folder that came, went or moved.
std::set<std::string> taken(FolderWatcher& watcher, const fs::path& addons) {
  const FolderChanges changes = watcher.take_changes();
  // With `all` set the single changes would say nothing reliable, so a comparison of them needs it
  // to be false.
  EXPECT_FALSE(changes.all);
  // A set, because one write can raise several events for the same file and their order is of no
  // concern here.
  std::set<std::string> out;
  for (const FolderChange& change : changes.changes) {
    // This works on the text of the paths alone, so it also serves for folders that have been
    // removed or moved by now.
    out.insert(change.path.lexically_relative(addons).string() + (change.folder ? " (folder)" : ""));
  }
  return out;
}

struct WatchCase {
  const char* what;
  std::function<void(const fs::path& addons)> act;
  std::set<std::string> changes;
};

// AddOns/Alpha/Alpha.toc, AddOns/Alpha/Libs/lib.lua; AddOns and Alpha watched.
TEST(FolderWatcher, SeesWhatChangesAnAddOnFolderAndNotItsReading) {
  const WatchCase cases[] = {
      {"nothing", [](const fs::path&) {}, {}},
      {"reading the files and listing the folders",
       [](const fs::path& a) {
         (void)read(a / "Alpha/Alpha.toc");
         for (const auto& entry : fs::directory_iterator(a)) (void)entry.is_directory();
       },
       {}},
      {"a TOC rewritten in place",
       [](const fs::path& a) { write(a / "Alpha/Alpha.toc", "## Version: 2\n"); },
       {"Alpha/Alpha.toc"}},
      {"a file replaced whole by a rename",
       [](const fs::path& a) {
         write(a / "Alpha/Alpha.toc.part", "## Version: 2\n");
         fs::rename(a / "Alpha/Alpha.toc.part", a / "Alpha/Alpha.toc");
       },
       {"Alpha/Alpha.toc.part", "Alpha/Alpha.toc"}},
      {"an add-on folder added", [](const fs::path& a) { fs::create_directory(a / "Beta"); }, {"Beta (folder)"}},
      {"an add-on folder moved aside",
       [](const fs::path& a) { fs::rename(a / "Alpha", a / "Alpha.old"); },
       {"Alpha (folder)", "Alpha.old (folder)"}},
      {"an add-on folder removed",
       [](const fs::path& a) { fs::remove_all(a / "Alpha"); },
       {"Alpha/Alpha.toc", "Alpha/Libs (folder)", "Alpha (folder)"}},
      {"a file's time set back",
       [](const fs::path& a) {
         // Setting the time leaves the content as it was, so this case needs the watcher to notice
         // changed attributes as well as writes.
         fs::last_write_time(a / "Alpha/Alpha.toc", fs::file_time_type::clock::now() - std::chrono::hours(24));
       },
       {"Alpha/Alpha.toc"}},
      {"the AddOns folder itself moved",
       [](const fs::path& a) { fs::rename(a, a.parent_path() / "Old"); },
       {". (folder)"}},
      {"a file of a sub-folder that is not watched",
       [](const fs::path& a) { write(a / "Alpha/Libs/lib.lua", "x"); },
       {}},
  };
  // Every case gets a new tree and a new watcher, as several of them move or remove the folders
  // being watched.
  for (const WatchCase& c : cases) {
    testing::TempDir dir;
    const fs::path addons = dir / "AddOns";
    fs::create_directories(addons / "Alpha/Libs");
    write(addons / "Alpha/Alpha.toc", "## Version: 1\n");
    write(addons / "Alpha/Libs/lib.lua", "");
    auto watcher = make_inotify_watcher();
    EXPECT_TRUE(watcher->take_changes().all) << "before it starts: " << c.what;
    watcher->reset();
    ASSERT_TRUE(watcher->watch(addons));
    ASSERT_TRUE(watcher->watch(addons / "Alpha"));
    EXPECT_EQ(watcher->watched(), 2u);
    // The tree was built before the watches were set, so nothing of that may show up as a change.
    EXPECT_EQ(taken(*watcher, addons), std::set<std::string>{}) << c.what;
    c.act(addons);
    EXPECT_EQ(taken(*watcher, addons), c.changes) << c.what;
    EXPECT_EQ(taken(*watcher, addons), std::set<std::string>{}) << "taken once: " << c.what;
  }
}

TEST(FolderWatcher, AForgottenFolderAndThoseBelowItReportNothing) {
  testing::TempDir dir;
  const fs::path addons = dir / "AddOns";
  // The names begin alike on purpose. Compared as plain text "Alpha" is a prefix of all of them,
  // and "Alpha-Extra" even sorts between "Alpha" and "Alpha/Libs", as '-' comes before '/'.
  for (const char* folder : {"Alpha/Libs", "Alpha-Extra", "Alphabet"}) fs::create_directories(addons / folder);
  auto watcher = make_inotify_watcher();
  watcher->reset();
  ASSERT_TRUE(watcher->watch(addons));
  for (const char* folder : {"Alpha", "Alpha/Libs", "Alpha-Extra", "Alphabet"}) {
    ASSERT_TRUE(watcher->watch(addons / folder)) << folder;
  }
  watcher->forget(addons / "Alpha");
  // Five folders were watched; Alpha and Alpha/Libs go, which leaves AddOns, Alpha-Extra and
  // Alphabet.
  EXPECT_EQ(watcher->watched(), 3u) << "Alpha-Extra and Alphabet are not below Alpha";
  for (const char* file : {"Alpha/a.lua", "Alpha/Libs/b.lua", "Alpha-Extra/c.lua", "Alphabet/d.lua"}) {
    write(addons / file, "x");
  }
  EXPECT_EQ(taken(*watcher, addons), (std::set<std::string>{"Alpha-Extra/c.lua", "Alphabet/d.lua"}));
}

TEST(FolderWatcher, AFolderItCannotWatchIsRefused) {
  testing::TempDir dir;
  fs::create_directories(dir / "real");
  write(dir / "file", "");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto watcher = make_inotify_watcher();
  watcher->reset();
  EXPECT_TRUE(watcher->watch(dir / "real"));
  // The link is refused although it leads to a folder that is already watched: links are not
  // followed.
  for (const fs::path& folder : {dir / "missing", dir / "file", dir / "link"}) {
    EXPECT_FALSE(watcher->watch(folder)) << folder;
  }
  EXPECT_EQ(watcher->watched(), 1u);
  EXPECT_FALSE(watcher->take_changes().all) << "the folders it watches are still watched";
}

// A mount over a watched folder changes what is read there without an event in it.
TEST(FolderWatcher, AMountAnywhereCannotBeToldApart) {
  if (!testing::enter_private_mounts()) GTEST_SKIP() << "this system makes no mounts for the test";
  testing::TempDir dir;
  fs::create_directories(dir / "AddOns/Alpha");
  fs::create_directories(dir / "copy/Alpha");
  write(dir / "copy/Alpha/Alpha.toc", "## Version: 9\n");
  auto watcher = make_inotify_watcher();
  watcher->reset();
  ASSERT_TRUE(watcher->watch(dir / "AddOns"));
  ASSERT_TRUE(watcher->watch(dir / "AddOns/Alpha"));
  EXPECT_FALSE(watcher->take_changes().all);
  // Declared after `dir`, the mount object is destroyed before it, and being named it lives
  // through the checks below.
  const testing::TestMount mount = testing::TestMount::bind(dir / "copy/Alpha", dir / "AddOns/Alpha");
  ASSERT_TRUE(mount.mounted());
  EXPECT_TRUE(watcher->take_changes().all);
  EXPECT_TRUE(watcher->take_changes().all) << "until it starts over";
  watcher->reset();
  // The mount is still in place here. What counts is a change of the mounts since `reset`, not
  // that there is one.
  EXPECT_FALSE(watcher->take_changes().all);
}

}  // namespace
}  // namespace brenmar
