// The Install tab's rows and the view assembly over a Core with a stored game folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/install_intent.h"
#include "doubles/fake_folder_watcher.h"
#include "install/install_fixture.h"
#include "install/install_plan_view.h"
#include "install/install_rows.h"
#include "install/install_tab.h"
#include "platform/folder_watcher.h"

namespace brenmar {
namespace {

using testing::write_file;
using Kind = AddonWriteResult::Kind;

class Rows : public testing::InstallTest {
 protected:
  std::vector<AddonRow> rows() {
    AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game());
    return build_addon_rows(AddonRowInputs{pack_, choices_, record_, failures_, latest_, disk_, updaters_}, facts);
  }
  AddonRow row(std::string_view key) {
    for (AddonRow& r : rows()) {
      if (r.key == key) return r;
    }
    ADD_FAILURE() << "no row " << key;
    return {};
  }
  void newest(std::uint64_t project, std::uint64_t file, std::string version = "v1") {
    InstallableFile f;
    f.file = file;
    f.size = 10;
    f.version = std::move(version);
    latest_[project] = f;
  }

  Pack pack_;
  std::vector<AddonChoice> choices_;
  InstalledRecord record_;
  InstallFailureMap failures_;
  LatestAnswer latest_;
  DiskAddonMap disk_;
  AddonUpdaterSettings updaters_;
};

TEST_F(Rows, NamesTicksAndNewMarks) {
  pack_.groups = {PackAddonGroup{11, "Alpha", {"Alpha"}, "Alpha Title", false}, group("Beta", 22),
                  PackAddonGroup{std::nullopt, "Gamma", {"GammaCore", "GammaExtra"}, std::nullopt, true}};
  write_file(addons() / "Beta" / "Beta.toc", "## Title: |cff00ff00Beta|r Bars\n");
  EXPECT_EQ(rows().size(), 3u);
  for (const AddonRow& r : rows()) {
    EXPECT_TRUE(r.selected) << r.key << ": no choices recorded means every row is ticked";
    EXPECT_FALSE(r.is_new) << r.key;
  }
  choices_ = {{"Alpha", false}, {"GammaCore", true}, {"GammaExtra", true}};
  EXPECT_EQ(row("Alpha").name, "Alpha Title");
  EXPECT_FALSE(row("Alpha").selected);
  EXPECT_EQ(row("Alpha").status, AddonStatus::NotManaged);
  EXPECT_FALSE(row("Alpha").is_new);
  EXPECT_EQ(row("Beta").name, "Beta Bars");
  EXPECT_TRUE(row("Beta").is_new) << "its folder has no choice while others do";
  const AddonRow gamma = row("Gamma");
  EXPECT_EQ(gamma.name, "Gamma");
  EXPECT_FALSE(gamma.is_new) << "every folder is recorded, though the key is not";
  EXPECT_TRUE(gamma.interface);
  EXPECT_FALSE(gamma.has_page);
  EXPECT_FALSE(gamma.latest_version.has_value());
  EXPECT_FALSE(gamma.distribution_off);
}

struct FailureCase {
  std::string name;
  std::uint64_t failed_file;  // the newest file is 101
  AddonWriteResult failure;
  AddonStatus status;
  std::optional<AddonFailure> shown;
  bool distribution_off;
};

class RowFailures : public Rows, public ::testing::WithParamInterface<FailureCase> {};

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
  latest_[11] = ManualOnly{ManualReason::DistributionOff, std::nullopt};
  latest_[22] = ManualOnly{ManualReason::NotAvailable, std::nullopt};
  EXPECT_TRUE(row("Alpha").distribution_off);
  EXPECT_FALSE(row("Beta").distribution_off);
}

struct OutsideCase {
  std::string name;
  bool chosen;
  std::optional<std::uint64_t> file_on_disk;  // the newest file is 101
  AddonStatus status;
  std::optional<std::string> updated_by;
};

