/*
 * Checks the install of an add-on release from its zip archive, from the download and verification
 * through staging and the moves into AddOns to the record of what is installed. A test builds a
 * release with release_of, which also leaves the zip bytes in archive_, and runs it through
 * install, whose fetch serves those bytes. ops_ counts file operations, can make chosen ones fail,
 * and can run a hook before each of them, which lets a test act in the middle of an install. Most
 * checks come down to three things: the kind of the result, the contents of AddOns and the record,
 * and that staging and the download folder are left clean.
 */
#include "addons/install_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addons/install_fixture.h"
#include "curseforge/curseforge_requests.h"
#include "game/flavor.h"
#include "testing/fake_service_calls.h"

namespace brenmar::testing {
namespace {

// Also part of names on disk and in requests: the staging folder "10", the archive "10-1.zip" and
// the service path ending in 10/77.
constexpr std::uint64_t kProject = 10;

class InstallArchive : public AddonInstallTest {
 public:
  // The fetch serves what archive_ holds, which is the zip of the release built last. Build the
  // release right before installing it, or the bytes will belong to another one.
  AddonWriteResult install(const InstallableFile& release, bool force = false) {
    return install_as_a_run(context(), kProject, release, fetch_archive(), force);
  }

  // Installs release 1 of the add-on A and checks that it went in.
  InstallableFile install_first(const FileSet& files = addon_files("A", "a = 1")) {
    // Returns the release so that a test can install the same one again.
    InstallableFile release = release_of(files, 1);
    EXPECT_EQ(kind_name(install(release)), "Installed");
    return release;
  }

  // What must not change when an install stops: AddOns and the record, byte for byte.
  struct Before {
    TreePicture addons;
    // Holds "(none)" when there is no record file, so that a missing record and an empty one
    // compare as different.
    std::string record;
  };
  // The entry is looked at without following links, so a link in the record's place counts as no
  // record.
  std::string record_text() const {
    return fs::is_regular_file(fs::symlink_status(record_path())) ? read_file(record_path()) : "(none)";
  }
  Before before() const { return {picture_tree(addons()), record_text()}; }
  // Also wants the staging folder gone. It therefore fits installs that stopped cleanly, and not
  // those whose undo failed.
  void expect_untouched(const Before& b, const std::string& label) const {
    EXPECT_EQ(picture_tree(addons()), b.addons) << label;
    EXPECT_EQ(record_text(), b.record) << label;
    EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging")) << label;
  }
};

TEST_F(InstallArchive, InstallsAndUpdatesWithABackupAndARecord) {
  // The record lives in this folder, which has to be there before a record is planted in it.
  fs::create_directories(game() / ".brenmar-ui");
  // An entry of another project, there to show that an install leaves the entries of others as
  // they are.
  const InstalledAddon other{99, 5, std::string(64, 'b'), 7, {"Other"}, {}, std::nullopt};
  ASSERT_TRUE(testing::set_installed_record(game(), {{other}}, rules_));

  const InstallableFile first = install_first();
  EXPECT_TRUE(backup_names().empty());
  EXPECT_EQ(read_installed_record(game()), (InstalledRecord{other, entry_on_disk(kProject, first, {"A"})}));
  EXPECT_TRUE(download_folder_empty());
  EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging"));

  // The update brings a second folder. Only A had an earlier version in AddOns, so the backup has
  // an A to show.
  const FileSet v2 = merged(addon_files("A", "a = 2"), addon_files("B", "b = 2"));
  const InstallableFile second = release_of(v2, 2);
  ASSERT_EQ(kind_name(install(second)), "Installed");
  EXPECT_EQ(read_file(addons() / "A" / "code.lua"), "a = 2");
  EXPECT_EQ(read_file(addons() / "B" / "code.lua"), "b = 2");
  EXPECT_EQ(backup_names(), std::vector<std::string>{kBackupStamp});
  EXPECT_EQ(read_file(backups() / kBackupStamp / "A" / "code.lua"), "a = 1");
  const InstalledRecord record = read_installed_record(game());
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0], other);  // the others keep their place; the new entry goes last
  EXPECT_EQ(record[1], entry_on_disk(kProject, second, {"A", "B"}));
  EXPECT_EQ(record[1].sha256, sha256_hex(archive_));
  EXPECT_EQ(record[1].version, "v2");
  // Both folders' files are listed under the one entry, three for each add-on.
  EXPECT_EQ(record[1].files.size(), 6u);
  EXPECT_TRUE(download_folder_empty());
}

