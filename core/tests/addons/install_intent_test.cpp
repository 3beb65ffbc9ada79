#include "addons/install_intent.h"
#include "doubles/held_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addons/addon_removal.h"
#include "addons/folder_walks.h"
#include "addons/install_fixture.h"
#include "doubles/swap_thread.h"
#include "json/json_writer.h"

namespace brenmar::testing {
namespace {

constexpr std::uint64_t kIntentProject = 10;

// The disk as an install stopped while its folders moved leaves it: the old release
// (A and B at "1") recorded and in AddOns, the new one (A and B at "2") staged, the
// intent written, and the moves done up to some point.
class StoppedInstall : public AddonInstallTest {
 public:
  fs::path staged() const { return game() / ".brenmar-ui" / "staging" / std::to_string(kIntentProject); }
  fs::path backup() const { return backups() / kBackupStamp; }
  fs::path intent_path() const {
    return game() / ".brenmar-ui" / ("installing-" + std::to_string(kIntentProject) + ".json");
  }

  // `updating`: release 1 is installed and recorded, and goes aside.
  void stop_with(bool updating) {
    fresh_game();
    fs::create_directories(addons());
    fs::create_directories(game() / ".brenmar-ui");
    const std::vector<std::string> folders = {"A", "B"};
    if (updating) {
      put(addons(), old_files_);
      old_entry_ = InstalledAddon{kIntentProject, 1, std::string(64, 'a'), 10, folders, {}, "v1"};
      const auto walked = walk_folder_files(addons(), folders);
      ASSERT_TRUE(walked.has_value());
      for (const auto& f : *walked) {
        old_entry_.files.push_back({f.relative_path, f.size, *sha256_file_hex(f.full_path), f.modified});
      }
      ASSERT_TRUE(testing::set_installed_record(game(), {{old_entry_}}, rules_));
      fs::create_directories(backup());
    }
    put(staged(), new_files_);
    InstallIntent intent{InstalledAddon{kIntentProject, 2, std::string(64, 'b'), 20, folders, {}, "v2"},
                         updating ? folders : std::vector<std::string>{}, updating ? kBackupStamp : ""};
    const auto walked = walk_folder_files(staged(), folders);
    ASSERT_TRUE(walked.has_value());
    for (const auto& f : *walked) {
      intent.entry.files.push_back({f.relative_path, f.size, *sha256_file_hex(f.full_path), f.modified});
    }
    ASSERT_TRUE(write_install_intent(testing::held_game(game(), rules_), intent, rules_, ops_));
    intent_ = intent;
  }
  void aside(const std::string& folder) { fs::rename(addons() / folder, backup() / folder); }
  void move_in(const std::string& folder) { fs::rename(staged() / folder, addons() / folder); }
  AddonWriteResult resolve() { return resolve_install_intent(context().game, kIntentProject, rules_, ops_, kNow); }

  // AddOns holding `files` whole, nothing else.
  static TreePicture addons_of(const FileSet& files) {
    TreePicture want;
    for (const auto& [path, data] : files) {
      for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        want[path.substr(0, at)] = "folder";
      }
      want[path] = "file:" + data;
    }
    return want;
  }

