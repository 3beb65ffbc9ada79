/*
 * Checks the state shown for an add-on row, and the scans, lookups and removal around it, against
 * real folders in a temporary game folder. AddonStates puts add-on folders on disk and builds
 * record entries from them; the fingerprint and removal fixtures start from it. An entry is built
 * after its folders are written, because it copies their sizes, hashes and times, and a later
 * write is what makes an add-on count as edited. The table test runs its cases on a fresh game
 * folder, so no case sees another's files.
 */
#include "addons/addon_removal.h"
#include "addons/file_name_version.h"
#include "addons/installed_fingerprints.h"
#include "addons/row_state.h"
#include "addons/toc_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addons/addon_fixture.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using S = AddonDiskState;
using R = AddonWriteResult::Kind;
using testing::kBackupStamp;
using testing::picture_tree;
using testing::read_file;
using testing::write_file;

using testing::set_mtime;

PackAddonGroup group_of(std::optional<std::uint64_t> project, std::vector<std::string> folders) {
  PackAddonGroup group;
  group.curseforge_project = project;
  // Has to come before the move below, which takes the names out of `folders`.
  group.id = folders.empty() ? "g" : folders.front();
  group.folders = std::move(folders);
  return group;
}

constexpr std::uint64_t kGroupProject = 7;

InstallableFile latest_file(std::uint64_t file) {
  InstallableFile f;
  f.file = file;
  f.size = 1;
  return f;
}

class AddonStates : public testing::AddonInstallTest {
 public:
  // The TOC is named after its folder, since a folder without its own TOC counts as missing. The
  // code file is there to be edited.
  void present(const std::string& folder) {
    write_file(addons() / folder / (folder + ".toc"), "## Title: " + folder + "\n");
    write_file(addons() / folder / "code.lua", "x");
  }

  // An entry of the record for folders as they are on disk now.
  InstalledAddon recorded(std::uint64_t project, std::uint64_t file, std::vector<std::string> folders) {
    // The archive hash and size are fillers; what ties the entry to the disk is the file list
    // filled in below.
    InstalledAddon entry{project, file, std::string(64, 'a'), 1, folders, {}, std::nullopt};
    if (auto walked = walk_folder_files(addons(), folders)) {
      for (const auto& f : *walked) {
        entry.files.push_back({f.relative_path, f.size, *sha256_file_hex(f.full_path), f.modified});
      }
    }
    return entry;
  }
};