// The staged files reach the disk before the rename publishes them, without a flush of
// the whole file system: every file as it is closed, then the staged folder.
TEST_F(InstallArchive, FlushesTheStagedFilesAndFoldersBeforeTheyMove) {
  const FileSet files = addon_files("A", "a = 1");
  // Set at the first rename. The hook then stops collecting, so a flush that came only after a
  // move would be missing from the lists.
  bool moved = false;
  std::vector<std::string> files_flushed;
  std::vector<fs::path> folders_flushed;
  ops_.before_each([&](FileOp op, const fs::path& path) {
    if (moved) return;
    // Cuts the path down to its place in the archive: staging/10/A/code.lua becomes A/code.lua,
    // which can be compared with the keys of the file set.
    const fs::path staged = path.lexically_relative(game() / ".brenmar-ui" / "staging" / std::to_string(kProject));
    if (op == FileOp::SyncFileAt) files_flushed.push_back(staged.generic_string());
    if (op == FileOp::SyncFolder) folders_flushed.push_back(staged);
    if (op == FileOp::Rename) moved = true;
  });
  install_first(files);
  // The hook refers to local variables of this test, so it is taken out before they go away.
  ops_.before_each({});
  std::vector<std::string> want;
  for (const auto& [path, data] : files) want.push_back(path);
  // Files may be flushed in a different order from the set's, so they are sorted first. The list
  // wanted is not sorted here and relies on the file set giving its paths in order. Equal lists
  // also mean that no file was flushed twice.
  std::sort(files_flushed.begin(), files_flushed.end());
  EXPECT_EQ(files_flushed, want);
  // Only looks for these two folders, since other folders may be flushed before the first move as
  // well.
  for (const char* folder : {"A", "A/Libs"}) {
    EXPECT_NE(std::find(folders_flushed.begin(), folders_flushed.end(), fs::path(folder)), folders_flushed.end())
        << folder;
  }
}

// The record keeps the digests taken in staging: they are what a fresh read of the
// folders gives, and the moved files are not read again for it.
TEST_F(InstallArchive, TheRecordKeepsTheStagedDigestsWithoutReadingTheMovedFiles) {
  install_first();
  const InstalledRecord first = read_installed_record(game());
  ASSERT_EQ(first.size(), 1u);
  // Hashes the files now in AddOns and compares them with the record, which shows that the digests
  // taken earlier still describe them.
  EXPECT_EQ(hash_folder_files(addons(), first[0].folders), first[0].files);

  // A moved file changed behind the program's back before the record is written (same
  // size): the record still holds the staged bytes' digest.
  const InstallableFile second = release_of(addon_files("A", "a = 2"), 2);
  ops_.before_each([&](FileOp op, const fs::path& path) {
    // The flush of AddOns with the new text already in place marks the moment after the moves and
    // before the record. The edit makes the condition false, so it happens once.
    if (op == FileOp::SyncFolder && path == addons() && read_file(addons() / "A" / "code.lua") == "a = 2") {
      write_file(addons() / "A" / "code.lua", "a = 3");
    }
  });
  ASSERT_EQ(kind_name(install(second)), "Installed");
  ops_.before_each({});
  const InstalledRecord record = read_installed_record(game());
  ASSERT_EQ(record.size(), 1u);
  const auto code = std::find_if(record[0].files.begin(), record[0].files.end(),
                                 [](const InstalledFile& f) { return f.path == "A/code.lua"; });
  ASSERT_NE(code, record[0].files.end());
  // Had the moved file been read again for the record, this would be the digest of "a = 3".
  EXPECT_EQ(code->sha256, sha256_hex("a = 2"));
}

TEST_F(InstallArchive, TheSameReleaseOverUntouchedFilesIsUnchanged) {
  const InstallableFile release = install_first();
  // A touched file with the same bytes is no change; the record learns its new time.
  set_mtime(addons() / "A" / "code.lua", testing::kNow + 5000);
  ops_.reset();
  ASSERT_EQ(kind_name(install(release)), "Unchanged");
  // One fetch for each install: with the file's time changed, the second install downloads the
  // archive too before it finds that nothing differs.
  EXPECT_EQ(fetches_, 2);
  EXPECT_TRUE(backup_names().empty());
  // No rename through ops_, so the folders in AddOns were not swapped for equal ones.
  EXPECT_EQ(ops_.calls(FileOp::Rename), 0);
  // The wanted entry is made from the files on disk, so it carries the new time of the touched
  // file.
  EXPECT_EQ(read_installed_record(game()), (InstalledRecord{entry_on_disk(kProject, release, {"A"})}));
  EXPECT_TRUE(download_folder_empty());
  EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging"));
}

