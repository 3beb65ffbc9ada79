// What a crash leaves behind in the middle of install_staged_folder.
//
// A forked child runs a real move sequence (three add-on folders replaced, a fourth
// one new, earlier backups to prune) and kills itself with SIGKILL just before its
// k-th file operation, for every k of the sequence. The parent then checks that
// every folder in AddOns, staging and the backups is a whole tree it knows (never a
// mixture), that every replaced folder is still in AddOns or whole in a backup,
// and what the next run would find: whether the installed record of the old folders
// still matches, which folders it would call foreign, and that a forced install
// from there puts the new folders in without losing an old one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "addons/folder_moves.h"
#include "addons/folder_walks.h"
#include "addons/work_folder.h"
#include "archive/test_tree.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "file_names/file_name_rules.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::picture_tree;
using testing::TempDir;
using testing::TreePicture;
using testing::write_file;

constexpr std::int64_t kNow = 1735787045'000;        // 2025-01-02T03:04:05Z
constexpr std::int64_t kRestart = kNow + 3'600'000;  // an hour later
constexpr int kChildSucceeded = 0;
constexpr int kChildFailedAsExpected = 1;
constexpr int kChildOther = 2;

const std::vector<std::string> kReplaced = {"A", "B", "C"};
const std::vector<std::string> kStaged = {"A", "B", "C", "D"};

using Files = std::map<std::string, std::string>;  // relative path -> content

// The trees of the fixture: the old and new version of each add-on folder, and two
// older versions that earlier installs left in the backups.
const std::map<std::string, Files> kOld = {
    {"A", {{"A.toc", "old A"}, {"Libs/x.lua", "old x"}, {"Libs/y.lua", "old y"}, {"Media/icon.tga", "icon"}}},
    {"B", {{"B.toc", "old B"}, {"B.lua", "old b"}}},
    {"C", {{"C.toc", "old C"}, {"Sub/Deep/c.lua", "old c"}}},
};
const std::map<std::string, Files> kNew = {
    {"A", {{"A.toc", "new A"}, {"Libs/x.lua", "new x"}, {"Core/z.lua", "new z"}}},
    {"B", {{"B.toc", "new B"}, {"B.lua", "new b"}, {"Locale/enUS.lua", "new l"}}},
    {"C", {{"C.toc", "new C"}}},
    {"D", {{"D.toc", "new D"}, {"d.lua", "new d"}}},
};
const Files kKeep = {{"Keep.toc", "keep"}};
// Backup name -> folder -> files.
const std::map<std::string, std::map<std::string, Files>> kEarlierBackups = {
    {"20250101T000000Z", {{"A", {{"A.toc", "A v0"}}}}},
    {"20250101T120000Z", {{"A", {{"A.toc", "A v1"}}}, {"B", {{"B.toc", "B v1"}}}}},
};

void write_tree(const fs::path& root, const Files& files) {
  fs::create_directories(root);
  for (const auto& [path, content] : files) write_file(root / path, content);
}

TreePicture picture_of(const Files& files) {
  TempDir scratch;
  write_tree(scratch / "t", files);
  return picture_tree(scratch / "t");
}

std::string op_name(FileOp op) {
  switch (op) {
    case FileOp::MakeFolder:
      return "make_folder";
    case FileOp::Rename:
      return "rename";
    case FileOp::CreateFile:
      return "create_file";
    case FileOp::Write:
      return "write";
    case FileOp::CloseFile:
      return "close_file";
    case FileOp::CopyFile:
      return "copy_file";
    case FileOp::RemoveFile:
      return "remove_file";
    case FileOp::RemoveFolder:
      return "remove_folder";
    case FileOp::RemoveTree:
      return "remove_tree";
    case FileOp::ReadFile:
      return "read_file";
    case FileOp::SyncFile:
      return "sync_file";
    case FileOp::RenameOver:
      return "rename_over";
    case FileOp::SyncFolder:
      return "sync_folder";
    case FileOp::LockFile:
      return "lock_file";
    case FileOp::SyncFileAt:
      return "sync_file_at";
  }
  return "?";
}

