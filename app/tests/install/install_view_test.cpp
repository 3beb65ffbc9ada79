// The Install tab's rows and the view assembly over a Core with a stored game folder.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/install_intent.h"
#include "doubles/fake_folder_watcher.h"
#include "files/files.h"
#include "games/game_folders.h"
#include "install/install_fixture.h"
#include "install/install_plan_view.h"
#include "install/install_rows.h"
#include "install/install_tab.h"
#include "platform/folder_watcher.h"
#include "testing/test_mounts.h"

namespace brenmar {
namespace {

using testing::write_file;
using Kind = AddonWriteResult::Kind;

// Checks what the Install tab shows, from single rows up to reads that are kept while a game
// folder is watched. Rows hands plain members to build_addon_rows, so a test can vary one input at
// a time, while PlanView asks a Core with a stored game folder for the whole view. WatchedView
// gives that Core an inotify watcher, and DrivenView a fake one that reports what the test tells
// it to. The watching tests share an order: take a view so that something is kept, change the
// disk, then see whether the next view read again or answered from what it kept.
class Rows : public testing::InstallTest {
 protected:
  std::vector<AddonRow> rows() {
    // Made anew for each call, so files changed between two calls show in the second; nothing is
    // kept at this level.
    AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game());
    return build_addon_rows(AddonRowInputs{pack_, choices_, record_, failures_, latest_, disk_, updaters_}, facts);
  }
  // Builds the whole list again and hands back a copy of one row. An unknown key marks the test as
  // failed without ending it, and the empty row returned lets the remaining checks run.
  AddonRow row(std::string_view key) {
    for (AddonRow& r : rows()) {
      if (r.key == key) return r;
    }
    ADD_FAILURE() << "no row " << key;
    return {};
  }
  // Sets the service's answer for a project to an installable file, replacing an earlier answer.
  // The file id is what failures and files on disk are compared with.
  void newest(std::uint64_t project, std::uint64_t file, std::string version = "v1") {
    InstallableFile f;
    f.file = file;
    f.size = 10;
    f.version = std::move(version);
    latest_[project] = f;
  }

  Pack pack_;
  // Empty means that no choice was recorded at all, and then every row is ticked. Once it has
  // entries, a folder without one makes its row new.
  std::vector<AddonChoice> choices_;
  InstalledRecord record_;
  // Keyed by project and file together, so a failure belongs to one release and not to the add-on
  // as such.
  InstallFailureMap failures_;
  // By project, either an installable file or the reason why it can only be installed by hand.
  LatestAnswer latest_;
  // The file id found on disk for a project; a project without an entry has not been scanned.
  DiskAddonMap disk_;
  AddonUpdaterSettings updaters_;
};

TEST_F(Rows, NamesTicksAndNewMarks) {
  // The groups take their names in three ways: Alpha from the title in the plan, Beta from its TOC
  // on disk, and Gamma, which has neither, from its own key.
  pack_.groups = {PackAddonGroup{11, "Alpha", {"Alpha"}, "Alpha Title", false}, group("Beta", 22),
                  PackAddonGroup{std::nullopt, "Gamma", {"GammaCore", "GammaExtra"}, std::nullopt, true}};
  // The colour codes around the first word must not reach the row, which shows "Beta Bars".
  write_file(addons() / "Beta" / "Beta.toc", "## Title: |cff00ff00Beta|r Bars\n");
  EXPECT_EQ(rows().size(), 3u);
  for (const AddonRow& r : rows()) {
    EXPECT_TRUE(r.selected) << r.key << ": no choices recorded means every row is ticked";
    EXPECT_FALSE(r.is_new) << r.key;
  }
  // Choices are recorded by folder and not by group: Gamma has both of its folders here, while
  // Beta has none and so becomes the new one.
  choices_ = {{"Alpha", false}, {"GammaCore", true}, {"GammaExtra", true}};
  EXPECT_EQ(row("Alpha").name, "Alpha Title");
  EXPECT_FALSE(row("Alpha").selected);
  // Unticked and not on disk: the row reads as not managed rather than as missing.
  EXPECT_EQ(row("Alpha").status, AddonStatus::NotManaged);
  EXPECT_FALSE(row("Alpha").is_new);
  EXPECT_EQ(row("Beta").name, "Beta Bars");
  EXPECT_TRUE(row("Beta").is_new) << "its folder has no choice while others do";
  const AddonRow gamma = row("Gamma");
  EXPECT_EQ(gamma.name, "Gamma");
  EXPECT_FALSE(gamma.is_new) << "every folder is recorded, though the key is not";
  EXPECT_TRUE(gamma.interface);
  // Gamma has no project id, so there is neither a page to open nor a latest version to show.
  EXPECT_FALSE(gamma.has_page);
  EXPECT_FALSE(gamma.latest_version.has_value());
  EXPECT_FALSE(gamma.distribution_off);
}

struct FailureCase {
  // Becomes part of the test's name, so gtest takes only letters, digits and underscores here, and
  // no two cases may share a name.
  std::string name;
  std::uint64_t failed_file;  // the newest file is 101
  AddonWriteResult failure;
  AddonStatus status;
  // None where the status alone tells what happened.
  std::optional<AddonFailure> shown;
  bool distribution_off;
};

class RowFailures : public Rows, public ::testing::WithParamInterface<FailureCase> {};

// The newest file stays 101 while the failure is stored under the file of the case. A failure
// under {11, 100} therefore does not count for 101, and with no folder on disk the row falls back
// to Missing.
TEST_P(RowFailures, OnlyTheNewestFileCounts) {
  const FailureCase& c = GetParam();
  pack_.groups = {group("Alpha", 11)};
  newest(11, 101);
  failures_[{11, c.failed_file}] = c.failure;
  const AddonRow r = row("Alpha");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.failure, c.shown);
  EXPECT_EQ(r.distribution_off, c.distribution_off);
}

AddonWriteResult write_failed(WriteFailureKind cause, int code, bool kept) {
  return AddonWriteResult::could_not_write(AddonWriteFailure{cause, code, kept});
}

// For a full disk the system's number is dropped (28 goes in, 0 is shown), while an unknown cause
// keeps its own (5 stays 5); the last flag passes through in both. The refusal case shows that a
// write result can switch distribution_off on by itself, although the service's answer here is an
// installable file.
INSTANTIATE_TEST_SUITE_P(
    Table, RowFailures,
    ::testing::Values(FailureCase{"disk_full_has_no_number", 101, write_failed(WriteFailureKind::DiskFull, 28, true),
                                  AddonStatus::CouldntWrite, AddonFailure{"disk_full", 0, true}, false},
                      FailureCase{"unknown_keeps_its_number", 101, write_failed(WriteFailureKind::Unknown, 5, false),
                                  AddonStatus::CouldntWrite, AddonFailure{"unknown", 5, false}, false},
                      FailureCase{"older_file_is_not_shown", 100, write_failed(WriteFailureKind::Denied, 13, true),
                                  AddonStatus::Missing, std::nullopt, false},
                      FailureCase{"download_shows_as_status_only", 101, AddonWriteResult::of(Kind::DownloadFailed),
                                  AddonStatus::CouldntDownload, std::nullopt, false},
                      FailureCase{
                          "distribution_off_refusal", 101,
                          AddonWriteResult::manual_only(ManualOnly{ManualReason::DistributionOff, std::nullopt}),
                          AddonStatus::ManualInstall, std::nullopt, true}),
    [](const auto& tp) { return tp.param.name; });

TEST_F(Rows, DistributionOffAnswerOfTheService) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  // Both answers say that the add-on has to be installed by hand; the reason alone decides whether
  // the row is marked.
  latest_[11] = ManualOnly{ManualReason::DistributionOff, std::nullopt};
  latest_[22] = ManualOnly{ManualReason::NotAvailable, std::nullopt};
  EXPECT_TRUE(row("Alpha").distribution_off);
  EXPECT_FALSE(row("Beta").distribution_off);
}