// The moves may be skipped only if nothing is missing and nothing is left over. With A and B
// installed, an update that holds just an unchanged A still has to move, or B would stay behind.
TEST_F(InstallArchive, SkipsTheMovesOnlyWhenAddOnsHoldsExactlyTheRelease) {
  const FileSet a1 = addon_files("A", "a = 1");
  const FileSet ab1 = merged(a1, addon_files("B", "b = 1"));
  struct Case {
    const char* label;
    FileSet first;  // installed as file 1
    std::function<void(InstallArchive&)> arrange;
    FileSet next;
    std::uint64_t next_file;
    bool force;
    std::string want;
    std::vector<std::string> in_addons;  // the folders in AddOns afterwards
    std::vector<std::string> backed_up;  // the folders of the one backup, if any
  };
  // If every recorded folder is gone there is no local work to lose, and the release goes in
  // without force. With one of two gone the user's change is respected until forced, and then the
  // backup holds A alone because B no longer exists.
  const std::vector<Case> cases = {
      {"the same release forced over untouched files", a1, {}, a1, 1, true, "Unchanged", {"A"}, {}},
      {"an update whose only change is a dropped folder", ab1, {}, a1, 2, false, "Installed", {"A"}, {"A", "B"}},
      {"the same release after the user deleted every recorded folder",
       a1,
       [](InstallArchive& t) { fs::remove_all(t.addons() / "A"); },
       a1,
       1,
       false,
       "Installed",
       {"A"},
       {}},
      {"the same release after the user deleted one of two folders",
       ab1,
       [](InstallArchive& t) { fs::remove_all(t.addons() / "B"); },
       ab1,
       1,
       false,
       "ChangedLocally",
       {"A"},
       {}},
      {"the same, forced",
       ab1,
       [](InstallArchive& t) { fs::remove_all(t.addons() / "B"); },
       ab1,
       1,
       true,
       "Installed",
       {"A", "B"},
       {"A"}},
  };
  for (const Case& c : cases) {
    fresh_game();
    install_first(c.first);
    // Some cases have nothing to arrange, and calling an empty std::function throws.
    if (c.arrange) c.arrange(*this);
    const InstallableFile next = release_of(c.next, c.next_file);
    ASSERT_EQ(kind_name(install(next, c.force)), c.want) << c.label;
    std::vector<std::string> in_addons;
    for (const auto& e : fs::directory_iterator(addons())) in_addons.push_back(e.path().filename());
    // Sorted because the order of a directory listing is not fixed, while the wanted lists are in
    // alphabetical order.
    std::sort(in_addons.begin(), in_addons.end());
    EXPECT_EQ(in_addons, c.in_addons) << c.label;
    if (c.backed_up.empty()) {
      EXPECT_TRUE(backup_names().empty()) << c.label;
    } else {
      ASSERT_EQ(backup_names(), std::vector<std::string>{kBackupStamp}) << c.label;
      std::vector<std::string> backed_up;
      for (const auto& e : fs::directory_iterator(backups() / kBackupStamp)) backed_up.push_back(e.path().filename());
      std::sort(backed_up.begin(), backed_up.end());
      EXPECT_EQ(backed_up, c.backed_up) << c.label;
    }
    // A stopped install leaves the record as it was, still naming the deleted folder, so it cannot
    // match an entry made from what is on disk.
    if (c.want != "ChangedLocally") {
      EXPECT_EQ(read_installed_record(game()), (InstalledRecord{entry_on_disk(kProject, next, c.in_addons)}))
          << c.label;
    }
    EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging")) << c.label;
    EXPECT_TRUE(download_folder_empty()) << c.label;
  }
}

TEST_F(InstallArchive, StopsAtForeignFoldersUnlessForced) {
  // Names that differ only in case are one name under the Windows rules, so a folder "a" stands in
  // the way of the release's "A" even on a file system that tells them apart.
  for (const char* spelling : {"A", "a"}) {
    fresh_game();
    put(addons(), {{std::string(spelling) + "/A.toc", "## Title: theirs\n"}});
    const InstallableFile release = release_of(addon_files("A", "a = 1"), 1);
    const Before b = before();
    EXPECT_EQ(kind_name(install(release)), "ForeignFolders") << spelling;
    expect_untouched(b, spelling);
    EXPECT_TRUE(download_folder_empty()) << spelling;

    ASSERT_EQ(kind_name(install(release, true)), "Installed") << spelling;
    // The foreign folder keeps its own spelling in the backup, and its contents can be found
    // there.
    EXPECT_EQ(read_file(backups() / kBackupStamp / spelling / "A.toc"), "## Title: theirs\n") << spelling;
    EXPECT_EQ(read_file(addons() / "A" / "code.lua"), "a = 1") << spelling;
    // Where case matters on disk, moving in A without taking "a" away would leave two folders that
    // the game sees as one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(addons() / "a"))) << spelling;
    EXPECT_EQ(read_installed_record(game()), (InstalledRecord{entry_on_disk(kProject, release, {"A"})}));
  }
}