TEST_F(AddonStates, EvaluatesEveryRowState) {
  // With nothing arranged, the group is chosen, folder A is absent and file 5 is the latest, which
  // gives Missing. The cases change this as little as they need.
  struct Scene {
    PackAddonGroup group = group_of(kGroupProject, {"A"});
    bool chosen = true;
    InstalledRecord record;
    InstallFailureMap failures;
    LatestAnswer latest{{kGroupProject, latest_file(5)}};
    // Project number to a file number. It matters for folders the record does not hold: against
    // latest file 5, a claim of 4 is behind, while 5 and 6 are current.
    std::map<std::uint64_t, std::uint64_t> claimed;
  };
  struct Case {
    const char* label;
    std::function<void(AddonStates&, Scene&)> arrange;
    S want;
  };
  auto failed = [](R kind) {
    return kind == R::CouldNotWrite ? AddonWriteResult::could_not_write({WriteFailureKind::DiskFull, ENOSPC, true})
                                    : AddonWriteResult::of(kind);
  };
  const std::vector<Case> cases = {
      {"not chosen, nothing on disk", [](AddonStates&, Scene& s) { s.chosen = false; }, S::NotManaged},
      {"not chosen, present and recorded",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 5, {"A"})};
         s.chosen = false;
       },
       S::NotManaged},
      {"not chosen, present, not recorded, with a failure",
       [&](AddonStates& t, Scene& s) {
         t.present("A");
         s.chosen = false;
         // This failure is the one difference from the later case that is present, not recorded
         // and not chosen: with it the state is NotManaged, without it InstalledOutside.
         s.failures[{kGroupProject, 5}] = failed(R::ForeignFolders);
       },
       S::NotManaged},
      {"not chosen, missing, with a record and a failure",
       [&](AddonStates&, Scene& s) {
         s.chosen = false;
         s.record = {InstalledAddon{kGroupProject, 5, "", 1, {"A"}, {}, {}}};
         s.failures[{kGroupProject, 5}] = failed(R::NotVerified);
       },
       S::NotManaged},
      {"no project, present",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         // Without a project there is no latest file to compare with, so being on disk is enough
         // for Installed.
         s.group = group_of(std::nullopt, {"A"});
       },
       S::Installed},
      {"manual only, present",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.latest[kGroupProject] = ManualOnly{ManualReason::DistributionOff, {}};
       },
       S::Installed},
      {"no project, missing", [](AddonStates&, Scene& s) { s.group = group_of(std::nullopt, {"A"}); },
       S::ManualInstall},
      {"manual only, missing",
       [](AddonStates&, Scene& s) {
         s.latest[kGroupProject] = ManualOnly{ManualReason::Paused, {}};
       },
       S::ManualInstall},
      {"missing, nothing recorded", [](AddonStates&, Scene&) {}, S::Missing},
      {"a folder without its own TOC counts as missing",
       [](AddonStates& t, Scene&) { write_file(t.addons() / "A" / "code.lua", "x"); }, S::Missing},
      {"a group without folders is missing", [](AddonStates&, Scene& s) { s.group = group_of(kGroupProject, {}); },
       S::Missing},
      {"recorded folders gone",
       [&](AddonStates&, Scene& s) {
         s.record = {InstalledAddon{kGroupProject, 5, "", 1, {"A"}, {}, {}}};
       },
       S::Missing},
      {"tied to the record by a shared folder only",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         // Project 99 is not the group's, so the folder name alone links them, and "a" matches "A"
         // without regard to case. That gives Unchecked, where no link at all would give
         // InstalledOutside.
         s.record = {t.recorded(99, 1, {"a"})};
       },
       S::Unchecked},
      {"present, not recorded", [](AddonStates& t, Scene&) { t.present("A"); }, S::InstalledOutside},
      {"present, not recorded, not chosen",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.chosen = false;
       },
       S::InstalledOutside},
      {"present, not recorded, no latest file",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.latest.clear();
       },
       S::InstalledOutside},
      {"outside with the latest file",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.claimed[kGroupProject] = 5;
       },
       S::OutsideCurrent},
      {"outside with a newer file",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.claimed[kGroupProject] = 6;
       },
       S::OutsideCurrent},
      {"outside with an older file",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.claimed[kGroupProject] = 4;
       },
       S::OutsideBehind},
      {"recorded, untouched, latest",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 5, {"A"})};
       },
       S::UpToDate},
      {"recorded, untouched, no latest answer",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 3, {"A"})};
         // File 3 would be older than 5, but with no answer there is nothing to be older than.
         s.latest.clear();
       },
       S::UpToDate},
      {"recorded, untouched, older",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 4, {"A"})};
       },
       S::UpdateAvailable},
      {"recorded and edited",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 5, {"A"})};
         // Written after the entry was taken, and with a different length from "x", so the change
         // shows even if both writes get the same time.
         write_file(t.addons() / "A" / "code.lua", "edited");
       },
       S::ChangedLocally},
      {"recorded, edited, no latest answer",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 5, {"A"})};
         write_file(t.addons() / "A" / "code.lua", "edited");
         s.latest.clear();
       },
       S::ChangedLocally},
      {"edited while a newer release waits",
       [](AddonStates& t, Scene& s) {
         t.present("A");
         // File 4 is older than the latest and the files are edited too. The two together give
         // Unchecked, neither UpdateAvailable nor ChangedLocally.
         s.record = {t.recorded(kGroupProject, 4, {"A"})};
         write_file(t.addons() / "A" / "code.lua", "edited");
       },
       S::Unchecked},
      {"the last install found foreign folders",
       [&](AddonStates& t, Scene& s) {
         t.present("A");
         s.failures[{kGroupProject, 5}] = failed(R::ForeignFolders);
       },
       S::InstalledSeparately},
      {"the last install could not download",
       [&](AddonStates&, Scene& s) {
         s.failures[{kGroupProject, 5}] = failed(R::DownloadFailed);
       },
       S::CouldntDownload},
      {"the last install could not verify",
       [&](AddonStates&, Scene& s) {
         s.failures[{kGroupProject, 5}] = failed(R::NotVerified);
       },
       S::CouldntVerify},
      {"the last install stopped at local changes",
       [&](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 4, {"A"})};
         // The files still match the entry, so this state comes from the failure; without it file
         // 4 would give UpdateAvailable.
         s.failures[{kGroupProject, 5}] = failed(R::ChangedLocally);
       },
       S::ChangedLocally},
      {"the last install could not write, over an older release",
       [&](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 4, {"A"})};
         s.failures[{kGroupProject, 5}] = failed(R::CouldNotWrite);
       },
       S::CouldntWrite},
      {"a failure of an older file does not count",
       [&](AddonStates&, Scene& s) {
         s.failures[{kGroupProject, 4}] = failed(R::NotVerified);
       },
       S::Missing},
      {"an up-to-date install outranks a failure",
       [&](AddonStates& t, Scene& s) {
         t.present("A");
         s.record = {t.recorded(kGroupProject, 5, {"A"})};
         s.failures[{kGroupProject, 5}] = failed(R::DownloadFailed);
       },
       S::UpToDate},
      {"a manual-only failure gives the fallback",
       [&](AddonStates&, Scene& s) {
         s.failures[{kGroupProject, 5}] = AddonWriteResult::manual_only({ManualReason::NotAvailable, {}});
       },
       S::ManualInstall},
  };
  for (const Case& c : cases) {
    // Empties the game folder, so files of the case before cannot leak into this one. It leaves no
    // AddOns folder, which the next line makes.
    fresh_game();
    fs::create_directories(addons());
    Scene scene;
    c.arrange(*this, scene);
    // Read after the case has arranged the disk, or it would miss what the case wrote.
    AddonFolderFacts facts = AddonFolderFacts::of_addons_folder(addons());
    // Two steps: the state from disk, record and failures, then the claimed files, which can
    // refine InstalledOutside to OutsideCurrent or OutsideBehind.
    const S state = manager_claimed_state(
        evaluate_installed_addon(scene.group, scene.chosen, facts, scene.record, scene.failures, scene.latest),
        scene.group, scene.latest, scene.claimed);
    EXPECT_EQ(addon_disk_state_word(state), addon_disk_state_word(c.want)) << c.label;
    // The rows of a view ask through the record indexed once: the same answer.
    const S indexed = evaluate_installed_addon(scene.group, scene.chosen, facts, RecordIndex(scene.record),
                                               scene.failures, scene.latest);
    EXPECT_EQ(addon_disk_state_word(manager_claimed_state(indexed, scene.group, scene.latest, scene.claimed)),
              addon_disk_state_word(c.want))
        << "indexed: " << c.label;
  }
}