  const FileSet old_files_ = merged(addon_files("A", "a = 1"), addon_files("B", "b = 1"));
  const FileSet new_files_ = merged(addon_files("A", "a = 2"), addon_files("B", "b = 2"));
  InstalledAddon old_entry_;
  InstallIntent intent_;
};

TEST_F(StoppedInstall, FinishedWhenEveryFolderMovedAndTakenBackOtherwise) {
  const FileSet mine = {{"A/A.toc", "## Title: my own A\n"}, {"A/mine.lua", "-- mine\n"}};
  struct Case {
    std::string label;
    bool updating;
    std::function<void(StoppedInstall&)> stop;
    R want;
    FileSet addons_after;  // what AddOns holds afterwards
    bool new_recorded;
  };
  const std::vector<Case> cases = {
      {"first install, nothing moved", false, [](StoppedInstall&) {}, R::NothingDone, {}, false},
      {"first install, one of two folders in",
       false,
       [](StoppedInstall& t) { t.move_in("A"); },
       R::NothingDone,
       {},
       false},
      {"first install, both in", false,
       [](StoppedInstall& t) {
         t.move_in("A");
         t.move_in("B");
       },
       R::Installed, new_files_, true},
      {"first install, a folder of the user's own in place of one", false,
       [&](StoppedInstall& t) {
         t.put(t.addons(), mine);
         t.move_in("B");
       },
       R::NothingDone, mine, false},
      {"update, one folder aside", true, [](StoppedInstall& t) { t.aside("A"); }, R::NothingDone, old_files_, false},
      {"update, both aside, one new in", true,
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
       },
       R::NothingDone, old_files_, false},
      {"update, every move done", true,
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
         t.move_in("B");
       },
       R::Installed, new_files_, true},
      {"update, every move done, the user changed a new file since", true,
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
         t.move_in("B");
         write_file(t.addons() / "A" / "code.lua", "a = mine");
       },
       R::NothingDone, merged(addon_files("A", "a = mine"), addon_files("B", "b = 1")), false},
  };
  for (const Case& c : cases) {
    stop_with(c.updating);
    c.stop(*this);
    const AddonWriteResult r = resolve();
    EXPECT_EQ(addon_write_result_name(r.kind), addon_write_result_name(c.want)) << c.label;
    EXPECT_EQ(picture_tree(addons()), addons_of(c.addons_after)) << c.label;
    const InstalledRecord record = read_installed_record(game());
    if (c.new_recorded) {
      EXPECT_EQ(record, InstalledRecord{intent_.entry}) << c.label;
    } else {
      EXPECT_EQ(record, c.updating ? InstalledRecord{old_entry_} : InstalledRecord{}) << c.label;
    }
    EXPECT_FALSE(fs::exists(intent_path())) << c.label;
    EXPECT_TRUE(pending_install_intents(game()).empty()) << c.label;
  }
}

TEST_F(StoppedInstall, RecordThatCannotBeWrittenKeepsTheIntentForTheNextTry) {
  stop_with(false);
  move_in("A");
  move_in("B");
  ops_.fail_named(FileOp::RenameOver, "installed.json.part", ENOSPC);
  const AddonWriteResult r = resolve();
  ASSERT_EQ(addon_write_result_name(r.kind), "CouldNotWrite");
  EXPECT_FALSE(r.failure.kept);
  EXPECT_EQ(pending_install_intents(game()), std::vector<std::uint64_t>{kIntentProject});
  ops_.reset();
  EXPECT_EQ(addon_write_result_name(resolve().kind), "Installed");
  EXPECT_EQ(read_installed_record(game()), InstalledRecord{intent_.entry});
  EXPECT_TRUE(pending_install_intents(game()).empty());
}

TEST_F(StoppedInstall, IntentThatDoesNotReadIsKeptAsideAndNothingMoves) {
  stop_with(true);
  aside("A");
  const std::string corrupt = R"({"intent":1,"entry":{"project":10},"aside":[],"backup":""})";
  write_file(intent_path(), corrupt);
  TreePicture before = picture_tree(game());
  before.erase(intent_path().lexically_relative(game()).string());
  before[intent_path().lexically_relative(game()).string() + ".unread-1"] = "file:" + corrupt;
  EXPECT_EQ(addon_write_result_name(resolve().kind), "NothingDone");
  EXPECT_EQ(picture_tree(game()), before) << "only the intent was renamed, byte for byte";
  EXPECT_TRUE(fs::exists(backup() / "A")) << "a backup is never moved on a guess";
}

// The folders of `files` under `folder` found whole in one of the backups.
bool in_a_backup(const fs::path& backups, const FileSet& files, const std::string& folder) {
  if (!fs::is_directory(backups)) return false;
  FileSet want;
  for (const auto& [path, data] : files) {
    if (path.starts_with(folder + "/")) want[path] = data;
  }
  for (const auto& backup : fs::directory_iterator(backups)) {
    FileSet have;
    for (const auto& entry : fs::recursive_directory_iterator(backup.path())) {
      const std::string rel = fs::relative(entry.path(), backup.path()).generic_string();
      if (entry.is_regular_file() && rel.starts_with(folder + "/")) have[rel] = read_file(entry.path());
    }
    if (have == want) return true;
  }
  return false;
}