TEST_F(InstallArchive, StopsAtLocalChangesBeforeTheDownloadUnlessForced) {
  const InstallableFile release = install_first();
  // The edit makes the file longer, so it can be noticed without hashing and before anything is
  // fetched.
  write_file(addons() / "A" / "code.lua", "a = 1 -- my edit");
  const Before b = before();
  ASSERT_EQ(kind_name(install(release)), "ChangedLocally");
  // The one fetch is that of the first install.
  EXPECT_EQ(fetches_, 1);  // nothing downloaded
  expect_untouched(b, "early");

  ASSERT_EQ(kind_name(install(release, true)), "Installed");
  EXPECT_EQ(read_file(addons() / "A" / "code.lua"), "a = 1");
  // Forcing replaces the edited file but does not lose it.
  EXPECT_EQ(read_file(backups() / kBackupStamp / "A" / "code.lua"), "a = 1 -- my edit");
}

// These changes come to light only with the archive at hand, hence one more fetch in each case.
// The install must then stop without a trace, the downloaded archive included.
TEST_F(InstallArchive, FindsLocalChangesAfterTheDownload) {
  struct Case {
    const char* label;
    std::uint64_t file;  // of the release installed next
    std::function<void(InstallArchive&)> edit;
  };
  const std::vector<Case> cases = {
      {"an update over an edited file", 2,
       [](InstallArchive& t) { write_file(t.addons() / "A" / "code.lua", "a = 1 -- my edit"); }},
      {"an edit that kept size and time, which only hashing sees", 1,
       [](InstallArchive& t) {
         const fs::path file = t.addons() / "A" / "code.lua";
         // Read before the edit, which would otherwise replace the time that is to be put back.
         const auto info = look_no_follow(file);
         // "a = 9" is five bytes like "a = 1", and with the old time restored just the contents
         // tell the two apart.
         write_file(file, "a = 9");
         set_mtime(file, info->modified_ms);
       }},
  };
  for (const Case& c : cases) {
    fresh_game();
    install_first();
    c.edit(*this);
    const Before b = before();
    const int fetched = fetches_;
    // File 1 is built again with the same contents, so that case installs the recorded release
    // over itself.
    const InstallableFile next = release_of(addon_files("A", c.file == 1 ? "a = 1" : "a = 2"), c.file);
    EXPECT_EQ(kind_name(install(next)), "ChangedLocally") << c.label;
    EXPECT_EQ(fetches_, fetched + 1) << c.label;
    expect_untouched(b, c.label);
    EXPECT_TRUE(download_folder_empty()) << c.label;
  }
}

TEST_F(InstallArchive, RefusesWhatCannotBeVerifiedAndKeepsEverything) {
  struct Case {
    const char* label;
    std::function<void(InstallArchive&, InstallableFile&)> spoil;
  };
  const std::vector<Case> cases = {
      {"more bytes than the release's size",
       [](InstallArchive& t, InstallableFile&) {
         // The archive grows after the release was described, so more arrives than its size
         // allows. The small chunks make the bytes come in several pieces.
         t.archive_ += "trailing";
         t.chunk_ = 1000;
       }},
      {"one byte short", [](InstallArchive&, InstallableFile& r) { r.size += 1; }},
      {"not a zip",
       [](InstallArchive& t, InstallableFile& r) {
         // Keeps the length and sets the size to match, so the size check passes and the contents
         // have to be what is refused.
         t.archive_ = std::string(t.archive_.size(), 'z');
         r.size = t.archive_.size();
       }},
      {"a declared folder missing", [](InstallArchive&, InstallableFile& r) { r.modules[0].name = "C"; }},
      {"a fingerprint that differs", [](InstallArchive&, InstallableFile& r) { r.modules[0].fingerprint ^= 1; }},
      {"no modules declared", [](InstallArchive&, InstallableFile& r) { r.modules.clear(); }},
      {"a top folder the record cannot hold",
       [](InstallArchive& t, InstallableFile& r) {
         // The top folder's name has a letter outside ASCII. Only A is declared as a module, so no
         // declared module is missing or different and the name itself is the reason to refuse.
         const FileSet files = merged(addon_files("A", "a = 2"), {{"Caf\xC3\xA9/Caf\xC3\xA9.toc", "## Title: x\n"}});
         r = t.release_of(files, 2, {"A"});
       }},
      {"a top folder without a TOC file",
       [](InstallArchive& t, InstallableFile& r) {
         // The second top folder has a file but no TOC, and it is not declared either. A folder
         // that no module names is still looked at.
         r = t.release_of(merged(addon_files("A", "a = 2"), {{"Loose/readme.txt", "x"}}), 2, {"A"});
       }},
  };
  for (const Case& c : cases) {
    fresh_game();
    install_first();
    InstallableFile next = release_of(addon_files("A", "a = 2"), 2);
    // Undoes the small chunk size that one of the cases sets, so that it does not carry over to
    // the next.
    chunk_ = 1 << 20;
    // Runs after release_of, because it changes the release or the archive that release_of has
    // just made.
    c.spoil(*this, next);
    const Before b = before();
    EXPECT_EQ(kind_name(install(next)), "NotVerified") << c.label;
    expect_untouched(b, c.label);
    EXPECT_TRUE(download_folder_empty()) << c.label;
    // The first release is still the one recorded.
    EXPECT_EQ(read_installed_record(game()).size(), 1u) << c.label;
  }
}