struct OutsideCase {
  std::string name;
  // Whether the folder is ticked. An unticked row names no updater, but what the scan found still
  // sets its status.
  bool chosen;
  std::optional<std::uint64_t> file_on_disk;  // the newest file is 101
  AddonStatus status;
  std::optional<std::string> updated_by;
};

class RowOutside : public Rows, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(RowOutside, AnotherManagerUpdatesIt) {
  const OutsideCase& c = GetParam();
  pack_.groups = {group("Alpha", 11)};
  // The folder is there while record_ stays empty, so the add-on counts as put there by something
  // other than this program.
  write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha\n");
  newest(11, 101);
  updaters_.managers = {DetectedManager{ManagerKind::CurseForge, "C:\\cf.exe", "/cf.exe"}};
  // The manager is both detected on this system and set as the general updater, so a ticked row is
  // named as updated by it.
  updaters_.general = Updater{ManagerKind::CurseForge};
  choices_ = {{"Alpha", c.chosen}};
  // Without a value the project gets no entry at all, which is how things stand before a scan.
  if (c.file_on_disk) disk_[11] = *c.file_on_disk;
  const AddonRow r = row("Alpha");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.updated_by, c.updated_by);
  // An unticked row lists no able manager, although CurseForge is detected in that case too.
  EXPECT_EQ(r.able, c.chosen ? std::vector<std::string>{"curseforge"} : std::vector<std::string>{});
}

// The file on disk is compared with the newest one, 101: no known file gives InstalledOutside, 101
// gives OutsideCurrent and 100 gives OutsideBehind.
INSTANTIATE_TEST_SUITE_P(
    Table, RowOutside,
    ::testing::Values(OutsideCase{"ticked_unscanned", true, std::nullopt, AddonStatus::InstalledOutside, "CurseForge"},
                      OutsideCase{"ticked_current_on_disk", true, 101, AddonStatus::OutsideCurrent, "CurseForge"},
                      OutsideCase{"ticked_behind_on_disk", true, 100, AddonStatus::OutsideBehind, "CurseForge"},
                      OutsideCase{"unticked_has_no_updater_but_the_scan_counts", false, 100, AddonStatus::OutsideBehind,
                                  std::nullopt}),
    [](const auto& tp) { return tp.param.name; });

TEST_F(Rows, VersionsAsShown) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha\n## Version: 2.0.1\n");
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta\n");
  InstalledAddon beta;
  beta.project = 22;
  beta.file = 5;
  beta.folders = {"Beta"};
  // The recorded version is a file name. The row drops the add-on's name, the "v" and the ending,
  // which leaves "1.5".
  beta.version = "Beta-v1.5.zip";
  record_ = {beta};
  newest(11, 101, "Alpha-3.1.zip");
  // The closing true is what makes the row read as a beta. The version is again a file name, shown
  // as "3.1".
  latest_[11] = InstallableFile{{}, "Alpha-3.1.zip", 101, 10, true};
  // Alpha has a version line in its TOC and no record, so the installed version comes from the
  // disk alone.
  EXPECT_EQ(row("Alpha").installed_version, "2.0.1");
  EXPECT_EQ(row("Alpha").latest_version, "3.1");
  EXPECT_TRUE(row("Alpha").beta);
  EXPECT_TRUE(row("Alpha").on_disk);
  EXPECT_EQ(row("Beta").installed_version, "1.5") << "the record's version when the TOC has none";
}

// Goes through three states of one disk: a first read, a rewrite with a folder added, and a
// removal. A value that survived from one state into the next would mean that a read had been
// kept.
TEST_F(Rows, EachViewReadsTheFoldersAgain) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha One\n## Version: 1.0\n");
  EXPECT_EQ(row("Alpha").name, "Alpha One");
  EXPECT_EQ(row("Alpha").installed_version, "1.0");
  EXPECT_FALSE(row("Beta").on_disk);

  write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha Two\n## Version: 2.0\n");
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta\n");
  EXPECT_EQ(row("Alpha").name, "Alpha Two");
  EXPECT_EQ(row("Alpha").installed_version, "2.0");
  EXPECT_TRUE(row("Beta").on_disk);

  std::filesystem::remove_all(addons() / "Alpha");
  // With the folder gone the name falls back to the key. Nothing was recorded either, so the row
  // is Missing and not changed.
  const AddonRow gone = row("Alpha");
  EXPECT_EQ(gone.name, "Alpha");
  EXPECT_FALSE(gone.on_disk);
  EXPECT_EQ(gone.installed_version, std::nullopt);
  EXPECT_EQ(gone.status, AddonStatus::Missing);
}

TEST_F(Rows, LinkedAddonFolderIsNotRead) {
  pack_.groups = {group("Alpha", 11)};
  // The target has a readable TOC, so a reader that followed the link would show the name "Linked"
  // and the version 9.
  write_file(game() / "elsewhere" / "Alpha.toc", "## Title: Linked\n## Version: 9\n");
  std::filesystem::create_directory_symlink(game() / "elsewhere", addons() / "Alpha");
  const AddonRow r = row("Alpha");
  EXPECT_EQ(r.name, "Alpha");
  EXPECT_FALSE(r.on_disk);
  EXPECT_EQ(r.installed_version, std::nullopt);
  EXPECT_EQ(r.status, AddonStatus::Missing);
}

// Asks for the view as the program does, over the fixture's Core. The game folder has to be stored
// first, because without one the view answers NotFound and shows no pack, whatever else is set.
class PlanView : public testing::InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    store_game_folder();
  }
  InstallView view() { return current_install_view(core()); }
};

TEST_F(PlanView, WithoutAGameFolderNothingElseShows) {
  testing::CoreHarness bare = testing::make_test_core();  // no settings: no stored folder
  bare.core->selected_game.set(&retail_flavor());
  // A plan is there, so it is the missing folder and not a missing plan that hides the pack.
  bare.core->plan_snapshot.set(PlanSnapshot{});
  const InstallStatus status = build_install_plan_view(*bare.core);
  EXPECT_FALSE(status.found);
  EXPECT_EQ(status.game, "retail");
  EXPECT_FALSE(status.pack.has_value());
  EXPECT_EQ(make_install_view(status).state, InstallState::NotFound);
}

// The mark carries the channel it was set for. With true it belongs to the other channel and the
// view stays at NoPack; with false it matches and the state becomes UpdateNeeded.
TEST_F(PlanView, WithoutAPlanOnlyTheUpdateNeededMarkOfThisChannel) {
  EXPECT_EQ(view().state, InstallState::NoPack);
  core().update_needed_channel.set(true);  // the beta channel, which this account is not on
  EXPECT_EQ(view().state, InstallState::NoPack);
  core().update_needed_channel.set(false);
  EXPECT_EQ(view().state, InstallState::UpdateNeeded);
}