// A stopped install's folders that are taken back go into a backup, like every other
// replacement: a stale or crafted intent that lists a player's folder file by file
// never deletes it.
TEST_F(StoppedInstall, TakenBackFoldersGoIntoABackupAndNothingIsDeleted) {
  stop_with(false);
  move_in("A");  // as a crafted intent would find the player's own A
  EXPECT_EQ(addon_write_result_name(resolve().kind), "NothingDone");
  EXPECT_FALSE(fs::exists(addons() / "A"));
  EXPECT_TRUE(in_a_backup(backups(), new_files_, "A")) << "taken back into a backup, not deleted";
  EXPECT_FALSE(fs::exists(intent_path()));
}

// A link planted in the backup, as the folder aside or inside it, is never moved into
// AddOns; what else was aside comes back, and the link stays where it was.
TEST_F(StoppedInstall, ALinkInTheBackupIsNeverMovedIn) {
  struct Case {
    std::string label;
    std::function<void(StoppedInstall&)> plant;
    std::string stays_out;  // the folder that is not moved back
  };
  const std::vector<Case> cases = {
      {"the folder aside is a link",
       [](StoppedInstall& t) {
         fs::remove_all(t.backup() / "B");
         fs::create_directories(t.game() / "elsewhere" / "B");
         fs::create_directory_symlink(t.game() / "elsewhere" / "B", t.backup() / "B");
       },
       "B"},
      {"a link inside the folder aside",
       [](StoppedInstall& t) { fs::create_symlink("/etc/hostname", t.backup() / "A" / "hostname.lua"); }, "A"},
  };
  for (const Case& c : cases) {
    stop_with(true);
    aside("A");
    aside("B");
    c.plant(*this);
    EXPECT_EQ(addon_write_result_name(resolve().kind), "NothingDone") << c.label;
    for (const auto& [path, kind] : picture_tree(addons())) {
      EXPECT_FALSE(kind.starts_with("link:")) << c.label << ": " << path;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(addons() / c.stays_out))) << c.label;
    EXPECT_TRUE(fs::exists(fs::symlink_status(backup() / c.stays_out))) << c.label << ": the link stays in the backup";
    const std::string other = c.stays_out == "A" ? "B" : "A";
    EXPECT_EQ(read_file(addons() / other / "code.lua"), other == "A" ? "a = 1" : "b = 1") << c.label;
  }
}

