// Installs committed together: one intent, the moves of each, one flush of AddOns and
// one record write, each install all or nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "addons/install_archive.h"
#include "addons/install_fixture.h"
#include "addons/install_intent.h"
#include "addons/work_folder.h"

namespace brenmar::testing {
namespace {

// The program stopped right before a file operation.
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped") {}
};

// One add-on of the group: its project, its release before (none: not installed) and
// the release the group writes.
struct Member {
  std::uint64_t project;
  std::optional<FileSet> before;
  FileSet after;
};

class InstallGroupTest : public AddonInstallTest {
 public:
  // Alpha is updated (its folder goes aside), Bravo (two folders) and Charlie are new.
  const std::vector<Member> members_ = {
      {10, addon_files("Alpha", "a = 1"), addon_files("Alpha", "a = 2")},
      {20, std::nullopt, merged(addon_files("Bravo", "b = 2"), addon_files("Bravo_Extra", "x = 2"))},
      {30, std::nullopt, addon_files("Charlie", "c = 2")},
  };

  // The game with the releases before installed and recorded, nothing else.
  void installed_before() {
    fresh_game();
    for (const Member& m : members_) {
      if (!m.before) continue;
      const InstallableFile release = release_of(*m.before, 1);
      ASSERT_EQ(install_as_a_run(context(), m.project, release, fetch_archive(), false).kind, R::Installed);
    }
  }

  // Every release after staged, joined to one group and committed; the results.
  std::vector<AddonWriteResult> commit_group() {
    const ArchiveInstallContext c = context();
    HeldRecord record(*held_, rules_, ops_);
    InstallGroup group(c, record);
    const auto staging = shared_staging_folder(game(), rules_, ops_);
    std::vector<AddonWriteResult> results(members_.size());
    std::vector<std::size_t> joined;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const InstallableFile release = release_of(members_[i].after, 2);
      StagedRelease staged = download_release(c, members_[i].project, release, fetch_archive());
      extract_release(c, staging, members_[i].project, release, staged);
      InstallGroup::Joining joining = group.join(members_[i].project, release, staged, false);
      EXPECT_NE(joining.join, InstallGroup::Join::Later) << members_[i].project;
      if (joining.join == InstallGroup::Join::Joined) {
        joined.push_back(i);
      } else {
        results[i] = joining.result;
      }
    }
    const std::vector<AddonWriteResult> committed = group.commit();
    for (std::size_t k = 0; k < joined.size(); ++k) results[joined[k]] = committed[k];
    return results;
  }

  std::optional<FileSet> folder_files(const FileSet& like) const {
    FileSet files;
    for (const auto& [path, data] : like) {
      if (!fs::is_regular_file(addons() / path)) return std::nullopt;
      files[path] = read_file(addons() / path);
    }
    return files;
  }
  // The add-on's folders hold exactly `files`, and the record its entry of `file`.
  bool whole(const Member& m, const FileSet& files, std::uint64_t file) const {
    const InstalledRecord record = read_installed_record(game());
    const InstalledAddon* entry = find_installed_entry(record, m.project);
    return folder_files(files) == files && entry != nullptr && entry->file == file &&
           entry->files.size() == files.size();
  }
  // None of its folders in AddOns and no entry in the record.
  bool absent(const Member& m) const {
    for (const auto& [path, data] : m.after) {
      if (fs::exists(addons() / path.substr(0, path.find('/')))) return false;
    }
    return find_installed_entry(read_installed_record(game()), m.project) == nullptr;
  }
  bool as_before(const Member& m) const { return m.before ? whole(m, *m.before, 1) : absent(m); }
  bool installed(const Member& m) const { return whole(m, m.after, 2); }

  // An intent file (a temporary file a stopped write left is none; the next write of
  // that name removes it).
  bool intent_left() const {
    for (const auto& e : fs::directory_iterator(game() / ".brenmar-ui")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(kInstallIntentPrefix) && name.ends_with(".json")) return true;
    }
    return false;
  }
};

// The group stopped before any one of its file operations (a kill: nothing after it
// reaches the disk), or that operation failed with EIO: each add-on is wholly
// installed and recorded or as it was before, as its result says, and once the next
// run settled what was left, no intent stays and each add-on is still one or the other.
TEST_F(InstallGroupTest, StoppedOrFailedAtAnyStepEachAddonIsWholeOrAsBefore) {
  installed_before();
  int operations = 0;
  ops_.before_each([&](FileOp, const fs::path&) { ++operations; });
  const std::vector<AddonWriteResult> clean = commit_group();
  ops_.before_each({});
  for (std::size_t i = 0; i < members_.size(); ++i) ASSERT_EQ(clean[i].kind, R::Installed) << i;
  // The staging of the releases is counted too; the steps that count come after it.
  ASSERT_GT(operations, 20);

  enum class How { Kill, Fail };
  for (const How how : {How::Kill, How::Fail}) {
    for (int step = 1; step <= operations; ++step) {
      const std::string label = std::string(how == How::Kill ? "killed" : "failed") + " at step " +
                                std::to_string(step) + " of " + std::to_string(operations);
      installed_before();
      int seen = 0;
      bool stopped = false;
      std::vector<AddonWriteResult> results;
      ops_.reset();
      ops_.before_each([&](FileOp op, const fs::path& path) {
        if (++seen != step) return;
        if (how == How::Kill) throw Stopped();
        ops_.fail_named(op, path.filename().string(), EIO);
      });
      try {
        results = commit_group();
      } catch (const Stopped&) {
        stopped = true;
      }
      ops_.before_each({});
      ops_.reset();
      held_.reset();
      // What each result says: installed, or AddOns kept as it was; a failure that
      // did not keep it left its intent for the next run.
      for (std::size_t i = 0; i < members_.size() && !stopped; ++i) {
        const Member& m = members_[i];
        if (results[i].kind == R::Installed) {
          EXPECT_TRUE(installed(m)) << label << ": " << m.project;
        } else if (results[i].kind != R::CouldNotWrite || results[i].failure.kept) {
          EXPECT_TRUE(as_before(m)) << label << ": " << m.project << " " << addon_write_result_name(results[i].kind);
        }
      }
      // The next run settles what the stop left.
      GameFolderHandle game_folder = testing::held_game(game(), rules_);
      const SettledGroups settled = settle_group_intents(game_folder, rules_, ops_, testing::kNow + 1000);
      EXPECT_FALSE(settled.newer || settled.unreadable) << label;
      EXPECT_FALSE(intent_left()) << label;
      for (const Member& m : members_) {
        EXPECT_TRUE(installed(m) || as_before(m)) << label << ": " << m.project << " after the next run";
      }
    }
  }
}