class RowOutside : public Rows, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(RowOutside, AnotherManagerUpdatesIt) {
  const OutsideCase& c = GetParam();
  pack_.groups = {group("Alpha", 11)};
  write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha\n");
  newest(11, 101);
  updaters_.managers = {DetectedManager{ManagerKind::CurseForge, "C:\\cf.exe", "/cf.exe"}};
  updaters_.general = Updater{ManagerKind::CurseForge};
  choices_ = {{"Alpha", c.chosen}};
  if (c.file_on_disk) disk_[11] = *c.file_on_disk;
  const AddonRow r = row("Alpha");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.updated_by, c.updated_by);
  EXPECT_EQ(r.able, c.chosen ? std::vector<std::string>{"curseforge"} : std::vector<std::string>{});
}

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
  beta.version = "Beta-v1.5.zip";
  record_ = {beta};
  newest(11, 101, "Alpha-3.1.zip");
  latest_[11] = InstallableFile{{}, "Alpha-3.1.zip", 101, 10, true};
  EXPECT_EQ(row("Alpha").installed_version, "2.0.1");
  EXPECT_EQ(row("Alpha").latest_version, "3.1");
  EXPECT_TRUE(row("Alpha").beta);
  EXPECT_TRUE(row("Alpha").on_disk);
  EXPECT_EQ(row("Beta").installed_version, "1.5") << "the record's version when the TOC has none";
}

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
  const AddonRow gone = row("Alpha");
  EXPECT_EQ(gone.name, "Alpha");
  EXPECT_FALSE(gone.on_disk);
  EXPECT_EQ(gone.installed_version, std::nullopt);
  EXPECT_EQ(gone.status, AddonStatus::Missing);
}

TEST_F(Rows, LinkedAddonFolderIsNotRead) {
  pack_.groups = {group("Alpha", 11)};
  write_file(game() / "elsewhere" / "Alpha.toc", "## Title: Linked\n## Version: 9\n");
  std::filesystem::create_directory_symlink(game() / "elsewhere", addons() / "Alpha");
  const AddonRow r = row("Alpha");
  EXPECT_EQ(r.name, "Alpha");
  EXPECT_FALSE(r.on_disk);
  EXPECT_EQ(r.installed_version, std::nullopt);
  EXPECT_EQ(r.status, AddonStatus::Missing);
}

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
  bare.core->plan_snapshot.set(PlanSnapshot{});
  const InstallStatus status = build_install_plan_view(*bare.core);
  EXPECT_FALSE(status.found);
  EXPECT_EQ(status.game, "retail");
  EXPECT_FALSE(status.pack.has_value());
  EXPECT_EQ(make_install_view(status).state, InstallState::NotFound);
}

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
  write_file(addons() / "Old" / "Old.toc", "## Title: Old Bars\n");
  std::filesystem::create_directories(game() / ".brenmar-ui");
  InstalledAddon old_entry{99, 1, std::string(64, 'a'), 1, {"Old"}, {}, "Old-2.0.zip"};
  InstalledAddon unticked_entry{98, 1, std::string(64, 'b'), 1, {"Kept"}, {}, std::nullopt};
  ASSERT_TRUE(write_installed_record(game(), std::vector{old_entry, unticked_entry}, core().session.file_name_rules())
                  .has_value());
  ASSERT_TRUE(
      settings_set_addon_choices(*core().settings, "retail", std::vector<AddonChoice>{{"Kept", false}}).has_value());
  core().progress_slot.set(InstallProgressState{"Beta", 1, 2, 5, 10, true});

  const InstallView v = view();
  ASSERT_TRUE(v.pack.has_value());
  EXPECT_EQ(v.pack->id, "00112233aabbccdd");
  EXPECT_EQ(v.pack->saved_at, 1735787045'000);
  EXPECT_EQ(v.release, (Release{42, std::nullopt}));
  ASSERT_EQ(v.pack->addons.size(), 3u) << "the unticked dropped add-on gets no row";
  EXPECT_EQ(v.pack->addons[1].status, AddonStatus::Updating);
  const AddonRow& leaving = v.pack->addons[2];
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
    std::filesystem::remove_all(game() / ".brenmar-ui");
    std::filesystem::create_directories(game() / ".brenmar-ui");
    write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha\n");
    const InstalledAddon older{11, 1, std::string(64, 'a'), 1, {"Alpha"}, {{"Alpha/Alpha.toc", 3, "x", 0}}, {}};
    ASSERT_TRUE(write_installed_record(game(), c.recorded ? std::vector{older} : std::vector<InstalledAddon>{}, rules)
                    .has_value());
    EXPECT_EQ(view().pack->addons[0].status, c.without_intent) << c.label;
    InstalledAddon next = older;
    next.file = 2;
    SystemFileOps ops;
    ASSERT_TRUE(write_install_intent(game(), InstallIntent{next, {}, {}}, rules, ops).has_value());
    const InstallView v = view();
    EXPECT_EQ(v.pack->addons[0].status, c.with_intent) << c.label;
  }
}