// Another account exchanges a folder of the backup the settle takes back from (a
// folder aside, or the backup itself) with a link to a copy that passes the checks, the
// moment the program opens it: what moves in is only ever the folder checked, so no
// link arrives in AddOns, the player's folder stays where it is, and the install is
// never recorded.
TEST_F(StoppedInstall, ABackupFolderSwappedForALinkAfterItsCheckNeverComesIn) {
  const fs::path home = dir_ / "home";
  struct Case {
    std::string label;
    // Plants what the other account prepared: the folder it exchanges with the link,
    // and where the link leads.
    std::function<std::pair<fs::path, fs::path>(StoppedInstall&)> plant;
  };
  const std::vector<Case> cases = {
      {"a folder aside, swapped for the player's copy of it",
       [&](StoppedInstall& t) {
         fs::copy(t.backup() / "A", home / "A", fs::copy_options::recursive);
         write_file(home / "A" / "letter.txt", "the player's own");
         return std::pair{t.backup() / "A", home / "A"};
       }},
      {"the backup, swapped for a clean copy while its folder aside holds a link",
       [&](StoppedInstall& t) {
         fs::copy(t.backup(), home / "copy", fs::copy_options::recursive);
         write_file(home / "Documents" / "letter.txt", "the player's own");
         fs::create_directory_symlink(home / "Documents", t.backup() / "A" / "Documents");
         // Names enough in AddOns that the settle is still looking when the other account acts.
         for (int i = 0; i < 5000; ++i) write_file(t.addons() / ("Decoy" + std::to_string(10000 + i) + ".txt"), "");
         return std::pair{t.backup(), home / "copy"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The other account acts when it is woken; on a busy machine the settle may be done
    // by then, and that try shows nothing, so the race is run again.
    bool raced = false;
    for (int attempt = 0; attempt < 10 && !raced; ++attempt) {
      stop_with(true);
      // Files enough that the check is still under way when the other account acts.
      for (int i = 0; i < 2000; ++i) write_file(addons() / "A" / ("f" + std::to_string(10000 + i) + ".lua"), "-- mine");
      aside("A");
      aside("B");
      fs::remove_all(home);
      fs::create_directories(home);
      const auto [swapped, target] = c.plant(*this);
      const TreePicture home_before = picture_tree(home);
      fs::create_directory_symlink(target, game() / "decoy");

      testing::SwapOnOpenThread swapper(swapped, swapped, game() / "decoy");
      (void)resolve();
      raced = swapper.swapped();
      if (!raced) continue;
      for (const auto& [path, kind] : picture_tree(addons())) {
        EXPECT_FALSE(kind.starts_with("link:")) << path;
      }
      EXPECT_EQ(picture_tree(home), home_before);
      EXPECT_NE(read_installed_record(game()), InstalledRecord{intent_.entry});
    }
    EXPECT_TRUE(raced) << "the other account never acted between the check and the move";
  }
}

// Where the first call of `op` on `path` stands among `calls`, or -1.
long call_index(const std::vector<std::pair<FileOp, fs::path>>& calls, FileOp op, const fs::path& path) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].first == op && calls[i].second == path) return static_cast<long>(i);
  }
  return -1L;
}

// The take-back's renames reach the disk before the intent that tells how to set them
// right goes: AddOns and the backups are flushed after the last rename.
TEST_F(StoppedInstall, AddOnsAndTheBackupsAreFlushedBeforeTheIntentGoes) {
  stop_with(true);
  aside("A");
  aside("B");
  move_in("A");
  std::vector<std::pair<FileOp, fs::path>> calls;
  ops_.before_each([&](FileOp op, const fs::path& path) { calls.emplace_back(op, path); });
  EXPECT_EQ(addon_write_result_name(resolve().kind), "NothingDone");
  ops_.before_each({});
  const auto at = [&](FileOp op, const fs::path& path) { return call_index(calls, op, path); };
  long last_rename = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].first == FileOp::Rename) last_rename = static_cast<long>(i);
  }
  const long removed = at(FileOp::RemoveFile, intent_path());
  ASSERT_GE(last_rename, 0);
  ASSERT_GT(removed, last_rename);
  for (const fs::path& folder : {addons(), backup()}) {
    const long synced = at(FileOp::SyncFolder, folder);
    EXPECT_GT(synced, last_rename) << folder;
    EXPECT_LT(synced, removed) << folder;
  }
}

// The stopped run's renames may not have reached the disk: while AddOns cannot be
// flushed the intent stays, whether the moves finished or are taken back.
TEST_F(StoppedInstall, TheIntentStaysWhileAddOnsCannotBeFlushed) {
  struct Case {
    std::string label;
    std::function<void(StoppedInstall&)> stop;
    R settled;
  };
  const std::vector<Case> cases = {
      {"every folder moved",
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
         t.move_in("B");
       },
       R::Installed},
      {"taken back",
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
       },
       R::NothingDone},
  };
  for (const Case& c : cases) {
    stop_with(true);
    c.stop(*this);
    ops_.reset();
    ops_.fail_named(FileOp::SyncFolder, "AddOns", EIO);
    const AddonWriteResult stuck = resolve();
    EXPECT_EQ(addon_write_result_name(stuck.kind), "CouldNotWrite") << c.label;
    EXPECT_TRUE(fs::exists(intent_path())) << c.label;
    ops_.reset();
    std::vector<std::pair<FileOp, fs::path>> calls;
    ops_.before_each([&](FileOp op, const fs::path& path) { calls.emplace_back(op, path); });
    EXPECT_EQ(resolve().kind, c.settled) << c.label;
    ops_.before_each({});
    EXPECT_FALSE(fs::exists(intent_path())) << c.label;
    // AddOns and the backup are flushed before the intent goes.
    const auto at = [&](FileOp op, const fs::path& path) { return call_index(calls, op, path); };
    const long removed = at(FileOp::RemoveFile, intent_path());
    for (const fs::path& folder : {addons(), backup()}) {
      const long synced = at(FileOp::SyncFolder, folder);
      EXPECT_GE(synced, 0) << c.label << " " << folder;
      EXPECT_LT(synced, removed) << c.label << " " << folder;
    }
  }
}