struct Scenario {
  const char* label;
  // Rename calls (counted from 1) that fail with EBUSY; none when first is 0.
  int fail_first_rename;
  int fail_last_rename;
  // What the sequence gives when nothing stops it, and where the new folders end.
  int child_result;
  bool moved_in;
};

class FolderMovesCrash : public ::testing::Test {
 protected:
  fs::path game() const { return dir_ / "game"; }
  fs::path addons() const { return game() / "Interface" / "AddOns"; }
  fs::path staging() const { return game() / ".brenmar-ui" / "staging"; }
  fs::path backups() const { return game() / ".brenmar-ui" / "backups"; }

  void SetUp() override {
    for (const auto& [name, files] : kOld) old_[name] = picture_of(files);
    for (const auto& [name, files] : kNew) new_[name] = picture_of(files);
    for (const auto& [backup, folders] : kEarlierBackups) {
      for (const auto& [name, files] : folders) earlier_.push_back(picture_of(files));
    }
    keep_ = picture_of(kKeep);
  }

  // The game folder as the install finds it: the old folders in AddOns, the new ones
  // staged, two earlier backups.
  void build_game() {
    fs::remove_all(game());
    for (const auto& [name, files] : kOld) write_tree(addons() / name, files);
    write_tree(addons() / "Keep", kKeep);
    for (const auto& [backup, folders] : kEarlierBackups) {
      for (const auto& [name, files] : folders) write_tree(backups() / backup / name, files);
    }
    stage();
  }

  void stage() {
    SystemFileOps system;
    ASSERT_TRUE(prepare_staging_folder(game(), rules_, system));
    staged_.clear();
    for (const auto& [name, files] : kNew) {
      write_tree(staging() / name, files);
      staged_.push_back({name, staging() / name});
    }
  }

  // The installed record's files of the old folders, as the install recorded them.
  std::vector<InstalledFile> recorded_files() {
    build_game();
    auto walked = walk_folder_files(addons(), kReplaced);
    if (!walked) return {};
    std::vector<InstalledFile> files;
    for (const FolderWalkEntry& f : *walked) {
      files.push_back({f.relative_path, f.size, sha256_file_hex(f.full_path).value_or(""), f.modified});
    }
    return files;
  }

  static void arm(FaultyFileOps& ops, const Scenario& s) {
    if (s.fail_first_rename > 0) ops.fail_calls(FileOp::Rename, s.fail_first_rename, s.fail_last_rename, EBUSY);
  }

  // Every file operation of the sequence, in order, from a run that nothing stops.
  std::vector<std::pair<FileOp, fs::path>> record_sequence(const Scenario& s) {
    build_game();
    SystemFileOps system;
    FaultyFileOps ops(system);
    arm(ops, s);
    std::vector<std::pair<FileOp, fs::path>> sequence;
    ops.before_each([&](FileOp op, const fs::path& path) { sequence.emplace_back(op, path); });
    GameFolderHandle held = testing::held_game(game(), rules_);
    (void)install_staged_folder(held, staged_, kReplaced, rules_, ops, kNow);
    return sequence;
  }

  // Forks a child that runs the sequence and dies before its operation number
  // `kill_at`; gives the child's wait status.
  int run_child(const Scenario& s, int kill_at) {
    build_game();
    const pid_t pid = ::fork();
    if (pid == 0) {
      SystemFileOps system;
      FaultyFileOps ops(system);
      arm(ops, s);
      int n = 0;
      ops.before_each([&](FileOp, const fs::path&) {
        if (++n == kill_at) ::raise(SIGKILL);
      });
      GameFolderHandle held = testing::held_game(game(), rules_);
      auto r = install_staged_folder(held, staged_, kReplaced, rules_, ops, kNow);
      // _exit: the child must not run the parent's clean-ups (the temporary folder).
      if (r) ::_exit(kChildSucceeded);
      ::_exit(r.error().kind == FolderError::Kind::WriteFailed ? kChildFailedAsExpected : kChildOther);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
  }

  // "old", "new", "absent", or "mixed" for anything else at `path`.
  std::string state_of(const fs::path& path, const std::string& name) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return "absent";
    if (!fs::is_directory(fs::symlink_status(path, ec))) return "mixed";
    const TreePicture picture = picture_tree(path);
    if (auto it = old_.find(name); it != old_.end() && picture == it->second) return "old";
    if (auto it = new_.find(name); it != new_.end() && picture == it->second) return "new";
    return "mixed";
  }