// The view kept between reads of a watched game folder.
class WatchedView : public PlanView {
 protected:
  std::unique_ptr<FolderWatcher> folder_watcher() override { return make_inotify_watcher(); }

  void SetUp() override {
    PlanView::SetUp();
    Pack pack;
    pack.groups = {group("Alpha", 11), group("Beta", 22)};
    keep_plan(pack);
    write_file(addons() / "Alpha" / "Alpha.toc", "## Title: Alpha One\r\n## Version: 1.0\r\n");
    write_file(addons() / "Alpha" / "Alpha.lua", "");
    write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "local lib = {}\n");
    write_file(addons() / "Old" / "Old.toc", "## Title: Old Bars\r\n");  // not recorded: no row
    std::filesystem::create_directories(game() / ".brenmar-ui");
  }

  // Records Alpha's folder as it is on disk now, as an install of it would.
  void record_alpha() {
    const std::vector<std::string> names{"Alpha"};
    const auto walked = walk_folder_files(addons(), names);
    ASSERT_TRUE(walked.has_value());
    InstalledAddon entry{11, 1, std::string(64, 'a'), 1, names, {}, std::nullopt};
    for (const FolderWalkEntry& f : *walked) {
      entry.files.push_back({f.relative_path, f.size, sha256_file_hex(f.full_path).value_or(""), f.modified});
    }
    ASSERT_TRUE(write_installed_record(game(), std::vector{entry}, WindowsFileNameRules{}).has_value());
  }

  AddonStatus alpha_status() { return view().pack->addons.front().status; }

  // The row names and whether each add-on is on disk, then the leaving rows.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    const InstallView v = view();
    for (const AddonRow& r : v.pack->addons) out.push_back(r.key + " " + r.name + (r.on_disk ? " on disk" : ""));
    return out;
  }
};

struct ChangeCase {
  std::string name;
  std::function<void(const std::filesystem::path& game)> change;
  std::vector<std::string> shown;
};

class WatchedChanges : public WatchedView, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WatchedChanges, ShowInTheNextView) {
  const std::vector<std::string> before = {"Alpha Alpha One on disk", "Beta Beta"};
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(shown(), before) << "kept while nothing changed";
  GetParam().change(game());
  EXPECT_EQ(shown(), GetParam().shown);
}

const InstalledAddon kOldEntry{99, 1, std::string(64, 'a'), 1, {"Old"}, {}, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Table, WatchedChanges,
    ::testing::Values(ChangeCase{"toc_rewritten_in_place",
                                 [](const std::filesystem::path& g) {
                                   std::ofstream(g / "Interface/AddOns/Alpha/Alpha.toc", std::ios::binary)
                                       << "## Title: Alpha Two\r\n";
                                 },
                                 {"Alpha Alpha Two on disk", "Beta Beta"}},
                      ChangeCase{"toc_replaced_whole",
                                 [](const std::filesystem::path& g) {
                                   write_file(g / "Interface/AddOns/Alpha/Alpha.toc.part", "## Title: Alpha Two\r\n");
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
                                   std::filesystem::rename(g / "Interface/AddOns/Alpha", g / ".brenmar-ui/Alpha");
                                 },
                                 {"Alpha Alpha", "Beta Beta"}},
                      ChangeCase{
                          "installed_record_written",
                          [](const std::filesystem::path& g) {
                            ASSERT_TRUE(
                                write_installed_record(g, std::vector{kOldEntry}, WindowsFileNameRules{}).has_value());
                          },
                          {"Alpha Alpha One on disk", "Beta Beta", "removed:99 Old Bars"}}),
    [](const auto& tp) { return tp.param.name; });

struct LocalChangeCase {
  std::string name;
  std::function<void(const std::filesystem::path& alpha)> change;
};