// One add-on of the group whose move fails fails alone: its rename is refused, its
// own moves are undone, and the others are installed and recorded in the one write;
// when that write fails too, the intent keeps the others (and only them) for the next
// run, which records them.
TEST_F(InstallGroupTest, AFailingAddonFailsOnlyItsOwnResult) {
  for (const bool record_fails : {false, true}) {
    const std::string label = record_fails ? "the record write failing too" : "the record written";
    installed_before();
    ops_.reset();
    ops_.fail_named(FileOp::Rename, "Bravo_Extra", EACCES);
    if (record_fails) ops_.fail_named(FileOp::RenameOver, "installed.json.part", EIO);
    const std::vector<AddonWriteResult> results = commit_group();
    ops_.reset();
    ASSERT_EQ(results.size(), 3u) << label;
    EXPECT_EQ(results[1], AddonWriteResult::could_not_write({WriteFailureKind::Denied, EACCES, true})) << label;
    EXPECT_TRUE(absent(members_[1])) << label << ": Bravo went in with half its folders";
    EXPECT_EQ(read_file(backups() / testing::kBackupStamp / "Alpha" / "code.lua"), "a = 1") << label;
    if (!record_fails) {
      EXPECT_EQ(results[0].kind, R::Installed);
      EXPECT_EQ(results[2].kind, R::Installed);
      EXPECT_TRUE(installed(members_[0]));
      EXPECT_TRUE(installed(members_[2]));
      EXPECT_FALSE(intent_left());
      continue;
    }
    for (std::size_t i : {0u, 2u}) {
      EXPECT_EQ(results[i], AddonWriteResult::could_not_write({WriteFailureKind::Unknown, EIO, false})) << i;
    }
    const std::vector<std::string> groups = pending_group_intents(game());
    ASSERT_EQ(groups.size(), 1u);
    const auto left = group_intent_from_text(read_file(game() / ".brenmar-ui" / groups[0]));
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(left->size(), 2u);
    EXPECT_EQ((*left)[0].entry.project, 10u);
    EXPECT_EQ((*left)[1].entry.project, 30u);
    held_.reset();
    GameFolderHandle game_folder = testing::held_game(game(), rules_);
    (void)settle_group_intents(game_folder, rules_, ops_, testing::kNow + 1000);
    EXPECT_TRUE(installed(members_[0]));
    EXPECT_TRUE(absent(members_[1]));
    EXPECT_TRUE(installed(members_[2]));
    EXPECT_FALSE(intent_left());
  }
}

// The record is read once and kept while the file stays as the run left it; a file
// another writer replaced is read again, and the next change keeps what it holds.
TEST_F(InstallGroupTest, TheHeldRecordIsReadAgainOnlyWhenTheFileChanged) {
  fs::create_directories(game() / ".brenmar-ui");
  const InstalledAddon first{1, 1, std::string(64, 'a'), 1, {"First"}, {}, std::nullopt};
  const InstalledAddon other{2, 1, std::string(64, 'b'), 1, {"Other"}, {}, std::nullopt};
  const InstalledAddon mine{3, 1, std::string(64, 'c'), 1, {"Mine"}, {}, std::nullopt};
  ASSERT_TRUE(testing::set_installed_record(game(), {first}, rules_));
  int reads = 0;
  ops_.before_each([&](FileOp op, const fs::path& path) {
    if (op == FileOp::ReadFile && path.filename() == "installed.json") ++reads;
  });
  (void)context();
  HeldRecord record(*held_, rules_, ops_);
  ASSERT_TRUE(record.read());
  ASSERT_TRUE(record.change([&](InstalledRecord& r) { r.push_back(mine); }));
  ASSERT_TRUE(record.read());
  EXPECT_EQ(**record.read(), (InstalledRecord{first, mine}));
  EXPECT_EQ(reads, 1) << "read again though only this run wrote it";

  // Another writer replaces it (a new file, as every write makes one).
  ASSERT_TRUE(testing::set_installed_record(game(), {first, mine, other}, rules_));
  auto now = record.read();
  ASSERT_TRUE(now);
  EXPECT_EQ(**now, (InstalledRecord{first, mine, other}));
  EXPECT_EQ(reads, 2);
  ASSERT_TRUE(record.change([&](InstalledRecord& r) { std::erase(r, first); }));
  EXPECT_EQ(read_installed_record(game()), (InstalledRecord{mine, other}));
  ops_.before_each({});
}

}  // namespace
}  // namespace brenmar::testing