// The position in the list is the enum's numeric value, so adding a state in the middle or
// swapping two breaks this.
TEST(AddonDiskStateWords, HaveTheirFixedCodes) {
  const std::vector<std::string_view> words = {
      "not_managed",      "installed",         "manual_install",  "missing",
      "unchecked",        "installed_outside", "outside_current", "outside_behind",
      "up_to_date",       "update_available",  "changed_locally", "installed_separately",
      "couldnt_download", "couldnt_verify",    "will_remove",     "couldnt_write"};
  for (int code = 0; code < 16; ++code) {
    EXPECT_EQ(addon_disk_state_word(static_cast<AddonDiskState>(code)), words[static_cast<std::size_t>(code)]) << code;
  }
}

// Project 7 has a file and 8 is manual only. Each lookup gives null for the other kind, and a
// group without a project finds no file.
TEST(RowLookups, FindTheLatestFileAndItsWriteFailure) {
  const PackAddonGroup group = group_of(7, {"A"});
  const LatestAnswer latest{{7, latest_file(5)}, {8, ManualOnly{ManualReason::Paused, {}}}};
  ASSERT_NE(latest_file_for_row(group, latest), nullptr);
  EXPECT_EQ(latest_file_for_row(group, latest)->file, 5u);
  EXPECT_EQ(manual_entry_for_row(group, latest), nullptr);
  EXPECT_EQ(latest_file_for_row(group_of(8, {"A"}), latest), nullptr);
  EXPECT_EQ(manual_entry_for_row(group_of(8, {"A"}), latest)->reason, ManualReason::Paused);
  EXPECT_EQ(latest_file_for_row(group_of(std::nullopt, {"A"}), latest), nullptr);

  InstallFailureMap failures;
  failures[{7, 4}] = AddonWriteResult::could_not_write({WriteFailureKind::InUse, EBUSY, true});
  EXPECT_EQ(recorded_write_failure(group, failures, latest), std::nullopt);
  failures[{7, 5}] = AddonWriteResult::of(R::NotVerified);
  EXPECT_EQ(recorded_write_failure(group, failures, latest), std::nullopt);
  failures[{7, 5}] = AddonWriteResult::could_not_write({WriteFailureKind::Denied, EACCES, false});
  EXPECT_EQ(recorded_write_failure(group, failures, latest),
            (AddonWriteFailure{WriteFailureKind::Denied, EACCES, false}));
}