TEST_F(PlanView, PackRowsThenTheAddonsThatLeaveTheSetup) {
  Pack pack;
  pack.id = "00112233aabbccdd";
  pack.created_at = "2025-01-02T03:04:05Z";
  pack.groups = {group("Alpha", 11), group("Beta", 22)};
  keep_plan(pack, 42);
  // Old is on disk and recorded below but not in the pack, which makes it leave the setup. Its TOC
  // gives the leaving row its name.
  write_file(addons() / "Old" / "Old.toc", "## Title: Old Bars\n");
  // The record is kept in this folder, so it is made before the record is written.
  std::filesystem::create_directories(game() / ".brenmar-ui");
  InstalledAddon old_entry{99, 1, std::string(64, 'a'), 1, {"Old"}, {}, "Old-2.0.zip"};
  // Recorded and outside the pack just like Old; what tells the two apart is the unticked choice
  // stored for its folder.
  InstalledAddon unticked_entry{98, 1, std::string(64, 'b'), 1, {"Kept"}, {}, std::nullopt};
  ASSERT_TRUE(
      testing::set_installed_record(game(), std::vector{old_entry, unticked_entry}, core().session.file_name_rules())
          .has_value());
  ASSERT_TRUE(
      settings_set_addon_choices(*core().settings, "retail", std::vector<AddonChoice>{{"Kept", false}}).has_value());
  // Beta as step 1 of 2, with 5 of 10 bytes done, which the view turns into 50 percent and into
  // the status Updating on Beta's row.
  core().progress_slot.set(InstallProgressState{"Beta", 1, 2, 5, 10, true});

  const InstallView v = view();
  ASSERT_TRUE(v.pack.has_value());
  EXPECT_EQ(v.pack->id, "00112233aabbccdd");
  // The plan's time in milliseconds since 1970: 2025-01-02 begins at 1735776000 seconds, and
  // 03:04:05 adds 11045.
  EXPECT_EQ(v.pack->saved_at, 1735787045'000);
  EXPECT_EQ(v.release, (Release{42, std::nullopt}));
  ASSERT_EQ(v.pack->addons.size(), 3u) << "the unticked dropped add-on gets no row";
  EXPECT_EQ(v.pack->addons[1].status, AddonStatus::Updating);
  const AddonRow& leaving = v.pack->addons[2];
  // A leaving row belongs to no group of the pack, so its key is built from the recorded project
  // id, 99.
  EXPECT_EQ(leaving.key, "removed:99");
  EXPECT_EQ(leaving.name, "Old Bars");
  EXPECT_EQ(leaving.installed_version, "2.0");
  EXPECT_EQ(leaving.status, AddonStatus::WillRemove);
  EXPECT_TRUE(leaving.selected);
  EXPECT_EQ(v.progress, (InstallProgress{1, 2, "Beta", 50}));
  EXPECT_EQ(v.state, InstallState::ReadyInstall) << "the maker's add-on is not there yet";
  EXPECT_FALSE(v.drive.has_value());
}

// A record entry may list no folders: it gets no row (it has none to name it by), and
// a view over such a record is still built.
TEST_F(PlanView, RecordedEntryWithoutFoldersGetsNoLeavingRow) {
  Pack pack;
  pack.groups = {group("Alpha", 11)};
  keep_plan(pack, 42);
  std::filesystem::create_directories(game() / ".brenmar-ui");
  // Written as raw text, so the empty folder list reaches the reader exactly as it stands in the
  // file.
  write_file(game() / ".brenmar-ui" / "installed.json",
             R"({"addons":[{"file":70,"files":[],"folders":[],"project":7,"sha256":"x","size":1}],"installed":1})");
  ASSERT_EQ(read_installed_record(game()).size(), 1u) << "the reader takes such an entry";

  const InstallView v = view();
  ASSERT_TRUE(v.pack.has_value());
  ASSERT_EQ(v.pack->addons.size(), 1u);
  EXPECT_EQ(v.pack->addons[0].key, "Alpha");
}

// An install stopped while its folders moved: until the next run finishes or takes it
// back, its row asks for that run instead of reading as the user's own or as changed.
TEST_F(PlanView, StoppedInstallAsksForTheRunThatSetsItRight) {
  Pack pack;
  pack.groups = {group("Alpha", 11)};
  keep_plan(pack, 42);
  const FileNameRules& rules = core().session.file_name_rules();
  struct Case {
    std::string label;
    bool recorded;  // an older release is recorded (an update stopped)
    AddonStatus without_intent;
    AddonStatus with_intent;
  };
  const std::vector<Case> cases = {
      {"first install", false, AddonStatus::InstalledOutside, AddonStatus::Missing},
      {"update", true, AddonStatus::ChangedLocally, AddonStatus::UpdateAvailable},
  };
  for (const Case& c : cases) {
    // Takes away the record and the intent of the case before, which would otherwise decide the
    // status of this one.
    std::filesystem::remove_all(game() / ".brenmar-ui");
    std::filesystem::create_directories(game() / ".brenmar-ui");
    write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha\n");
    // The recorded size is 3 while the TOC written above has 16 bytes, so with this entry in the
    // record Alpha reads as changed.
    const InstalledAddon older{11, 1, std::string(64, 'a'), 1, {"Alpha"}, {{"Alpha/Alpha.toc", 3, "x", 0}}, {}};
    ASSERT_TRUE(
        testing::set_installed_record(game(), c.recorded ? std::vector{older} : std::vector<InstalledAddon>{}, rules)
            .has_value());
    // The status is taken before the intent exists as well, so the difference further down can
    // come from the intent alone.
    EXPECT_EQ(view().pack->addons[0].status, c.without_intent) << c.label;
    InstalledAddon next = older;
    // The stopped run was on its way to file 2, with file 1 recorded if the case is an update. The
    // row then asks for the run again: as Missing without a record, as UpdateAvailable with one.
    next.file = 2;
    SystemFileOps ops;
    ASSERT_TRUE(
        write_install_intent(testing::held_game(game(), rules), InstallIntent{next, {}, {}}, rules, ops).has_value());
    const InstallView v = view();
    EXPECT_EQ(v.pack->addons[0].status, c.with_intent) << c.label;
  }
}

// The view kept between reads of a watched game folder.
class WatchedView : public PlanView {
 protected:
  // The one place where the watcher is chosen; a derived class overrides it and keeps the same
  // files and plan.
  std::unique_ptr<FolderWatcher> folder_watcher() override { return make_inotify_watcher(); }

  // The disk is laid out before the first view, so that view finds these folders and starts its
  // watch on them. Beta is in the pack but gets no folder, which leaves room for tests in which it
  // appears.
  void SetUp() override {
    PlanView::SetUp();
    Pack pack;
    pack.groups = {group("Alpha", 11), group("Beta", 22)};
    keep_plan(pack);
    write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha One\r\n## Version: 1.0\r\n");
    write_file(addons() / "Alpha" / "Alpha.lua", "");
    write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "local lib = {}\n");
    write_file(addons() / "Old" / "Old.toc", "## Title: Old Bars\r\n");  // not recorded: no row
    // Made up front so that it is among the watched folders from the first view on; a record
    // written later is then noticed.
    std::filesystem::create_directories(game() / ".brenmar-ui");
  }

  // Records Alpha's folder as it is on disk now, as an install of it would.
  void record_alpha() { record_addons({{"Alpha", 11}}); }

  // Records each add-on folder (name, project) as it is on disk now.
  void record_addons(const std::vector<std::pair<std::string, std::uint64_t>>& addons_to_record) {
    // Builds a whole new record from what is on disk: each named folder is walked, and each file
    // goes in with its size, hash and time. Entries recorded earlier and not named again are gone
    // afterwards. A failed ASSERT in here leaves this helper only, and the calling test goes on.
    InstalledRecord record;
    for (const auto& [name, project] : addons_to_record) {
      const std::vector<std::string> names{name};
      const auto walked = walk_folder_files(addons(), names);
      ASSERT_TRUE(walked.has_value());
      // The file id 1 and the hash of repeated letters are fillers; the checks for local changes
      // rest on the list of files added below.
      InstalledAddon entry{project, 1, std::string(64, 'a'), 1, names, {}, std::nullopt};
      for (const FolderWalkEntry& f : *walked) {
        entry.files.push_back({f.relative_path, f.size, sha256_file_hex(f.full_path).value_or(""), f.modified});
      }
      record.push_back(std::move(entry));
    }
    ASSERT_TRUE(testing::set_installed_record(game(), record, WindowsFileNameRules{}).has_value());
  }

  // Alpha is the first group of the pack, so its row is at the front. Each call takes a view of
  // its own and so counts as one more read.
  AddonStatus alpha_status() { return view().pack->addons.front().status; }

  // The row names and whether each add-on is on disk, then the leaving rows.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    const InstallView v = view();
    // A row becomes its key, its name and the mark: "Alpha Alpha One on disk" is the key Alpha
    // under the title Alpha One, and "Beta Beta" is a row without a folder.
    for (const AddonRow& r : v.pack->addons) out.push_back(r.key + " " + r.name + (r.on_disk ? " on disk" : ""));
    return out;
  }
};