// A flush that fails once the folders moved in (AddOns, or the folder of the record
// written after them): the install is not told done and its intent stays; the next
// install, with the disk sound again, sets it right.
TEST_F(InstallArchive, AFailedFlushAfterTheMoveKeepsTheIntent) {
  struct Case {
    const char* label;
    std::function<void(InstallArchive&)> arrange;
  };
  const std::vector<Case> cases = {
      {"AddOns", [](InstallArchive& t) { t.ops_.fail_named(FileOp::SyncFolder, "AddOns", EIO); }},
      {"the record's folder",
       [](InstallArchive& t) {
         t.ops_.before_each([&t](FileOp op, const fs::path& path) {
           // The failure is armed only when the record is about to be replaced. The intent lies in
           // the same folder, and arming it from the start could stop the install at an earlier
           // flush, before any folder moved.
           if (op == FileOp::RenameOver && path.filename().string().starts_with("installed.json")) {
             t.ops_.fail_named(FileOp::SyncFolder, ".brenmar-ui", EIO);
           }
         });
       }},
  };
  for (const Case& c : cases) {
    fresh_game();
    const InstallableFile release = release_of(addon_files("A", "a = 1"), 1);
    const fs::path intent = game() / ".brenmar-ui" / "installing-group-1.json";
    ops_.reset();
    c.arrange(*this);
    const AddonWriteResult failed = install(release);
    ops_.before_each({});
    EXPECT_EQ(kind_name(failed), "CouldNotWrite") << c.label;
    // The last value says whether AddOns was kept as it was. It is false here because the new
    // folder is already in place.
    EXPECT_EQ(failed.failure, (AddonWriteFailure{WriteFailureKind::Unknown, EIO, false})) << c.label;
    EXPECT_TRUE(fs::exists(intent)) << c.label << ": kept to set the moves right";
    // Clears the planned failure, which stands for the disk being sound again.
    ops_.reset();
    // Asks for success of whichever kind, since the folder may already be in AddOns from the
    // failed try.
    EXPECT_TRUE(install(release).succeeded()) << c.label;
    EXPECT_FALSE(fs::exists(intent)) << c.label;
    EXPECT_NE(find_installed_entry(read_installed_record(game()), kProject), nullptr) << c.label;
  }
}

TEST_F(InstallArchive, AFetchThatIgnoresARefusedChunkIsNotVerified) {
  const InstallableFile release = release_of(addon_files("A", "a = 1"), 1);
  const std::string bytes = archive_;
  // Writes the whole valid archive and then four bytes too many, ignores both answers of the sink
  // and reports success. The install has to remember the refused chunk itself and not go by the
  // reported outcome.
  const ArchiveFetch stubborn = [&](std::uint64_t, std::uint64_t, ByteSink& sink) {
    (void)sink.write(as_bytes(bytes));
    (void)sink.write(as_bytes(std::string_view("more")));
    return DownloadOutcome::downloaded();
  };
  EXPECT_EQ(kind_name(install_as_a_run(context(), kProject, release, stubborn, false)), "NotVerified");
  EXPECT_FALSE(fs::exists(addons() / "A"));
  EXPECT_TRUE(download_folder_empty());
}

