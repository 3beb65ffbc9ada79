// The verified install of add-ons from their CurseForge release archives.
//
// An install runs in steps, each its own call: the refusals that need no download
// (refused_before_download), the download of the archive into the download folder
// through a CappedHashWriter capped at the release's size (download_release), its
// extraction under strict checks into a folder of its own in the game's staging
// folder with the fingerprint of every folder the release declares checked and its
// files hashed (extract_release), then the commit of one or more staged releases as
// a group (InstallGroup): it stops before it overwrites folders the record does not
// give to an add-on or an add-on the user changed (unless forced), moves the new
// folders into Interface/AddOns with the replaced ones kept in a backup, and rewrites
// the installed record. When the files on disk already are the release, only the
// record is written.
//
// Every outcome is a value. Until the folders move, a failure leaves Interface/AddOns
// and the record as they were (only the staging folder is touched); a failed move is
// undone. A record that exists and cannot be read stops the install before anything
// is downloaded (CouldNotWrite, kept). A failure after the move (listing, hashing or
// recording the new files) leaves the new folders in place and says so: CouldNotWrite
// with kept false. While the folders move, an intent beside the record
// (addons/install_intent.h) lets the next install finish or take back one that
// stopped half-way or could not be recorded.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addons/game_folder.h"
#include "addons/installed_record.h"
#include "curseforge/curseforge_answers.h"
#include "curseforge/curseforge_requests.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "hash/sha256.h"
#include "io/byte_sink.h"

namespace brenmar {

// The largest archive ever downloaded (100 MiB).
inline constexpr std::uint64_t kMaxArchiveBytes = 104'857'600;

// What an install works on, given by the caller.
struct ArchiveInstallContext {
  GameFolderHandle& game;                 // the folder holding Interface, held by the run
  std::filesystem::path download_folder;  // the app-data folder's "staging"
  const FileNameRules& rules;
  FileOps& ops;
  std::int64_t now_ms = 0;  // for the backup's name; 0 when the clock reads earlier
};

// Writes the archive of (project, file) into the sink and tells how it went.
using ArchiveFetch = std::function<DownloadOutcome(std::uint64_t project, std::uint64_t file, ByteSink& sink)>;

// How a write into the game folder failed, as the install view shows it. kept: AddOns
// was left as it was.
struct AddonWriteFailure {
  WriteFailureKind cause = WriteFailureKind::Unknown;
  int code = 0;  // the errno, 0 when there is none
  bool kept = true;
  friend bool operator==(const AddonWriteFailure&, const AddonWriteFailure&) = default;
};

// WriteFailed and UndoFailed give their kind and number, AddonsMissing missing, Link
// link, anything else unknown (0); kept is false only for UndoFailed.
AddonWriteFailure write_failure_of(const FolderError& error);

// The outcome of installing or removing one add-on.
struct AddonWriteResult {
  enum class Kind : std::uint8_t {
    Installed,       // the release's folders moved in, the record rewritten
    Unchanged,       // the folders already were the release; only the record rewritten
    NothingDone,     // no installable file (a removal: nothing to move); nothing changed
    Removed,         // folders moved into a backup (removals only)
    ManualOnly,      // the service refuses the download: `manual`
    DownloadFailed,  // the archive file could not be made, or the download failed below the cap
    NotVerified,     // too large, wrong size, not extractable, a folder missing or mismatched
    CouldNotWrite,   // a write into the game folder failed: `failure`
    ForeignFolders,  // a folder of the release is there and not recorded for this add-on
    ChangedLocally,  // the installed add-on was changed since it was installed
  };

  Kind kind = Kind::NothingDone;
  ManualOnly manual;          // ManualOnly
  AddonWriteFailure failure;  // CouldNotWrite