struct ChangeCase {
  std::string name;
  // Gets the game folder and changes it directly on disk, without going through the Core.
  std::function<void(const std::filesystem::path& game)> change;
  std::vector<std::string> shown;
};

class WatchedChanges : public WatchedView, public ::testing::WithParamInterface<ChangeCase> {};

// The second of the two equal views is the one that may come from kept reads, so the change is
// made while something is kept. There is no wait after it: the system has queued the events by the
// time the change returns, and the next view has to take them in before it answers.
TEST_P(WatchedChanges, ShowInTheNextView) {
  const std::vector<std::string> before = {"Alpha Alpha One on disk", "Beta Beta"};
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(shown(), before) << "kept while nothing changed";
  GetParam().change(game());
  EXPECT_EQ(shown(), GetParam().shown);
}

// Names the folder Old, which SetUp puts on disk without recording it. Once this entry is in the
// record, Old gets a leaving row.
const InstalledAddon kOldEntry{99, 1, std::string(64, 'a'), 1, {"Old"}, {}, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Table, WatchedChanges,
    ::testing::Values(
        ChangeCase{"toc_rewritten_in_place",
                   [](const std::filesystem::path& g) {
                     // Opening the stream empties the existing file and writes into it, so the
                     // watch sees a write and no new name.
                     std::ofstream(g / "Interface/AddOns/Alpha/Alpha.toc", std::ios::binary)
                         << "## Title: Alpha Two\r\n";
                   },
                   {"Alpha Alpha Two on disk", "Beta Beta"}},
        ChangeCase{"toc_replaced_whole",
                   [](const std::filesystem::path& g) {
                     write_file(g / "Interface/AddOns/Alpha/Alpha.toc.part", "## Title: Alpha Two\r\n");
                     // Here the TOC becomes another file under the old name, so the watch has to
                     // act on a rename, not on a write to the file it knew.
                     std::filesystem::rename(g / "Interface/AddOns/Alpha/Alpha.toc.part",
                                             g / "Interface/AddOns/Alpha/Alpha.toc");
                   },
                   {"Alpha Alpha Two on disk", "Beta Beta"}},
        ChangeCase{"folder_added",
                   [](const std::filesystem::path& g) {
                     write_file(g / "Interface/AddOns/Beta/Beta.toc", "## Title: Beta Bars\r\n");
                   },
                   {"Alpha Alpha One on disk", "Beta Beta Bars on disk"}},
        ChangeCase{"folder_moved_away",
                   [](const std::filesystem::path& g) {
                     // The folder stays below the game folder but leaves AddOns, so the row must
                     // lose it although the files still exist.
                     std::filesystem::rename(g / "Interface/AddOns/Alpha", g / ".brenmar-ui/Alpha");
                   },
                   {"Alpha Alpha", "Beta Beta"}},
        ChangeCase{"installed_record_written",
                   [](const std::filesystem::path& g) {
                     // No add-on folder is touched. The new row comes from the record alone, with
                     // its name from the TOC of Old.
                     ASSERT_TRUE(
                         testing::set_installed_record(g, std::vector{kOldEntry}, WindowsFileNameRules{}).has_value());
                   },
                   {"Alpha Alpha One on disk", "Beta Beta", "removed:99 Old Bars"}}),
    [](const auto& tp) { return tp.param.name; });

struct LocalChangeCase {
  std::string name;
  // Gets Alpha's own folder, not the game folder.
  std::function<void(const std::filesystem::path& alpha)> change;
};

class WatchedLocalChanges : public WatchedView, public ::testing::WithParamInterface<LocalChangeCase> {};

// Alpha is recorded as it stands, so it begins as UpToDate, and a rewritten, added or removed file
// makes it differ from the record. The second equal view makes sure that a check is kept when the
// change comes.
TEST_P(WatchedLocalChanges, ShowInTheNextView) {
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate) << "kept while nothing changed";
  GetParam().change(addons() / "Alpha");
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchedLocalChanges,
    ::testing::Values(LocalChangeCase{"file_below_a_sub_folder_rewritten",
                                      [](const std::filesystem::path& a) {
                                        // One byte more than before, 16 against 15, so the size
                                        // alone tells the change even if the file's time does not
                                        // move.
                                        std::ofstream(a / "Libs/Lib.lua", std::ios::binary) << "local lib = {1}\n";
                                      }},
                      LocalChangeCase{"file_added_to_a_sub_folder",
                                      [](const std::filesystem::path& a) { write_file(a / "Libs/Extra.lua", ""); }},
                      LocalChangeCase{"sub_folder_added_with_a_file",
                                      [](const std::filesystem::path& a) { write_file(a / "Media/Sub/x.blp", "x"); }},
                      LocalChangeCase{"sub_folder_removed",
                                      [](const std::filesystem::path& a) { std::filesystem::remove_all(a / "Libs"); }}),
    [](const auto& tp) { return tp.param.name; });

// Changes in folders that the watch took on after the first view: each is watched in
// turn, so a second change inside it shows as well.
struct LaterChangeCase {
  std::string name;
  std::function<void(const std::filesystem::path& addons)> first;
  // Runs after a view was taken over the result of the first change, so it works on folders which
  // that view already knows.
  std::function<void(const std::filesystem::path& addons)> then;
  std::vector<std::string> shown;
};

class WatchedLaterChanges : public WatchedView, public ::testing::WithParamInterface<LaterChangeCase> {};