  bool is_known_tree(const TreePicture& picture) const {
    for (const auto& [name, p] : old_) {
      if (picture == p) return true;
    }
    for (const auto& [name, p] : new_) {
      if (picture == p) return true;
    }
    for (const TreePicture& p : earlier_) {
      if (picture == p) return true;
    }
    return false;
  }

  // The backups (by name) that hold `name` exactly as `want`.
  std::vector<std::string> backups_holding(const std::string& name, const TreePicture& want) const {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(backups(), ec)) return out;
    for (const auto& backup : fs::directory_iterator(backups())) {
      const fs::path folder = backup.path() / name;
      if (fs::is_directory(fs::symlink_status(folder, ec)) && picture_tree(folder) == want) {
        out.push_back(backup.path().filename().string());
      }
    }
    return out;
  }

  // Checks the disk after a kill (or a normal end) and gives one report line.
  std::string check_after(const std::string& where, const std::vector<InstalledFile>& recorded) {
    std::string line;
    std::map<std::string, std::string> states;
    for (const std::string& name : kStaged) {
      states[name] = state_of(addons() / name, name);
      line += name + "=" + states[name] + " ";
      EXPECT_NE(states[name], "mixed") << where << ": AddOns/" << name << " is neither the old nor the new tree";
    }
    EXPECT_EQ(picture_tree(addons() / "Keep"), keep_) << where;
    for (const auto& entry : fs::directory_iterator(addons())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "Keep" || kNew.contains(name)) << where << ": stray AddOns/" << name;
    }

    // Nothing lost: each old folder in AddOns or whole in one backup; each new one in
    // AddOns or whole in staging.
    for (const std::string& name : kReplaced) {
      const auto holding = backups_holding(name, old_.at(name));
      if (states[name] == "old") {
        EXPECT_TRUE(holding.empty()) << where << ": old " << name << " both in AddOns and a backup";
      } else {
        EXPECT_EQ(holding.size(), 1u) << where << ": old " << name << " is lost";
      }
    }
    for (const std::string& name : kStaged) {
      if (states[name] != "new") {
        EXPECT_EQ(state_of(staging() / name, name), "new") << where << ": new " << name;
      }
    }
    // Every folder in every backup and in staging is whole; the earlier backups keep
    // the versions the prune must not take.
    for (const fs::path& root : {backups(), staging()}) {
      std::error_code ec;
      if (!fs::is_directory(root, ec)) continue;
      for (const auto& holder : fs::directory_iterator(root)) {
        if (root == staging()) {
          EXPECT_TRUE(is_known_tree(picture_tree(holder.path()))) << where << ": " << holder.path();
          continue;
        }
        for (const auto& folder : fs::directory_iterator(holder.path())) {
          EXPECT_TRUE(is_known_tree(picture_tree(folder.path()))) << where << ": " << folder.path();
        }
      }
    }
    EXPECT_EQ(backups_holding("A", picture_of({{"A.toc", "A v1"}})), std::vector<std::string>{"20250101T120000Z"})
        << where;
    EXPECT_EQ(backups_holding("B", picture_of({{"B.toc", "B v1"}})), std::vector<std::string>{"20250101T120000Z"})
        << where;

    // What the next run finds: the record of the old folders still matches only when
    // every one of them is in place; a new folder the record does not hold is foreign.
    const LocalChanges changes = check_local_changes(addons(), kReplaced, recorded, true);
    bool all_old = true;
    bool none_there = true;
    for (const std::string& name : kReplaced) {
      all_old = all_old && states[name] == "old";
      none_there = none_there && states[name] == "absent";
    }
    const LocalChanges want =
        all_old ? LocalChanges::Untouched : (none_there ? LocalChanges::NotPresent : LocalChanges::Changed);
    EXPECT_EQ(changes, want) << where;
    line += "| next run, old record: ";
    line += changes == LocalChanges::Untouched ? "record matches"
            : changes == LocalChanges::Changed ? "changed locally"
                                               : "not present";
    std::vector<std::string> replace = kReplaced;
    if (states["D"] != "absent") {
      line += ", D foreign";
      replace.push_back("D");
    }

    // The forced install of the next run, with a fresh staging folder.
    stage();
    SystemFileOps system;
    GameFolderHandle held = testing::held_game(game(), rules_);
    auto again = install_staged_folder(held, staged_, replace, rules_, system, kRestart);
    EXPECT_TRUE(again) << where << ": the next run fails";
    for (const std::string& name : kStaged) {
      EXPECT_EQ(state_of(addons() / name, name), "new") << where << ": after the next run, " << name;
    }
    for (const std::string& name : kReplaced) {
      EXPECT_EQ(backups_holding(name, old_.at(name)).size(), 1u) << where << ": after the next run, old " << name;
    }
    return line;
  }

  void run_scenario(const Scenario& s) {
    const std::vector<InstalledFile> recorded = recorded_files();
    ASSERT_FALSE(recorded.empty());
    const auto sequence = record_sequence(s);
    ASSERT_FALSE(sequence.empty()) << s.label;
    std::string report = std::string(s.label) + ":\n";
    // k runs one past the end: that child is not stopped and ends the sequence.
    for (int k = 1; k <= static_cast<int>(sequence.size()) + 1; ++k) {
      const int status = run_child(s, k);
      const bool last = k == static_cast<int>(sequence.size()) + 1;
      std::string where = std::string(s.label) + ", ";
      if (last) {
        where += "not stopped";
        ASSERT_TRUE(WIFEXITED(status)) << where;
        EXPECT_EQ(WEXITSTATUS(status), s.child_result) << where;
        for (const std::string& name : kStaged) {
          const bool replaced = std::find(kReplaced.begin(), kReplaced.end(), name) != kReplaced.end();
          EXPECT_EQ(state_of(addons() / name, name), s.moved_in ? "new" : replaced ? "old" : "absent") << where;
          EXPECT_EQ(state_of(staging() / name, name), s.moved_in ? "absent" : "new") << where;
        }
        // The prune follows only a success: it takes the oldest copy of A.
        EXPECT_EQ(fs::exists(backups() / "20250101T000000Z"), !s.moved_in) << where;
      } else {
        const auto& [op, path] = sequence[static_cast<std::size_t>(k - 1)];
        where += "killed before " + op_name(op) + " " + path.lexically_relative(game()).string();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where << " (status " << status << ")";
      }
      char number[16];
      std::snprintf(number, sizeof number, "%3d ", k);
      report +=
          number + where.substr(std::string(s.label).size() + 2) + "\n      " + check_after(where, recorded) + "\n";
    }
    std::fputs(report.c_str(), stdout);
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  std::vector<StagedFolder> staged_;
  std::map<std::string, TreePicture> old_;
  std::map<std::string, TreePicture> new_;
  std::vector<TreePicture> earlier_;
  TreePicture keep_;
};

TEST_F(FolderMovesCrash, AKillAtAnyStepLeavesWholeFoldersAndLosesNone) {
  // The renames: A, B and C aside (1-3), A, B, C and D in (4-7).
  const std::vector<Scenario> scenarios = {
      {"moves that succeed", 0, 0, kChildSucceeded, true},
      // Moving D in fails nine times; the undo then moves C, B and A out and back.
      {"moves undone after a failure", 7, 15, kChildFailedAsExpected, false},
  };
  for (const Scenario& s : scenarios) run_scenario(s);
}

}  // namespace
}  // namespace brenmar