TEST_F(InstallArchive, DownloadFailuresChangeNothing) {
  struct Case {
    const char* label;
    std::function<void(InstallArchive&)> arrange;
    // Left empty, it means the usual fetch of archive_.
    ArchiveFetch fetch;
    std::string kind;  // and for CouldNotWrite, its cause (kept)
    WriteFailureKind cause = WriteFailureKind::Unknown;
  };
  // Fails without touching the sink, so there is neither an archive nor a write error to report.
  const ArchiveFetch fails_at_once = [](std::uint64_t, std::uint64_t, ByteSink&) { return DownloadOutcome::failed(); };
  const std::vector<Case> cases = {
      {"the fetch fails before writing", [](InstallArchive&) {}, fails_at_once, "DownloadFailed"},
      {"the download folder is a file",
       [](InstallArchive& t) { write_file(t.downloads(), "x"); },
       {},
       "DownloadFailed"},
      // A download folder that cannot take the archive is no network failure.
      {"the archive file cannot be written",
       [](InstallArchive& t) { t.ops_.fail_call(FileOp::Write, 1, EIO); },
       {},
       "CouldNotWrite",
       WriteFailureKind::Unknown},
      {"the disk is full",
       [](InstallArchive& t) { t.ops_.fail_call(FileOp::Write, 1, ENOSPC); },
       {},
       "CouldNotWrite",
       WriteFailureKind::DiskFull},
      {"the archive file cannot be made",
       [](InstallArchive& t) { t.ops_.fail_call(FileOp::CreateFile, 1, EACCES); },
       {},
       "CouldNotWrite",
       WriteFailureKind::Denied},
      // Bytes that may not have reached the disk are no download.
      {"the archive file cannot be closed",
       [](InstallArchive& t) { t.ops_.fail_call(FileOp::CloseFile, 1, EIO); },
       {},
       "CouldNotWrite",
       WriteFailureKind::Unknown},
  };
  for (const Case& c : cases) {
    fresh_game();
    // Gives each case a free name there: one of them puts a file where the folder belongs.
    fs::remove_all(downloads());
    const InstallableFile release = release_of(addon_files("A", "a = 1"), 1);
    // The first write or create of the install is then call 1, which is the archive file's own.
    ops_.reset();
    c.arrange(*this);
    const ArchiveFetch fetch = c.fetch ? c.fetch : fetch_archive();
    const AddonWriteResult result = install_as_a_run(context(), kProject, release, fetch, false);
    EXPECT_EQ(kind_name(result), c.kind) << c.label;
    if (c.kind == "CouldNotWrite") {
      // The error code is copied from the result, so this compares just the cause and that AddOns
      // was kept.
      EXPECT_EQ(result.failure, (AddonWriteFailure{c.cause, result.failure.code, true})) << c.label;
    }
    EXPECT_FALSE(fs::exists(addons() / "A")) << c.label;
    EXPECT_FALSE(fs::exists(record_path())) << c.label;
    // In the case that planted a file at this path there is no folder to look into.
    if (fs::is_directory(downloads())) {
      EXPECT_TRUE(download_folder_empty()) << c.label;
    }
  }
}

TEST_F(InstallArchive, WithoutADownloadFolderNothingIsTouched) {
  const InstallableFile release = release_of(addon_files("A", "a = 1"), 1);
  // An empty path and a relative one are both refused. A relative one would depend on the
  // directory the process happens to run in.
  for (const char* folder : {"", "relative-downloads"}) {
    ops_.reset();
    ArchiveInstallContext c = context();
    c.download_folder = folder;
    EXPECT_EQ(kind_name(install_as_a_run(c, kProject, release, fetch_archive(), false)), "DownloadFailed") << folder;
    EXPECT_EQ(fetches_, 0) << folder;
    // Refused before any cleaning up or creating, so no file in the working directory can be hit
    // by mistake.
    EXPECT_EQ(ops_.calls(FileOp::RemoveFile) + ops_.calls(FileOp::CreateFile), 0) << folder;
    EXPECT_FALSE(fs::exists(fs::symlink_status("relative-downloads"))) << folder;
  }
}

TEST_F(InstallArchive, DownloadsThroughTheServiceAndPassesManualOnlyOn) {
  testing::FakeServiceCalls service;
  // Links the install to the real request code, with only the service behind it faked. This shows
  // that the service's refusal comes through as its own kind of result.
  const ArchiveFetch through_service = [&](std::uint64_t project, std::uint64_t file, ByteSink& sink) {
    return fetch_curseforge_file(service, retail_flavor(), project, file, sink, {});
  };
  const InstallableFile release = release_of(addon_files("A", "a = 1"), 77);
  const std::string path = "/v1/curseforge/files/10/77?flavor=retail";

  // The 409 answer carries a reason and a page, and both have to reach the caller, who needs them
  // to send the player to a manual download.
  service.answer(path, {409,
                        R"({"error":"manual_only","reason":"distribution_off",)"
                        R"("page":"https://www.curseforge.com/wow/addons/a"})",
                        "application/json",
                        {}});
  const AddonWriteResult manual = install_as_a_run(context(), kProject, release, through_service, false);
  ASSERT_EQ(kind_name(manual), "ManualOnly");
  EXPECT_EQ(manual.manual, (ManualOnly{ManualReason::DistributionOff, "https://www.curseforge.com/wow/addons/a"}));
  EXPECT_FALSE(fs::exists(addons() / "A"));
  EXPECT_TRUE(download_folder_empty());

  // The same path now answers with the archive, so the earlier refusal must not have left anything
  // that blocks a later install.
  service.answer(path, {200, archive_, "application/zip", {}});
  EXPECT_EQ(kind_name(install_as_a_run(context(), kProject, release, through_service, false)), "Installed");
  EXPECT_EQ(read_file(addons() / "A" / "code.lua"), "a = 1");
  // One request for each install: the refusal was not tried again.
  ASSERT_EQ(service.calls().size(), 2u);
  EXPECT_EQ(service.calls()[1].method, "DOWNLOAD");
  EXPECT_EQ(service.calls()[1].path, path);
}