// The view between the two changes is needed: it gives the watch the chance to take on what the
// first change brought. Without it both changes would be met by a single read, and a folder left
// unwatched would go unnoticed.
TEST_P(WatchedLaterChanges, ShowInTheNextView) {
  EXPECT_EQ(shown().size(), 2u);
  GetParam().first(addons());
  (void)shown();
  GetParam().then(addons());
  EXPECT_EQ(shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchedLaterChanges,
    ::testing::Values(
        LaterChangeCase{
            "a_folder_that_came_then_its_toc_rewritten",
            [](const std::filesystem::path& a) { write_file(a / "Beta/Beta.toc", "## Title: Beta Bars\r\n"); },
            [](const std::filesystem::path& a) { write_file(a / "Beta/Beta.toc", "## Title: Beta Two\r\n"); },
            {"Alpha Alpha One on disk", "Beta Beta Two on disk"}},
        LaterChangeCase{
            "a_folder_replaced_as_an_install_does_then_edited",
            [](const std::filesystem::path& a) {
              // The path climbs from Interface/AddOns to the game folder, so the old Alpha is put
              // aside under .brenmar-ui.
              std::filesystem::rename(a / "Alpha", a / "../../.brenmar-ui/Alpha");
              write_file(a / "Alpha.new/Alpha.toc", "## Title: Alpha Two\r\n");
              // An inotify watch stays with the folder it was set on and not with its name. The
              // old watch went aside with the old Alpha, and the folder now bearing the name needs
              // one of its own.
              std::filesystem::rename(a / "Alpha.new", a / "Alpha");
            },
            [](const std::filesystem::path& a) { write_file(a / "Alpha/Alpha.toc", "## Title: Alpha Three\r\n"); },
            {"Alpha Alpha Three on disk", "Beta Beta"}},
        LaterChangeCase{"a_folder_renamed_then_its_name_back_in_use",
                        [](const std::filesystem::path& a) { std::filesystem::rename(a / "Alpha", a / "Beta"); },
                        [](const std::filesystem::path& a) {
                          // The folder watched as Alpha is now called Beta, and a new one takes
                          // the name Alpha. Both are written to, so a watch still tied to the
                          // former name would give one of the rows a stale title.
                          write_file(a / "Alpha/Alpha.toc", "## Title: Alpha Back\r\n");
                          write_file(a / "Beta/Beta.toc", "## Title: Beta Moved\r\n");
                        },
                        {"Alpha Alpha Back on disk", "Beta Beta Moved on disk"}}),
    [](const auto& tp) { return tp.param.name; });

TEST_F(WatchedView, ASubFolderThatCameIsWatchedForLocalChanges) {
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  // Two levels come at once. A watch on Alpha tells of Media but not of what is inside it, so Sub
  // has to be found by listing the new folder.
  write_file(addons() / "Alpha" / "Media" / "Sub" / "x.blp", "x");
  record_alpha();  // as an update that brought the folder would record it
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  // Seven bytes in place of one. The change is two levels down, in a folder that did not exist
  // when the watch began.
  write_file(addons() / "Alpha" / "Media" / "Sub" / "x.blp", "changed");
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

// A retail game in `top` whose add-on Alpha is titled `title`; its game folder.
std::filesystem::path make_game(const std::filesystem::path& top, const std::string& title) {
  const std::filesystem::path folder = top / "_retail_";
  // Names the product, which marks the folder as a retail game.
  write_file(folder / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
  write_file(folder / "Interface/AddOns/Alpha/Alpha.toc", "## Title: " + title + "\r\n");
  return folder;
}

// Changes that reach the game folder without an event in any watched folder.
class UnseenChanges : public WatchedView {
 protected:
  // Beside the fixture's game folder and not inside it, so work done here touches none of the
  // folders watched for that game.
  std::filesystem::path home() const { return game().parent_path() / "home"; }

  // Moves the stored retail folder elsewhere while the plan stays, so the same two rows are then
  // read from the new place.
  void use_game_folder_at(const std::filesystem::path& folder) {
    ASSERT_TRUE(settings_set_game_folder(*core().settings, retail_flavor(), folder.string()).has_value());
  }
};

struct UnseenCase {
  std::string name;
  // Lays the game out below `home` and answers its game folder.
  std::function<std::filesystem::path(const std::filesystem::path& home)> lay_out;
  // Leaves the stored path as it is but makes it lead to a game whose Alpha is titled "Alpha Two".
  std::function<void(const std::filesystem::path& home)> change;
  std::vector<std::string> before;
};

class UnseenPlaces : public UnseenChanges, public ::testing::WithParamInterface<UnseenCase> {};

// The path is stored before the first view, so what is kept belongs to the new place. As the
// change sends no event to a watched folder, the view has to find out by itself that the path
// leads somewhere else.
TEST_P(UnseenPlaces, ShowInTheNextView) {
  use_game_folder_at(GetParam().lay_out(home()));
  EXPECT_EQ(shown(), GetParam().before);
  EXPECT_EQ(shown(), GetParam().before) << "kept while nothing changed";
  GetParam().change(home());
  EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha Alpha Two on disk", "Beta Beta"}));
}

const std::vector<std::string> kAlphaOne = {"Alpha Alpha One on disk", "Beta Beta"};

INSTANTIATE_TEST_SUITE_P(
    Table, UnseenPlaces,
    ::testing::Values(UnseenCase{"the_world_of_warcraft_folder_moved_away_and_a_copy_moved_in",
                                 [](const std::filesystem::path& h) {
                                   return make_game(h / "bottle/drive_c/World of Warcraft", "Alpha One");
                                 },
                                 [](const std::filesystem::path& h) {
                                   make_game(h / "backup/World of Warcraft", "Alpha Two");
                                   // The watched folders move along with their parent and keep
                                   // their watches, so nothing is reported from inside them while
                                   // the path comes to mean the copy.
                                   std::filesystem::rename(h / "bottle/drive_c/World of Warcraft", h / "aside");
                                   std::filesystem::rename(h / "backup/World of Warcraft",
                                                           h / "bottle/drive_c/World of Warcraft");
                                 },
                                 kAlphaOne},
                      UnseenCase{"the_wine_prefix_moved_away_and_a_copy_moved_in",
                                 [](const std::filesystem::path& h) {
                                   return make_game(h / "bottle/drive_c/World of Warcraft", "Alpha One");
                                 },
                                 [](const std::filesystem::path& h) {
                                   make_game(h / "backup/bottle/drive_c/World of Warcraft", "Alpha Two");
                                   // The same swap two levels higher: a check that looked just at
                                   // the game's direct parent would miss it.
                                   std::filesystem::rename(h / "bottle", h / "aside");
                                   std::filesystem::rename(h / "backup/bottle", h / "bottle");
                                 },
                                 kAlphaOne},
                      UnseenCase{"a_link_on_the_path_pointed_at_a_copy",
                                 [](const std::filesystem::path& h) {
                                   make_game(h / "disk1/World of Warcraft", "Alpha One");
                                   std::filesystem::create_directory_symlink(h / "disk1", h / "Games");
                                   // The stored path goes through the link and not to the folder
                                   // behind it, so pointing the link elsewhere changes what the
                                   // path means.
                                   return h / "Games/World of Warcraft/_retail_";
                                 },
                                 [](const std::filesystem::path& h) {
                                   make_game(h / "disk2/World of Warcraft", "Alpha Two");
                                   std::filesystem::create_directory_symlink(h / "disk2", h / "Games.new");
                                   // Renaming over the old link replaces it in one step. Nothing
                                   // below disk1 changes, and the path now leads to disk2.
                                   std::filesystem::rename(h / "Games.new", h / "Games");
                                 },
                                 kAlphaOne},
                      UnseenCase{"a_lower_case_interface_folder_given_its_addons",
                                 [](const std::filesystem::path& h) {
                                   const std::filesystem::path folder = make_game(h / "World of Warcraft", "Alpha One");
                                   // Leaves the game with a lower-case interface folder that has
                                   // no AddOns in it, so Alpha begins as not on disk.
                                   std::filesystem::remove_all(folder / "Interface");
                                   std::filesystem::create_directories(folder / "interface");
                                   return folder;
                                 },
                                 [](const std::filesystem::path& h) {
                                   // AddOns appears under the other spelling, so the view has to
                                   // find both the folder and its later content whatever the
                                   // letter case.
                                   write_file(h / "World of Warcraft/_retail_/interface/AddOns/Alpha/Alpha.toc",
                                              "## Title: Alpha Two\r\n");
                                 },
                                 {"Alpha Alpha", "Beta Beta"}}),
    [](const auto& tp) { return tp.param.name; });

struct MountCase {
  std::string name;
  // Mounts over the add-on folder Alpha a folder whose TOC titles it "Alpha Two".
  std::function<testing::TestMount(const std::filesystem::path& addons, const std::filesystem::path& spare)> mount;
};

class MountedOver : public UnseenChanges, public ::testing::WithParamInterface<MountCase> {};

TEST_P(MountedOver, ShowsInTheNextView) {
  // Mounting needs rights that a system may refuse, and then the case is skipped rather than
  // failed.
  if (!testing::enter_private_mounts()) GTEST_SKIP() << "this system makes no mounts for the test";
  EXPECT_EQ(shown(), kAlphaOne);
  // A mount covers the folder without changing a file in it, so no event comes. The view has to
  // notice that the path now shows another folder.
  const testing::TestMount mount = GetParam().mount(addons(), home());
  ASSERT_TRUE(mount.mounted());
  EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha Alpha Two on disk", "Beta Beta"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MountedOver,
    ::testing::Values(MountCase{"bind",
                                [](const std::filesystem::path& a, const std::filesystem::path& spare) {
                                  // The copy holds just a TOC, which is enough to tell by the
                                  // title which of the two folders was read.
                                  write_file(spare / "copy/Alpha.toc", "## Title: Alpha Two\r\n");
                                  return testing::TestMount::bind(spare / "copy", a / "Alpha");
                                }},
                      MountCase{"overlay",
                                [](const std::filesystem::path& a, const std::filesystem::path& spare) {
                                  write_file(spare / "upper/Alpha.toc", "## Title: Alpha Two\r\n");
                                  std::filesystem::create_directories(spare / "work");
                                  // Alpha is both the lower layer and the place of the mount. Its
                                  // other files still show through, while the TOC of the upper
                                  // layer covers the old one.
                                  return testing::TestMount::overlay(a / "Alpha", spare / "upper", spare / "work",
                                                                     a / "Alpha");
                                }}),
    [](const auto& tp) { return tp.param.name; });

struct AgeCase {
  std::string name;
  // Added to the clock after the edit. The full life is just enough to end the kept reads; a step
  // back leaves them dated later than now, and they are not relied on either.
  std::int64_t clock_moves_ms;
};

class KeptReadsAge : public UnseenChanges, public ::testing::WithParamInterface<AgeCase> {};

// A file edited through a hard link from another folder sends no event to the add-on's
// folder; it shows once the kept reads are read afresh.
TEST_P(KeptReadsAge, AHardLinkEditedFromOutsideShows) {
  const std::filesystem::path lib = addons() / "Alpha" / "Libs" / "Lib.lua";
  const std::filesystem::path outside = home() / "shared" / "Lib.lua";
  write_file(outside, "local lib = {}\n");
  // A hard link cannot be made over an existing name, so the file from SetUp goes first.
  std::filesystem::remove(lib);
  std::filesystem::create_hard_link(outside, lib);
  // Recorded after the link is in place, so size, hash and time are those of the shared file and
  // the first view finds no difference.
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  // The text is added through the other name. Both names are one file, so Alpha's content changes
  // while the event goes to the outside folder.
  std::ofstream(outside, std::ios::binary | std::ios::app) << "-- edited elsewhere\n";
  h_.clock->advance(GetParam().clock_moves_ms);
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

INSTANTIATE_TEST_SUITE_P(Table, KeptReadsAge,
                         ::testing::Values(AgeCase{"their_time_passed", kKeptReadLifeMs},
                                           AgeCase{"the_clock_set_back", -1}),
                         [](const auto& tp) { return tp.param.name; });

// The same view over a watcher the test drives: what is kept is not read again.
class DrivenView : public WatchedView {
 protected:
  // The watcher and the test share one state, through which the test reports changes and reads
  // which folders are watched.
  std::unique_ptr<FolderWatcher> folder_watcher() override { return std::make_unique<FakeFolderWatcher>(watch_); }
  // Changes the disk without telling the watcher. A test reports it afterwards if it wants the new
  // title to be read.
  void retitle(const std::string& title) {
    write_file(addons() / "Alpha" / "Alpha.toc", "## Title: " + title + "\r\n");
  }
  std::shared_ptr<FakeWatchState> watch_ = std::make_shared<FakeWatchState>();
};

TEST_F(DrivenView, AnUnchangedViewReadsNoFolderAgain) {
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  // Counts how often the watch was started over, which is how these tests tell a full fresh read
  // from a partial one.
  EXPECT_EQ(watch_->armed, 1);
  std::vector<std::filesystem::path> watched = watch_->folders;
  // Sorted because the test asks which folders are watched and not in which order they were taken
  // on.
  std::sort(watched.begin(), watched.end());
  // The game's own folders, each add-on folder on disk and Alpha's Libs below one of them. Beta is
  // absent, as it has no folder yet, and Old is watched although it is not in the pack.
  EXPECT_EQ(watched,
            (std::vector<std::filesystem::path>{game(), game() / ".brenmar-ui", game() / "Interface", addons(),
                                                addons() / "Alpha", addons() / "Alpha" / "Libs", addons() / "Old"}));
  retitle("Unseen");  // a change the watcher does not report is not read
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  EXPECT_EQ(watch_->armed, 1);
  // Reports a change without a path, so nothing kept can be relied on: the folders are read anew
  // and the watch starts over.
  watch_->touch();
  EXPECT_EQ(shown().front(), "Alpha Unseen on disk");
  EXPECT_EQ(watch_->armed, 2);
  // A rescan asked by the page reads the disk whatever the watcher says.
  retitle("Rescanned");
  ASSERT_TRUE(read_install_state(core(), true).has_value());
  EXPECT_EQ(shown().front(), "Alpha Rescanned on disk");
  EXPECT_EQ(watch_->armed, 3);
}

TEST_F(DrivenView, AnUnchangedViewWalksNoAddonFolderForLocalChanges) {
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  // Not the recorded size: a rewrite of the same size within one tick of the file clock
  // keeps its time, and only the size would tell.
  write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "changed, unseen\n");  // the watcher does not report it
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate) << "the kept check, not a walk";
  // The report is the one thing added since the last view, so the new status shows that the walk
  // hangs on it.
  watch_->touch();
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

TEST_F(DrivenView, FoldersBeyondWhatCanBeWatchedAreWalkedForEveryView) {
  // The system takes the game's and the add-on folders' watches, not those below them.
  watch_->limit = 6;
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  // The game folder, .brenmar-ui, Interface and AddOns make four, and Alpha and Old make six.
  // Alpha's Libs would be the seventh and gets no watch.
  EXPECT_EQ(watch_->folders.size(), 6u);
  write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "changed, unseen\n");
  retitle("Unseen");
  // Both checks use the same view: the files of Alpha are walked again because a folder below it
  // has no watch, while its title still comes from the kept facts.
  const InstallView v = view();
  EXPECT_EQ(v.pack->addons.front().status, AddonStatus::ChangedLocally) << "walked again";
  EXPECT_EQ(v.pack->addons.front().name, "Alpha One") << "the add-on folders' facts are still kept";
}

// A walk for local changes never takes the entries an earlier view read of a folder:
// Alpha read while nothing recorded it, then recorded, then one of its files rewritten
// where no watch sees it (through a hard link from elsewhere, say); the record's change
// is reported, the folder's is not.
TEST_F(DrivenView, AWalkListsAfreshWhatAnEarlierViewRead) {
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  // The record is written after Alpha was listed, with Alpha.lua still empty, so the edit that
  // follows makes the folder differ from its entry.
  record_alpha();
  write_file(addons() / "Alpha" / "Alpha.lua", "-- edited, unseen\n");
  // Names the record and nothing else. The check that becomes due must list Alpha itself, or the
  // entries from the first view would make it look unchanged.
  watch_->change(game() / ".brenmar-ui" / "installed.json");
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

// Answers every folder dialog with one folder.
class OneFolderChooser final : public FolderChooser {
 public:
  explicit OneFolderChooser(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> choose_folder(std::string_view) override { return folder_; }

 private:
  std::string folder_;
};

struct ReadAfreshCase {
  std::string name;
  // The command under test, which has to drop the kept reads by its own doing, since the watcher
  // stays silent.
  std::function<void(Core& core, const std::filesystem::path& game)> act;
};

class ReadAfreshBy : public DrivenView, public ::testing::WithParamInterface<ReadAfreshCase> {};

// What the player does when the game folder changed behind the program's back.
TEST_P(ReadAfreshBy, TheKeptReadsAreDropped) {
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  retitle("Unseen");  // a change the watcher does not report
  // Shows that the title really is hidden by kept reads. Without this step the last check would
  // pass even if nothing were ever kept.
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  GetParam().act(core(), game());
  EXPECT_EQ(shown().front(), "Alpha Unseen on disk");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadAfreshBy,
    ::testing::Values(ReadAfreshCase{"check_for_updates",
                                     [](Core& core, const std::filesystem::path&) {
                                       // Succeeds because SetUp kept a plan, which is shown even
                                       // when the service gives none.
                                       ASSERT_TRUE(refresh_install_view(core, true).has_value());
                                     }},
                      ReadAfreshCase{"scan_for_games",
                                     [](Core& core, const std::filesystem::path&) { (void)scan_for_games(core); }},
                      ReadAfreshCase{"the_game_folder_given_again",
                                     [](Core& core, const std::filesystem::path& game) {
                                       // The same path as the one stored, so the reads are dropped
                                       // although the setting does not change its value.
                                       ASSERT_TRUE(use_game_folder(core, retail_flavor(), game.string()).has_value());
                                     }},
                      ReadAfreshCase{"the_game_folder_chosen_again",
                                     [](Core& core, const std::filesystem::path& game) {
                                       // The chooser is put in before the command, which gets the
                                       // current game folder back as the player's choice.
                                       core.folder_chooser.set(std::make_shared<OneFolderChooser>(game.string()));
                                       ASSERT_TRUE(choose_game_folder(core).has_value());
                                     }}),
    [](const auto& tp) { return tp.param.name; });

struct ReportedChangeCase {
  std::string name;
  std::string path;  // below the game folder
  // Whether the reported entry is itself a folder; passed on to the watcher together with the
  // path.
  bool folder;
  std::string alpha;  // the first row as shown next
  int armed;          // how often the watch started over by then
};

class ReportedChanges : public DrivenView, public ::testing::WithParamInterface<ReportedChangeCase> {};

// A reported change reads again what it touches, and only that.
TEST_P(ReportedChanges, ReadAgainWhatTheyTouch) {
  const ReportedChangeCase& c = GetParam();
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  retitle("Alpha Two");
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Bars\r\n");
  // Both Alpha and Beta have changed by now, but a single path is reported. What the next view
  // shows of each tells how far that report reached.
  watch_->change(game() / c.path, c.folder);
  const std::vector<std::string> next = shown();
  EXPECT_EQ(next.front(), c.alpha);
  EXPECT_EQ(watch_->armed, c.armed);
  // A watch that started over read everything afresh, so Beta's unreported TOC shows as well;
  // otherwise its row stays as it was kept.
  const bool all_read = c.armed > 1;
  EXPECT_EQ(next[1], all_read ? "Beta Beta Bars on disk" : "Beta Beta") << "Beta was not reported";
}

// A report inside AddOns reads one add-on again, with its folder name matched in whatever letter
// case. A report about AddOns, about another entry of Interface or about an interface folder may
// change where add-ons are found, so the watch starts over and the count is 2. The record and
// other entries of the game leave the add-ons' facts alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportedChanges,
    ::testing::Values(
        ReportedChangeCase{"a_file_of_the_addon", "Interface/AddOns/Alpha/Alpha.toc", false, "Alpha Alpha Two on disk",
                           1},
        ReportedChangeCase{"a_file_below_the_addon", "Interface/AddOns/Alpha/Libs/Lib.lua", false,
                           "Alpha Alpha Two on disk", 1},
        ReportedChangeCase{"its_folder_in_other_letter_case", "Interface/AddOns/ALPHA", true, "Alpha Alpha Two on disk",
                           1},
        ReportedChangeCase{"another_addon", "Interface/AddOns/Old/Old.toc", false, "Alpha Alpha One on disk", 1},
        ReportedChangeCase{"the_games_other_entries", "WTF", true, "Alpha Alpha One on disk", 1},
        ReportedChangeCase{"the_record_folder", ".brenmar-ui/installed.json", false, "Alpha Alpha One on disk", 1},
        ReportedChangeCase{"an_entry_of_interface", "Interface/AddOns.old", true, "Alpha Alpha Two on disk", 2},
        ReportedChangeCase{"addons_itself", "Interface/AddOns", true, "Alpha Alpha Two on disk", 2},
        ReportedChangeCase{"an_interface_folder_in_other_letter_case", "interface", true, "Alpha Alpha Two on disk",
                           2}),
    [](const auto& tp) { return tp.param.name; });

TEST_F(DrivenView, AFolderThatCameIsWatchedAndTheRestKept) {
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Bars\r\n");
  write_file(addons() / "Beta" / "Libs" / "lib.lua", "");
  // The new folder is reported as one change. Its Libs is not named, so it has to be found and
  // watched by reading Beta.
  watch_->change(addons() / "Beta", true);
  EXPECT_EQ(shown()[1], "Beta Beta Bars on disk");
  EXPECT_EQ(watch_->armed, 1) << "the watch did not start over";
  EXPECT_NE(std::find(watch_->folders.begin(), watch_->folders.end(), addons() / "Beta" / "Libs"),
            watch_->folders.end());
  std::filesystem::remove_all(addons() / "Beta");
  // The folder is gone by the time of the report, so the view has to drop the watches on Beta and
  // on Libs below it; the count at the end has to be zero.
  watch_->change(addons() / "Beta", true);
  EXPECT_EQ(shown()[1], "Beta Beta");
  EXPECT_EQ(std::count_if(
                watch_->folders.begin(), watch_->folders.end(),
                [&](const std::filesystem::path& f) { return f.native().starts_with((addons() / "Beta").native()); }),
            0);
}

// Whether a watch vouches for the file system the test's folders are on (a container's
// overlay is not).
bool on_a_watched_file_system(const std::filesystem::path& folder) {
  // A folder that cannot be opened counts as not vouched for, and the tests that depend on it are
  // skipped.
  const auto fd = open_real_folder(AT_FDCWD, folder.c_str());
  return fd.has_value() && watch_sees_every_change(fd->get());
}

struct LifeCase {
  std::string name;
  // Gives what the watch cannot vouch for a second link from `outside`, if anything.
  std::function<void(const std::filesystem::path& game, const std::filesystem::path& outside)> share;
  std::vector<std::string> shown;  // after the life, both add-ons retitled unseen
  // How often the watch had started by then; 1 means that it outlived the kept reads.
  int armed;
};

class KeptReadsLife : public DrivenView, public ::testing::WithParamInterface<LifeCase> {};

// Once the kept reads' life ran out, the watch that reported every change it saw is
// kept, and only what it cannot vouch for is read again.
TEST_P(KeptReadsLife, ReadsAgainOnlyWhatNoWatchVouchesFor) {
  // Elsewhere the life's end would have the folders read again in all the cases, and the rows
  // expected to stay would change.
  if (!on_a_watched_file_system(game())) GTEST_SKIP() << "the test's folder is where no watch vouches for it";
  const LifeCase& c = GetParam();
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Bars\r\n");
  // Also writes the record file, which has to exist before the last case can give it a second
  // link.
  record_alpha();
  // Done before the first view, so what is kept was read from files that had the second link
  // already.
  c.share(game(), game().parent_path() / "outside");
  EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha Alpha One on disk", "Beta Beta Bars on disk"}));
  retitle("Alpha Two");  // changes the watcher does not report
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Two\r\n");
  // Ends the life exactly. Neither retitled TOC was reported, so a new title in the next view
  // means that the add-on was read again because of its age.
  h_.clock->advance(kKeptReadLifeMs);
  EXPECT_EQ(shown(), c.shown);
  EXPECT_EQ(watch_->armed, c.armed);
}

// With nothing shared both old titles stay. A second link on a file of Alpha has Alpha alone read
// again, as a write through the other name would not be reported. A second link on the record has
// everything read again and the watch started over.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptReadsLife,
    ::testing::Values(LifeCase{"nothing_shared",
                               [](const std::filesystem::path&, const std::filesystem::path&) {},
                               {"Alpha Alpha One on disk", "Beta Beta Bars on disk"},
                               1},
                      LifeCase{"a_file_of_an_addon_with_a_second_link",
                               [](const std::filesystem::path& g, const std::filesystem::path& outside) {
                                 std::filesystem::create_directories(outside);
                                 std::filesystem::create_hard_link(g / "Interface/AddOns/Alpha/Libs/Lib.lua",
                                                                   outside / "Lib.lua");
                               },
                               {"Alpha Alpha Two on disk", "Beta Beta Bars on disk"},
                               1},
                      LifeCase{"the_record_with_a_second_link",
                               [](const std::filesystem::path& g, const std::filesystem::path& outside) {
                                 std::filesystem::create_directories(outside);
                                 std::filesystem::create_hard_link(g / ".brenmar-ui/installed.json",
                                                                   outside / "installed.json");
                               },
                               {"Alpha Alpha Two on disk", "Beta Beta Two on disk"},
                               2}),
    [](const auto& tp) { return tp.param.name; });

// Past what can be watched, only the add-ons whose folders below could not all be
// watched are walked again for every view.
TEST_F(DrivenView, PastTheWatchLimitOnlyTheAddonsNotWatchedWholeAreWalked) {
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Bars\r\n");
  write_file(addons() / "Beta" / "Libs" / "Lib.lua", "local lib = {}\n");
  // The game's four folders, the three add-on folders and Alpha's Libs.
  watch_->limit = 8;
  record_addons({{"Alpha", 11}, {"Beta", 22}});
  // Takes both statuses from one view, so the two add-ons are judged by the same read.
  const auto statuses = [&] {
    const InstallView v = view();
    return std::vector<AddonStatus>{v.pack->addons[0].status, v.pack->addons[1].status};
  };
  EXPECT_EQ(statuses(), (std::vector<AddonStatus>{AddonStatus::UpToDate, AddonStatus::UpToDate}));
  // Beta's Libs would be the ninth folder and gets no watch, so Beta is the add-on that is not
  // watched whole.
  EXPECT_EQ(watch_->folders.size(), 8u);
  write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "changed, unseen\n");
  write_file(addons() / "Beta" / "Libs" / "Lib.lua", "changed, unseen\n");
  // Both files were changed alike and neither change was reported. Alpha keeps its earlier check,
  // and only Beta was walked.
  EXPECT_EQ(statuses(), (std::vector<AddonStatus>{AddonStatus::UpToDate, AddonStatus::ChangedLocally}));
}

// An add-on folder on a file system that reports no changes to a watch: an overlay
// whose lower folder is written underneath it.
TEST_F(DrivenView, AnAddonOnAnOverlayIsReadAgainOnceTheLifeRanOut) {
  if (!on_a_watched_file_system(game())) GTEST_SKIP() << "the test's folder is where no watch vouches for it";
  if (!testing::enter_private_mounts()) GTEST_SKIP() << "this system makes no mounts for the test";
  const std::filesystem::path spare = game().parent_path() / "spare";
  write_file(spare / "lower/Alpha.toc", "## Title: Alpha One\r\n");
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Bars\r\n");
  std::filesystem::create_directories(spare / "upper");
  std::filesystem::create_directories(spare / "work");
  // Mounted before the first view, so Alpha is read through the overlay from the beginning.
  const testing::TestMount mount =
      testing::TestMount::overlay(spare / "lower", spare / "upper", spare / "work", addons() / "Alpha");
  ASSERT_TRUE(mount.mounted());
  EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha Alpha One on disk", "Beta Beta Bars on disk"}));
  // Written in the lower folder directly, past the mount, so a watch on the mounted Alpha would
  // hear nothing of it. Beta changes too, on the file system that the watch vouches for.
  write_file(spare / "lower/Alpha.toc", "## Title: Alpha Two\r\n");
  write_file(addons() / "Beta" / "Beta.toc", "## Title: Beta Two\r\n");
  h_.clock->advance(kKeptReadLifeMs);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha Alpha Two on disk", "Beta Beta Bars on disk"}));
  // Alpha was read again for its age alone; the watch itself did not have to start over.
  EXPECT_EQ(watch_->armed, 1);
}

// The record rewritten after one add-on's install: the checks of the other entries,
// recorded as before, are kept.
TEST_F(DrivenView, ARecordRewrittenKeepsTheChecksOfUnchangedEntries) {
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  // Serves as a marker: it is not reported, so Alpha turns to ChangedLocally as soon as something
  // walks its folder, and stays UpToDate while the kept check is used.
  write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "changed, unseen\n");
  InstalledRecord record = read_installed_record(game());
  // Alpha's entry goes back into the record unchanged, next to a new one.
  record.push_back(kOldEntry);
  ASSERT_TRUE(testing::set_installed_record(game(), record, WindowsFileNameRules{}).has_value());
  watch_->change(game() / ".brenmar-ui" / "installed.json");
  const InstallView v = view();
  EXPECT_EQ(v.pack->addons.front().status, AddonStatus::UpToDate) << "the kept check, not a walk";
  EXPECT_EQ(v.pack->addons.back().key, "removed:99") << "the record read again";
  // A kept check holds for the entry it was made against. One byte more in the recorded size makes
  // this another entry, so the folder is walked and the marker shows.
  record.front().files.front().size += 1;  // Alpha's entry recorded otherwise
  ASSERT_TRUE(testing::set_installed_record(game(), record, WindowsFileNameRules{}).has_value());
  watch_->change(game() / ".brenmar-ui" / "installed.json");
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

struct ViewHintCase {
  std::string name;
  std::optional<bool> running;  // none: the process list cannot be read
  bool hint_kept;
  // An unreadable process list counts as an open game, so the hint is not lost on a guess.
  bool game_open;
};

class ApplyHintOfTheView : public PlanView, public ::testing::WithParamInterface<ViewHintCase> {};

// Begins with a hint set and looks at it twice, in the view and in the Core, because the view does
// more than hide it: once the game is known to be closed, the stored hint is cleared too.
TEST_P(ApplyHintOfTheView, DroppedOnlyOnceTheGameIsKnownClosed) {
  const ViewHintCase& c = GetParam();
  keep_plan(Pack{});
  core().apply_hint.set("reload");
  core().apply_pending.set(true);
  // First the unknown state, which the next lines replace only if the case says whether the game
  // runs.
  h_.processes->executables = std::nullopt;
  if (c.running)
    h_.processes->executables = *c.running ? std::vector{game() / "Wow.exe"} : std::vector<std::filesystem::path>{};
  const InstallView v = view();
  EXPECT_EQ(v.to_load.has_value(), c.hint_kept);
  EXPECT_EQ(v.apply, c.hint_kept);
  EXPECT_EQ(v.game_open, c.game_open);
  EXPECT_EQ(core().apply_hint.copy().has_value(), c.hint_kept);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyHintOfTheView,
                         ::testing::Values(ViewHintCase{"game_running", true, true, true},
                                           ViewHintCase{"game_closed", false, false, false},
                                           ViewHintCase{"unknown", std::nullopt, true, true}),
                         [](const auto& tp) { return tp.param.name; });

TEST_F(PlanView, NeedsAppByTheBuildsTooNewForThisProgram) {
  keep_plan(Pack{});
  // No builds are known yet, so nothing can ask for a newer program.
  EXPECT_NE(view().brenmar, OwnAddonWord::NeedsApp);
  OwnBuild main_build;
  main_build.id = "brenmarui";
  main_build.build = 5;
  // The second list is the one with the builds that need a newer program than this one.
  core().own_builds.set(OwnBuildLists{{}, {main_build}, false});
  EXPECT_EQ(view().brenmar, OwnAddonWord::NeedsApp) << "not installed: any build needing a newer program";
  // The TOC gives version 5, the same as the listed build, so that build has nothing more to
  // offer.
  write_file(addons() / "BrenmarUI" / "BrenmarUI.toc",
             "## Interface: 110000\n## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 5\n");
  EXPECT_NE(view().brenmar, OwnAddonWord::NeedsApp) << "that build is already installed";
  // A copy under another id, for which no folder was written. One own add-on waiting for a newer
  // program is enough to bring the word back, though the first is up to date.
  OwnBuild creator = main_build;
  creator.id = "brenmarcreator";
  core().own_builds.set(OwnBuildLists{{}, {main_build, creator}, false});
  EXPECT_EQ(view().brenmar, OwnAddonWord::NeedsApp);
}

}  // namespace
}  // namespace brenmar