// An entry is claimed by its project number or by one of its folders, compared without regard to
// case. by_folder is claimed through "x" against "X", though its project is 2 and its first folder
// is not in a group.
TEST(UnclaimedInstalledAddons, KeepsWhatNoGroupClaimsInRecordOrder) {
  const std::vector<PackAddonGroup> groups = {group_of(1, {"A"}), group_of(std::nullopt, {"X"})};
  const InstalledAddon by_project{1, 1, "", 1, {"Other"}, {}, {}};
  const InstalledAddon by_folder{2, 1, "", 1, {"q", "x"}, {}, {}};
  const InstalledAddon none{3, 1, "", 1, {"Z"}, {}, {}};
  const InstalledAddon no_folders{4, 1, "", 1, {}, {}, {}};
  const InstalledAddon no_folders_claimed{1, 2, "", 1, {}, {}, {}};
  EXPECT_EQ(unclaimed_installed_addons(groups, {none, by_project, by_folder, no_folders, no_folders_claimed}),
            (std::vector<InstalledAddon>{none, no_folders}));
}

TEST_F(AddonStates, ScansTocFilesAndTellsReloadFromRestart) {
  // The extension is found in capitals, and the result holds the path in lower case: a/a.toc.
  write_file(addons() / "A" / "A.TOC", "");
  write_file(addons() / "A" / "readme.txt", "");
  // One level too deep, as Loose.toc is one too high: a TOC counts directly inside a folder of
  // AddOns.
  write_file(addons() / "A" / "Sub" / "Deep.toc", "");
  write_file(addons() / "Loose.toc", "");
  write_file(addons() / "\xFF" / "x.toc", "");
  write_file(dir_ / "elsewhere" / "L.toc", "");
  fs::create_directory_symlink(dir_ / "elsewhere", addons() / "L");
  const std::set<std::string> before = scan_addon_folders(addons());
  EXPECT_EQ(before, (std::set<std::string>{"a/a.toc", "l/l.toc"}));
  EXPECT_TRUE(scan_addon_folders(dir_ / "none").empty());

  present("New");
  const std::set<std::string> grown = scan_addon_folders(addons());
  EXPECT_EQ(reload_or_restart(before, grown), "reload");
  fs::remove_all(addons() / "A");
  EXPECT_EQ(reload_or_restart(grown, scan_addon_folders(addons())), "restart");
  EXPECT_EQ(reload_or_restart(before, before), "reload");
}