// The player deleted the backups after an update stopped: the install is finished from
// its staged folders when they are whole; otherwise the intent stays and the install
// fails, rather than leave the add-on half installed as if it were up to date.
TEST_F(StoppedInstall, WithTheBackupGoneTheStagedFoldersFinishTheInstall) {
  struct Case {
    std::string label;
    std::function<void(StoppedInstall&)> stop;
    R want;
  };
  const std::vector<Case> cases = {
      {"between the two new folders",
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
       },
       R::Installed},
      {"between the two folders aside", [](StoppedInstall& t) { t.aside("A"); }, R::Installed},
      {"every move done",
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
         t.move_in("B");
       },
       R::Installed},
      {"between the two new folders, the staged ones gone as well",
       [](StoppedInstall& t) {
         t.aside("A");
         t.aside("B");
         t.move_in("A");
         fs::remove_all(t.staged());
       },
       R::CouldNotWrite},
  };
  for (const Case& c : cases) {
    stop_with(true);
    c.stop(*this);
    fs::remove_all(backups());
    const TreePicture before = picture_tree(addons());
    const AddonWriteResult r = resolve();
    EXPECT_EQ(addon_write_result_name(r.kind), addon_write_result_name(c.want)) << c.label;
    if (c.want == R::Installed) {
      EXPECT_EQ(picture_tree(addons()), addons_of(new_files_)) << c.label;
      EXPECT_EQ(read_installed_record(game()), InstalledRecord{intent_.entry}) << c.label;
      EXPECT_FALSE(fs::exists(intent_path())) << c.label;
    } else {
      EXPECT_EQ(picture_tree(addons()), before) << c.label;
      EXPECT_EQ(read_installed_record(game()), InstalledRecord{old_entry_}) << c.label;
      EXPECT_TRUE(fs::exists(intent_path())) << c.label << ": the intent stays";
    }
  }
  // What was still in AddOns goes to a backup on the way, never deleted.
  stop_with(true);
  aside("A");
  fs::remove_all(backups());
  ASSERT_EQ(addon_write_result_name(resolve().kind), "Installed");
  EXPECT_TRUE(in_a_backup(backups(), old_files_, "B"));
}

// An intent written by a newer version of the program is never settled on a guess: it
// stays as it is, and the install fails.
TEST_F(StoppedInstall, AnIntentOfANewerFormatIsLeftAsItIs) {
  stop_with(true);
  aside("A");
  const std::string newer = R"({"intent":2,"steps":[{"aside":"A"}]})";
  write_file(intent_path(), newer);
  GameFolderHandle& held = context().game;
  const TreePicture before = picture_tree(game());
  EXPECT_EQ(settle_install_intent(held, kIntentProject, rules_, ops_, kNow).kind, IntentOutcome::Kind::Newer);
  const AddonWriteResult r = resolve();
  EXPECT_EQ(addon_write_result_name(r.kind), "CouldNotWrite");
  EXPECT_TRUE(r.failure.kept);
  EXPECT_EQ(picture_tree(game()), before);
  EXPECT_EQ(read_file(intent_path()), newer);
}