class WatchedLocalChanges : public WatchedView, public ::testing::WithParamInterface<LocalChangeCase> {};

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
                                        std::ofstream(a / "Libs/Lib.lua", std::ios::binary) << "local lib = {1}\n";
                                      }},
                      LocalChangeCase{"file_added_to_a_sub_folder",
                                      [](const std::filesystem::path& a) { write_file(a / "Libs/Extra.lua", ""); }},
                      LocalChangeCase{"sub_folder_added_with_a_file",
                                      [](const std::filesystem::path& a) { write_file(a / "Media/Sub/x.blp", "x"); }},
                      LocalChangeCase{"sub_folder_removed",
                                      [](const std::filesystem::path& a) { std::filesystem::remove_all(a / "Libs"); }}),
    [](const auto& tp) { return tp.param.name; });

// The same view over a watcher the test drives: what is kept is not read again.
class DrivenView : public WatchedView {
 protected:
  std::unique_ptr<FolderWatcher> folder_watcher() override { return std::make_unique<FakeFolderWatcher>(watch_); }
  void retitle(const std::string& title) {
    write_file(addons() / "Alpha" / "Alpha.toc", "## Title: " + title + "\r\n");
  }
  std::shared_ptr<FakeWatchState> watch_ = std::make_shared<FakeWatchState>();
};

TEST_F(DrivenView, AnUnchangedViewReadsNoFolderAgain) {
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  EXPECT_EQ(watch_->armed, 1);
  std::vector<std::filesystem::path> watched = watch_->folders;
  std::sort(watched.begin(), watched.end());
  EXPECT_EQ(watched,
            (std::vector<std::filesystem::path>{game(), game() / ".brenmar-ui", game() / "Interface", addons(),
                                                addons() / "Alpha", addons() / "Alpha" / "Libs", addons() / "Old"}));
  retitle("Unseen");  // a change the watcher does not report is not read
  EXPECT_EQ(shown().front(), "Alpha Alpha One on disk");
  EXPECT_EQ(watch_->armed, 1);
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
  watch_->touch();
  EXPECT_EQ(alpha_status(), AddonStatus::ChangedLocally);
}

TEST_F(DrivenView, FoldersBeyondWhatCanBeWatchedAreWalkedForEveryView) {
  // The system takes the game's and the add-on folders' watches, not those below them.
  watch_->limit = 6;
  record_alpha();
  EXPECT_EQ(alpha_status(), AddonStatus::UpToDate);
  EXPECT_EQ(watch_->folders.size(), 6u);
  write_file(addons() / "Alpha" / "Libs" / "Lib.lua", "changed, unseen\n");
  retitle("Unseen");
  const InstallView v = view();
  EXPECT_EQ(v.pack->addons.front().status, AddonStatus::ChangedLocally) << "walked again";
  EXPECT_EQ(v.pack->addons.front().name, "Alpha One") << "the add-on folders' facts are still kept";
}

struct ViewHintCase {
  std::string name;
  std::optional<bool> running;  // none: the process list cannot be read
  bool hint_kept;
  bool game_open;
};

class ApplyHintOfTheView : public PlanView, public ::testing::WithParamInterface<ViewHintCase> {};

TEST_P(ApplyHintOfTheView, DroppedOnlyOnceTheGameIsKnownClosed) {
  const ViewHintCase& c = GetParam();
  keep_plan(Pack{});
  core().apply_hint.set("reload");
  core().apply_pending.set(true);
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
  EXPECT_NE(view().brenmar, OwnAddonWord::NeedsApp);
  OwnBuild main_build;
  main_build.id = "brenmarui";
  main_build.build = 5;
  core().own_builds.set(OwnBuildLists{{}, {main_build}, false});
  EXPECT_EQ(view().brenmar, OwnAddonWord::NeedsApp) << "not installed: any build needing a newer program";
  write_file(addons() / "BrenmarUI" / "BrenmarUI.toc",
             "## Interface: 110000\n## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 5\n");
  EXPECT_NE(view().brenmar, OwnAddonWord::NeedsApp) << "that build is already installed";
  OwnBuild creator = main_build;
  creator.id = "brenmarcreator";
  core().own_builds.set(OwnBuildLists{{}, {main_build, creator}, false});
  EXPECT_EQ(view().brenmar, OwnAddonWord::NeedsApp);
}

}  // namespace
}  // namespace brenmar