TEST(VersionFromFileName, StripsEndingsPrefixAndV) {
  struct Case {
    const char* name;
    std::vector<std::string> prefixes;
    std::optional<std::string> want;
  };
  // Endings go from right to left in the order .zip, .rar, .7z, one of each: "1.0.7z.rar.zip"
  // becomes "1.0", but "1.0.rar.7z.zip" stops at "1.0.rar" and "1.0.zip.zip" at "1.0.zip". A
  // prefix goes when a separator and some text follow it, so "SomeAddonX-1.0" stays whole. A "v"
  // goes before a digit, so "va2" keeps it.
  const std::vector<Case> cases = {
      {"SomeAddon-v1.2.3.zip", {"someaddon"}, "1.2.3"},
      {"  SomeAddon_2.0.ZIP ", {"", "Other", "SomeAddon"}, "2.0"},
      {"SomeAddon 10.1", {"SomeAddon"}, "10.1"},
      {"SomeAddonX-1.0.zip", {"SomeAddon"}, "SomeAddonX-1.0"},
      {"SomeAddon-1.0.zip", {"SomeAddon-1.0"}, "SomeAddon-1.0"},
      {"SomeAddon-", {"SomeAddon"}, std::nullopt},
      {"Release.zip", {}, std::nullopt},
      {".zip", {}, std::nullopt},
      {"v2.zip", {}, "2"},
      {"va2", {}, "va2"},
      {"1.0.7z.rar.zip", {}, "1.0"},
      {"1.0.rar.7z.zip", {}, "1.0.rar"},
      {"1.0.zip.zip", {}, "1.0.zip"},
      {"2.0.tar.gz", {}, "2.0.tar.gz"},
      {"A-v3 ", {"A"}, "3"},
      {"A- v3", {"A"}, "v3"},
      {"1\x01.0", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(version_from_file_name(c.name, c.prefixes), c.want) << c.name;
  // The limit of 100 characters applies after the ending is gone: 104 characters with ".zip" pass,
  // 101 digits without one do not.
  EXPECT_EQ(version_from_file_name(std::string(100, '1') + ".zip", {}), std::string(100, '1'));
  EXPECT_EQ(version_from_file_name(std::string(101, '1'), {}), std::nullopt);
}

// Puts two real add-on folders on disk and replaces the service by a lookup that counts its calls,
// keeps the last question and can be told to fail.
class FingerprintList : public AddonStates {
 public:
  void SetUp() override {
    AddonStates::SetUp();
    put(addons(), testing::merged(testing::addon_files("A", "a"), testing::addon_files("B", "b")));
    fa_ = *addon_folder_fingerprint(addons() / "A", "A");
    fb_ = *addon_folder_fingerprint(addons() / "B", "B");
  }

  FingerprintLookup lookup() {
    return [this](std::span<const std::uint32_t> asked) -> std::optional<FingerprintAnswer> {
      ++lookups_;
      asked_.assign(asked.begin(), asked.end());
      if (fail_) return std::nullopt;
      // The answer is the same whatever was asked: A and B match, and a third fingerprint gets no
      // entry. B's module is spelled "b" to check that the spelling does not prevent the match.
      return FingerprintAnswer{{fa_, {FingerprintMatch{1, 11, {"A"}}}}, {fb_, {FingerprintMatch{2, 22, {"b"}}}}};
    };
  }

  std::optional<std::vector<ProjectMatch>> list(std::int64_t now, bool force = false) {
    return list_installed_addons(cache_, addons(), names_, lookup(), now, force);
  }

  FingerprintCache cache_;
  std::vector<std::string> names_ = {"A", "B"};
  std::uint32_t fa_ = 0;
  std::uint32_t fb_ = 0;
  int lookups_ = 0;
  std::vector<std::uint32_t> asked_;
  bool fail_ = false;
};

TEST_F(FingerprintList, MatchesFoldersAndAsksOnlyForNewFingerprints) {
  const std::vector<ProjectMatch> want = {ProjectMatch{{"A"}, {"A"}, 1, 11}, ProjectMatch{{"B"}, {"b"}, 2, 22}};
  EXPECT_EQ(list(1000), want);
  EXPECT_EQ(lookups_, 1);
  EXPECT_EQ(asked_, (std::vector<std::uint32_t>{fa_, fb_}));
  EXPECT_EQ(list(2000), want);
  EXPECT_EQ(lookups_, 1) << "every fingerprint is known";

  // One unknown fingerprint is enough for a new lookup, and it sends all three again, so C's is
  // the third, at asked_[2].
  put(addons(), testing::addon_files("C", "c"));
  EXPECT_EQ(list(3000), want);
  EXPECT_EQ(lookups_, 2) << "a new folder";
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_EQ(cache_.matches.size(), 3u);
  // An unmatched fingerprint is stored with an empty list, so the cache can tell it from one not
  // asked yet.
  EXPECT_TRUE(cache_.matches.at(asked_[2]).empty());

  auto folders = collect_installed_addon_list(cache_, addons(), names_, lookup(), 4000, false);
  EXPECT_EQ(folders, (std::vector<InstalledProjectFolders>{{{"A"}, 1}, {{"B"}, 2}}));
}

TEST_F(FingerprintList, RestsThirtySecondsAfterAFailedLookup) {
  fail_ = true;
  EXPECT_EQ(list(100'000), std::nullopt);
  EXPECT_EQ(lookups_, 1);
  EXPECT_TRUE(cache_.lookup_failed);
  fail_ = false;
  struct Step {
    std::int64_t now;
    bool force;
    int lookups_after;
    bool answered;
  };
  // The steps share one cache and run in order. The failure was at 100'000, so 129'999 is 1 ms
  // short of the full rest. The first two steps leave the lookup count at 1, and the forced one
  // raises it to 2 and clears the failure.
  const std::vector<Step> steps = {
      {129'999, false, 1, false},  // still resting
      {99'000, false, 1, false},   // a clock set back counts as resting
      {110'000, true, 2, true},    // forced
  };
  for (const Step& s : steps) {
    EXPECT_EQ(list(s.now, s.force).has_value(), s.answered) << s.now;
    EXPECT_EQ(lookups_, s.lookups_after) << s.now;
  }
  EXPECT_FALSE(cache_.lookup_failed);

  // With the matches kept, no fingerprint would be unknown and the next call would need no lookup.
  cache_.matches.clear();
  fail_ = true;
  EXPECT_EQ(list(200'000), std::nullopt);
  fail_ = false;
  // The wait ends at exactly 30'000 ms after the failure at 200'000. This is the fourth lookup:
  // failed, forced, failed, answered.
  EXPECT_TRUE(list(230'000).has_value()) << "30 seconds later";
  EXPECT_EQ(lookups_, 4);
}

TEST_F(FingerprintList, RecomputesAFolderOnlyWhenItsFilesChange) {
  const fs::path code = addons() / "A" / "code.lua";
  ASSERT_EQ(cached_folder_fingerprint(cache_, addons(), "A"), fa_);
  const auto info = look_no_follow(code);
  write_file(code, "z");  // same size
  // Size and time now equal the cached ones though the content differs, which shows that the cache
  // goes by these two and does not read the file again.
  set_mtime(code, info->modified_ms);
  EXPECT_EQ(cached_folder_fingerprint(cache_, addons(), "A"), fa_) << "same sizes and times: the stored result";
  set_mtime(code, info->modified_ms + 1000);
  const auto fresh = cached_folder_fingerprint(cache_, addons(), "A");
  EXPECT_EQ(fresh, addon_folder_fingerprint(addons() / "A", "A"));
  EXPECT_NE(fresh, fa_);
  fs::create_symlink("code.lua", addons() / "A" / "link");
  EXPECT_EQ(cached_folder_fingerprint(cache_, addons(), "A"), std::nullopt);
  EXPECT_EQ(cached_folder_fingerprint(cache_, addons(), "Gone"), std::nullopt);
}

class RemoveAddons : public AddonStates {
 public:
  void SetUp() override {
    AddonStates::SetUp();
    for (const char* f : {"A", "B", "C", "D"}) present(f);
    fs::create_directories(game() / ".brenmar-ui");
    // B belongs to the entries of projects 20 and 10, and C is on disk without an entry. The order
    // matters to the checks of what remains.
    record_ = {recorded(20, 1, {"B"}), recorded(10, 3, {"A", "B"}), recorded(30, 1, {"D"})};
    ASSERT_TRUE(testing::set_installed_record(game(), record_, rules_));
  }

  AddonWriteResult remove(const PackAddonGroup& group) { return remove_installed_addons(context(), group); }

  InstalledRecord record_;
};

TEST_F(RemoveAddons, MovesTheGroupsFoldersButNotSharedOnes) {
  // "c" repeats C in another case and must not be moved twice. B is in project 10's entry but also
  // in project 20's, so it stays; C goes although no entry names it.
  ASSERT_EQ(addon_write_result_name(remove(group_of(10, {"A", "C", "c"})).kind), "Removed");
  EXPECT_EQ(read_file(backups() / kBackupStamp / "A" / "code.lua"), "x");
  EXPECT_TRUE(fs::exists(backups() / kBackupStamp / "C"));
  EXPECT_TRUE(fs::exists(addons() / "B")) << "shared with project 20";
  EXPECT_TRUE(fs::exists(addons() / "D"));
  EXPECT_FALSE(fs::exists(addons() / "A"));
  EXPECT_EQ(read_installed_record(game()), (InstalledRecord{record_[0], record_[2]}));
}

TEST_F(RemoveAddons, WithoutAProjectEveryEntryKeepsItsFolders) {
  // A group without a project owns no entry, so an entry that names D protects it, while
  // unrecorded C is moved.
  ASSERT_EQ(addon_write_result_name(remove(group_of(std::nullopt, {"D", "C"})).kind), "Removed");
  EXPECT_TRUE(fs::exists(addons() / "D")) << "recorded for project 30";
  EXPECT_FALSE(fs::exists(addons() / "C"));
  EXPECT_EQ(read_installed_record(game()), record_);
}

TEST_F(RemoveAddons, NothingToRemoveWritesNothing) {
  const auto before = picture_tree(game());
  ops_.reset();
  EXPECT_EQ(addon_write_result_name(remove(group_of(40, {"Gone"})).kind), "NothingDone");
  EXPECT_EQ(picture_tree(game()), before);
  EXPECT_EQ(ops_.calls(FileOp::Rename) + ops_.calls(FileOp::MakeFolder), 0);
}

TEST_F(RemoveAddons, FailuresTellWhetherFoldersMoved) {
  const std::string text = read_file(record_path());
  const auto before = picture_tree(addons());
  ops_.fail_calls(FileOp::Rename, 2, 10, EBUSY);  // C, after A went aside
  AddonWriteResult r = remove(group_of(10, {"A", "C"}));
  ASSERT_EQ(addon_write_result_name(r.kind), "CouldNotWrite");
  // The last field is true because the folders are back where they were; after the record failure
  // below it is false, as A stays moved.
  EXPECT_EQ(r.failure, (AddonWriteFailure{WriteFailureKind::InUse, EBUSY, true}));
  EXPECT_EQ(picture_tree(addons()), before);
  EXPECT_EQ(read_file(record_path()), text);

  // The record cannot be replaced once the folders went aside.
  ops_.reset();
  // The new record is written beside the old one and renamed over it; failing that rename stops
  // the run after the folders have moved.
  ops_.fail_named(FileOp::RenameOver, "installed.json.part", EIO);
  r = remove(group_of(10, {"A", "C"}));
  ASSERT_EQ(addon_write_result_name(r.kind), "CouldNotWrite");
  EXPECT_EQ(r.failure, (AddonWriteFailure{WriteFailureKind::Unknown, EIO, false}));
  EXPECT_FALSE(fs::exists(addons() / "A"));
}

}  // namespace
}  // namespace brenmar