TEST_F(InstallArchive, InstallsFoldersNoModuleNames) {
  const FileSet files = merged(addon_files("A", "a = 1"), addon_files("B", "b = 1"));
  // Only A is declared as a module, though the archive also holds B. Both are installed, and both
  // are recorded, so that a later update or removal knows of B.
  InstallableFile release = release_of(files, 1, {"A"});
  ASSERT_EQ(kind_name(install(release)), "Installed");
  EXPECT_EQ(read_file(addons() / "B" / "code.lua"), "b = 1");
  EXPECT_EQ(read_installed_record(game()).at(0).folders, (std::vector<std::string>{"A", "B"}));
  // Without a release nothing happens at all.
  fresh_game();
  // Force is set as well, to show that it does not matter when there is no release.
  EXPECT_EQ(kind_name(install_as_a_run(context(), kProject, std::nullopt, fetch_archive(), true)), "NothingDone");
  EXPECT_FALSE(fs::exists(game() / "Interface"));
}

TEST_F(InstallArchive, WriteFailuresTellWhetherAddOnsWasKept) {
  struct Case {
    const char* label;
    // Decides whether there is an older folder to put aside, and with it which rename is which:
    // with A installed, the first moves the old A out and the second moves the new A in.
    bool first_installed;  // release 1 is installed before the release 2 under test
    std::function<void(InstallArchive&)> arrange;
    AddonWriteFailure want;
    // Tells apart the failures that come after the moves. The new files then stay in AddOns while
    // the record still has its old text.
    bool new_folders_in_place;
  };
  using W = WriteFailureKind;
  // Write 1 is the downloaded archive, so failing from write 2 hits the extraction. Renames 2 to
  // 10 are the nine tries to move the new folder in, after which the undo works and AddOns counts
  // as kept. With no last call given, the renames of the undo fail too and it does not.
  const std::vector<Case> cases = {
      {"extraction runs out of space",
       true,
       [](InstallArchive& t) { t.ops_.fail_from(FileOp::Write, 2, ENOSPC); },
       {W::DiskFull, ENOSPC, true},
       false},
      {"a staged file cannot be flushed to the disk",
       true,
       [](InstallArchive& t) { t.ops_.fail_call(FileOp::SyncFileAt, 1, EIO); },
       {W::Unknown, EIO, true},
       false},
      {"a staged folder cannot be flushed to the disk",
       true,
       [](InstallArchive& t) { t.ops_.fail_call(FileOp::SyncFolder, 1, EIO); },
       {W::Unknown, EIO, true},
       false},
      {"every try to move the new folder in fails",
       true,
       [](InstallArchive& t) { t.ops_.fail_calls(FileOp::Rename, 2, 10, EBUSY); },
       {W::InUse, EBUSY, true},
       false},
      {"the undo fails as well",
       true,
       [](InstallArchive& t) { t.ops_.fail_from(FileOp::Rename, 2, EBUSY); },
       {W::InUse, EBUSY, false},
       false},
      {"AddOns cannot be made",
       false,
       [](InstallArchive& t) { write_file(t.game() / "Interface", "x"); },
       {W::Unknown, 0, true},
       false},
      {"the record cannot be replaced after the move",
       false,
       [](InstallArchive& t) { t.ops_.fail_named(FileOp::RenameOver, "installed.json.part", EIO); },
       {W::Unknown, EIO, false},
       true},
      {"the new files cannot be listed after the move",
       false,
       [](InstallArchive& t) {
         // No operation of ops_ fails in this case. The hook changes the tree instead, so the
         // error code wanted is 0.
         t.ops_.before_each([&t](FileOp op, const fs::path&) {
           // Right after the move, before the new files are listed.
           if (op == FileOp::SyncFolder && fs::exists(t.addons() / "A" / "code.lua") &&
               !fs::exists(fs::symlink_status(t.addons() / "A" / "l"))) {
             // A link among the new files is what keeps them from being listed. The check for it
             // above looks at the link itself and keeps the hook from making it twice.
             fs::create_symlink("code.lua", t.addons() / "A" / "l");
           }
         });
       },
       {W::Unknown, 0, false},
       true},
  };
  for (const Case& c : cases) {
    fresh_game();
    ops_.reset();
    ops_.before_each({});
    // Comes before release 2 is built, because each release_of replaces the bytes that the fetch
    // serves.
    if (c.first_installed) install_first();
    const InstallableFile next = release_of(addon_files("A", "a = 2"), 2);
    // Forgets the calls of the first install, so the call numbers in the table count from the
    // start of the second.
    ops_.reset();
    c.arrange(*this);
    const Before b = before();
    const AddonWriteResult r = install(next);
    ASSERT_EQ(kind_name(r), "CouldNotWrite") << c.label;
    EXPECT_EQ(r.failure, c.want) << c.label;
    // When the undo failed as well, neither branch applies and only the reported failure is
    // checked, since AddOns is then neither the old state nor the new one.
    if (c.new_folders_in_place) {
      EXPECT_EQ(read_file(addons() / "A" / "code.lua"), "a = 2") << c.label;
      EXPECT_EQ(record_text(), b.record) << c.label;
    } else if (c.want.kept) {
      expect_untouched(b, c.label);
      EXPECT_TRUE(download_folder_empty()) << c.label;
    }
    ops_.before_each({});
  }
}