  static AddonWriteResult of(Kind kind) { return AddonWriteResult{kind, {}, {}}; }
  static AddonWriteResult manual_only(ManualOnly manual) {
    return AddonWriteResult{Kind::ManualOnly, std::move(manual), {}};
  }
  static AddonWriteResult could_not_write(AddonWriteFailure failure) {
    return AddonWriteResult{Kind::CouldNotWrite, {}, failure};
  }
  bool succeeded() const {
    return kind == Kind::Installed || kind == Kind::Unchanged || kind == Kind::NothingDone || kind == Kind::Removed;
  }
  friend bool operator==(const AddonWriteResult&, const AddonWriteResult&) = default;
};

// The kind's name as written in code ("Installed", ...), for tests and messages.
std::string_view addon_write_result_name(AddonWriteResult::Kind kind);

// A file the service delivered into the download folder, checked.
struct DownloadedFile {
  std::filesystem::path path;
  std::string sha256;  // 64 lower-case hex digits
  std::uint64_t size = 0;
};

// How download_verified_file ended. WriteFailed: the file could not be made, written
// or closed in the download folder (a full disk there is no network failure).
struct FileDownload {
  enum class Kind : std::uint8_t { Downloaded, ManualOnly, DownloadFailed, NotVerified, WriteFailed };
  Kind kind = Kind::DownloadFailed;
  DownloadedFile file;  // Downloaded
  ManualOnly manual;    // ManualOnly
  WriteFailure write;   // WriteFailed
};

// Writes the file with `id` into the sink and tells how it went.
using FileFetch = std::function<DownloadOutcome(std::string_view id, ByteSink& sink)>;

// A SHA-256 and size the downloaded bytes must have.
struct ExpectedFile {
  Sha256Digest sha256{};
  std::uint64_t size = 0;
};

// One file to download and what it must be.
struct FileDownloadRequest {
  std::filesystem::path path;            // where the file goes; absolute
  std::optional<ExpectedFile> expected;  // the digest and size it must have
  std::optional<std::uint64_t> size;     // the size it must have (without `expected`) and its cap
  std::string_view id;                   // handed to the fetch
};

// Downloads into `path` (any file there is deleted first; its parent folders are made)
// through a CappedHashWriter whose cap is `size` when it is set and below 100 MiB, else
// 100 MiB. Then: with `expected`, the count and digest must be the expected ones (a
// size over 100 MiB is refused before anything is fetched); without it, with `size`,
// the count must be `size`. A mismatch, or a fetch stopped at the cap, is NotVerified;
// a file that cannot be made, written or closed, WriteFailed with its errno; another
// failed fetch, DownloadFailed. The file is deleted unless the result is Downloaded. A
// path that is not absolute (no download folder known) is DownloadFailed with nothing
// touched.
FileDownload download_verified_file(const FileDownloadRequest& request, const FileFetch& fetch, FileOps& ops);

// Whether the release declares at least one module, the archive has at least one
// folder, and every module's folder is among the archive's folders with the module's
// fingerprint (folders no module names are not checked), each folder read through the
// open extraction folder.
bool modules_match(std::span<const CurseForgeModule> modules, std::span<const std::string> archive_folders,
                   const OpenFolder& extraction_folder);

// Whether root_a/names and root_b/names hold the same relative paths with the same
// sizes and bytes (modified times aside); a failed walk or read is no.
bool trees_identical(const std::filesystem::path& root_a, const std::filesystem::path& root_b,
                     std::span<const std::string> names);

// The record's file of a walked file: its size, digest and modified time.
std::optional<InstalledFile> hash_installed_file(const std::string& relative_path,
                                                 const std::filesystem::path& full_path, std::uint64_t size,
                                                 std::int64_t modified);

// The record's files of root/<names>: walked (walk_folder_files) and hashed; none when
// a walk or a read fails.
std::optional<std::vector<InstalledFile>> hash_folder_files(const std::filesystem::path& root,
                                                            std::span<const std::string> names);

// The same of the open `root`'s folders `names`, each walked and its files hashed through
// the folders opened from `root` down, never through a link.
std::optional<std::vector<InstalledFile>> hash_held_files(const OpenFolder& root, std::span<const std::string> names);

// The release of a project now in AddOns, to be recorded.
struct InstalledRelease {
  std::uint64_t project = 0;
  const InstallableFile& release;
  const DownloadedFile& archive;
  std::span<const std::string> archive_folders;  // the folders it put into AddOns
  // The files as they were hashed in staging before a rename moved them in (same file
  // system, same bytes): their digests serve, and the files are not read again.
  const std::vector<InstalledFile>* staged_files = nullptr;
};

// How the release came to be in AddOns.
struct RecordOptions {
  // True after the short cut (AddOns already held the release: nothing moved), false
  // after a real move.
  bool kept = false;
  AddonWriteResult::Kind success_kind = AddonWriteResult::Kind::Installed;
};

// Lists and hashes the installed folders of AddOns (`addons_folder`) and changes the
// record of `game_folder` (change_installed_record) to hold the release's entry in
// place of every earlier entry of its project (appended at the end). With staged
// files the folders are only listed, and the listing must give the staged paths and
// sizes; their digests are kept. `success_kind`
// on success. After a real move a listing or hashing failure is CouldNotWrite
// {unknown, 0, kept false}, since the new folders are in place; after the short cut it
// is NotVerified. A record that cannot be read or written is CouldNotWrite with `kept`
// as given.
AddonWriteResult record_installed_addon(const std::filesystem::path& game_folder,
                                        const std::filesystem::path& addons_folder, const InstalledRelease& installed,
                                        RecordOptions options, const FileNameRules& rules, FileOps& ops);

// Where the archive of a release is downloaded to: the one name of it.
std::filesystem::path release_archive_path(const std::filesystem::path& download_folder, std::uint64_t project,
                                           std::uint64_t file);

// A release downloaded into the download folder, checked, extracted into a folder of
// its own in the staging folder (<project>), its folders verified against the
// release's modules and their files hashed: the part of an install that touches
// nothing in AddOns, the record or the intents, so that it can run ahead of the
// writes, on another thread. Without `failure`, `extraction` holds the folders.
struct StagedRelease {
  std::optional<AddonWriteResult> failure;
  DownloadedFile archive;            // deleted once extracted
  std::filesystem::path extraction;  // empty until it is made
  std::vector<std::string> folders;  // the archive's folders, sorted
  std::vector<InstalledFile> files;  // as staged, in walk order
  bool flushed = false;              // its files and folders are on disk
};

// The staging of a release in two halves: the download into the download folder, then
// (when it gave no failure) the extraction into the open `staging` (what is at <project>
// there goes first; <project> is made and opened in it, and everything below is written,
// checked and hashed through that open folder), the checks and the hashing. A file that cannot be written in the
// download folder is CouldNotWrite {its kind, kept}. The archive is deleted once
// extracted; it stays when there is no staging folder (the next attempt replaces it).
// On a failure the extraction folder may be left for the caller to remove.
StagedRelease download_release(const ArchiveInstallContext& context, std::uint64_t project,
                               const InstallableFile& release, const ArchiveFetch& fetch);
void extract_release(const ArchiveInstallContext& context, const std::expected<OpenFolder, FolderError>& staging,
                     std::uint64_t project, const InstallableFile& release, StagedRelease& staged);

// The refusals of an install that need no download, over the record as read and
// AddOns (`addons`, made): a stopped install of `project` that cannot be set right,
// and the same release again over files the user changed (unless forced).
// None when the download may go ahead. Finishes or takes back a stopped install of
// `project` on the way.
std::optional<AddonWriteResult> refused_before_download(const ArchiveInstallContext& context,
                                                        const std::filesystem::path& addons,
                                                        const InstalledRecord& record, std::uint64_t project,
                                                        const InstallableFile& release, bool force);

// The part of several installs after their staging, committed together (a group
// commit): each release joins with the checks against AddOns and the record, then
// commit moves the folders of every install that joined under one intent
// (addons/install_intent.h: a group file), flushes AddOns once, writes the record once
// and removes the intent. Each install is all or nothing: one whose move fails is
// undone alone and fails alone, with the result it would have had on its own; the
// others go on. An install that shares a project or a folder name (under any
// spelling) with one that joined waits for the next group, so that each install's
// checks see AddOns as the installs before it leave it.
class InstallGroup {
 public:
  InstallGroup(const ArchiveInstallContext& context, HeldRecord& record);
  ~InstallGroup();
  InstallGroup(const InstallGroup&) = delete;
  InstallGroup& operator=(const InstallGroup&) = delete;

  // How a release came to the group. Done: its result (a failure of its staging or
  // of a check, or a refusal) is final, and nothing of it will move; Joined: it is
  // committed with the group; Later: it shares a project or a folder with the group,
  // and `staged` is left as it was.
  enum class Join : std::uint8_t { Done, Joined, Later };
  struct Joining {
    Join join = Join::Done;
    AddonWriteResult result;  // Done
  };
  // `force` skips the refusals for foreign folders and local changes.
  Joining join(std::uint64_t project, const InstallableFile& release, StagedRelease& staged, bool force);

  bool empty() const { return members_.empty(); }

  // Commits the installs that joined: their results in the order they joined. The
  // group is empty again afterwards.
  std::vector<AddonWriteResult> commit();

 private:
  struct Member;
  const ArchiveInstallContext& context_;
  HeldRecord& record_;
  std::vector<Member> members_;
  std::vector<std::string> names_;  // every folder name a member moves in or aside
};

}  // namespace brenmar