TEST_F(StoppedInstall, UninstallSetsAStoppedInstallRightFirstSoNothingComesBack) {
  stop_with(true);
  aside("A");
  aside("B");
  move_in("A");
  const PackAddonGroup group{kIntentProject, "A", {"A", "B"}, std::nullopt, false};
  EXPECT_EQ(addon_write_result_name(remove_installed_addons(context(), group).kind), "Removed");
  EXPECT_TRUE(pending_install_intents(game()).empty());
  EXPECT_EQ(addon_write_result_name(resolve().kind), "NothingDone");
  EXPECT_FALSE(fs::exists(addons() / "A"));
  EXPECT_FALSE(fs::exists(addons() / "B"));
  EXPECT_TRUE(read_installed_record(game()).empty());
}

// An uninstall that stopped after its folders moved out is finished by the next run:
// AddOns is flushed before its intent goes, and while it cannot be the intent stays.
TEST_F(StoppedInstall, AStoppedUninstallFlushesAddOnsBeforeItsIntentGoes) {
  stop_with(true);
  fs::remove(intent_path());
  const RemovalIntent removal{kIntentProject, {"A", "B"}, {}, "retail", ""};
  ASSERT_TRUE(write_removal_intent(testing::held_game(game(), rules_), removal, rules_, ops_));
  aside("A");
  aside("B");
  const fs::path removal_path = game() / ".brenmar-ui" / std::string(kRemovalIntentName);
  ops_.reset();
  ops_.fail_named(FileOp::SyncFolder, "AddOns", EIO);
  const AddonWriteResult stuck = finish_removal(context().game, removal, rules_, ops_, kNow);
  EXPECT_EQ(addon_write_result_name(stuck.kind), "CouldNotWrite");
  EXPECT_FALSE(stuck.failure.kept);
  EXPECT_TRUE(fs::exists(removal_path));
  ops_.reset();
  EXPECT_TRUE(finish_removal(context().game, removal, rules_, ops_, kNow).succeeded());
  EXPECT_FALSE(fs::exists(removal_path));
  EXPECT_TRUE(read_installed_record(game()).empty());
}

TEST(InstallIntentFile, AnUninstallReadsBackWhatIsWritten) {
  const RemovalIntent removal{
      22, {"Beta", "Beta_Options"}, {"beta", "Beta", "Beta_Options"}, "retail", "/home/player/.local/share/brenmar-ui"};
  EXPECT_EQ(removal_intent_from_text(json_write(removal_intent_json(removal))), removal);
  const RemovalIntent no_project{std::nullopt, {"Loose"}, {}, "", ""};
  EXPECT_EQ(removal_intent_from_text(json_write(removal_intent_json(no_project))), no_project);
  EXPECT_FALSE(removal_intent_from_text(R"({"removal":1,"project":null,"folders":[".."],"unticked":[],"flavor":""})"));
  EXPECT_FALSE(removal_intent_from_text(R"({"removal":2,"project":null,"folders":[],"unticked":[],"flavor":""})"));
}

TEST(InstallIntentFile, ReadsBackWhatIsWrittenAndRefusesNamesOutsideTheirFolder) {
  const InstallIntent intent{InstalledAddon{7, 70, "digest", 5, {"A"}, {{"A/a.lua", 3, "hash", -5}}, "v1"},
                             {"A", "Extra \xC3\x84"},
                             "20250102T030405Z-1"};
  EXPECT_EQ(install_intent_from_text(json_write(install_intent_json(intent))), intent);
  struct Case {
    std::string label;
    std::vector<std::string> aside;
    std::string backup;
  };
  const std::vector<Case> cases = {
      {"a folder aside above AddOns", {".."}, "b"},
      {"a folder aside in a sub-folder", {"a/b"}, "b"},
      {"a backup outside the backups", {"A"}, ".."},
      {"folders aside without a backup", {"A"}, ""},
  };
  for (const Case& c : cases) {
    InstallIntent odd = intent;
    odd.aside = c.aside;
    odd.backup = c.backup;
    EXPECT_FALSE(install_intent_from_text(json_write(install_intent_json(odd))).has_value()) << c.label;
  }
}

}  // namespace
}  // namespace brenmar::testing