// The failure comes after the download and concerns only the staging folder, so the archive stays
// under its project and file number, 10-1.zip. The install that succeeds later removes it.
TEST_F(InstallArchive, AStagingFolderThatCannotBeMadeKeepsTheArchiveForTheNextTry) {
  ops_.fail_named(FileOp::MakeFolder, "staging", EACCES);
  const InstallableFile release = release_of(addon_files("A", "a = 1"), 1);
  const AddonWriteResult r = install(release);
  ASSERT_EQ(kind_name(r), "CouldNotWrite");
  EXPECT_TRUE(r.failure.kept);
  EXPECT_EQ(read_file(downloads() / "10-1.zip"), archive_);
  ops_.reset();
  EXPECT_EQ(kind_name(install(release)), "Installed");
  EXPECT_TRUE(download_folder_empty());
}

TEST_F(InstallArchive, AFailureInAnyMoveLeavesAddOnsAndTheRecordAsTheyWere) {
  const FileSet v1 = merged(addon_files("A", "a = 1"), addon_files("B", "b = 1"));
  const FileSet v2 = merged(addon_files("A", "a = 2"), addon_files("B", "b = 2"));
  // Two folders aside, two in: four renames.
  for (int move = 1; move <= 4; ++move) {
    // Each round begins with both add-ons installed at version 1, so the renames have the same
    // meaning every time.
    fresh_game();
    ops_.reset();
    ASSERT_EQ(kind_name(install(release_of(v1, 1))), "Installed");
    const InstallableFile next = release_of(v2, 2);
    const Before b = before();
    ops_.reset();
    // Nine calls fail, which is every try of one move. For move 3 these are calls 3 to 11: both
    // old folders are already aside, the first new one cannot go in, and the undo begins with call
    // 12, which works.
    ops_.fail_calls(FileOp::Rename, move, move + 8, EACCES);
    const AddonWriteResult r = install(next);
    ASSERT_EQ(kind_name(r), "CouldNotWrite") << move;
    EXPECT_EQ(r.failure, (AddonWriteFailure{WriteFailureKind::Denied, EACCES, true})) << move;
    expect_untouched(b, "move " + std::to_string(move));
    // Nine tries have eight waits between them. The undo adds none because its renames work at
    // once.
    EXPECT_EQ(ops_.sleeps().size(), 8u) << move;
  }
}

// The last value wanted is whether AddOns was kept: in this table it is false just for the failed
// undo. Errors that carry no system error code give 0, and those without a cause of their own
// become Unknown.
TEST(WriteFailureOf, MapsEveryFolderError) {
  using W = WriteFailureKind;
  struct Case {
    FolderError error;
    AddonWriteFailure want;
  };
  const std::vector<Case> cases = {
      {FolderError::write_failed({W::DiskFull, ENOSPC}), {W::DiskFull, ENOSPC, true}},
      {FolderError::undo_failed({W::InUse, EBUSY}), {W::InUse, EBUSY, false}},
      {FolderError::of(FolderError::Kind::AddonsMissing), {W::Missing, 0, true}},
      {FolderError::of(FolderError::Kind::Link), {W::Link, 0, true}},
      {FolderError::of(FolderError::Kind::NotAFolder), {W::Unknown, 0, true}},
      {FolderError::io_text("x"), {W::Unknown, 0, true}},
  };
  // The error's name is printed with a failed check, since the table has no labels.
  for (const Case& c : cases) EXPECT_EQ(write_failure_of(c.error), c.want) << folder_error_name(c.error.kind);
}

}  // namespace
}  // namespace brenmar::testing
