#include "addons/install_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "addons/addon_folder_names.h"
#include "addons/folder_moves.h"
#include "addons/folder_walks.h"
#include "addons/install_intent.h"
#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"
#include "archive/extract_zip.h"
#include "curseforge/fingerprint.h"
#include "files/files.h"
#include "hash/capped_hash_writer.h"
#include "hash/sha256.h"
#include "pack/text_rules.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;
using R = AddonWriteResult::Kind;

// The sink over the archive file: every chunk goes through the seam. Keeps the errno
// of the first refused write, so that a full disk is not told as a failed download.
class FileOpsSink final : public ByteSink {
 public:
  FileOpsSink(FileOps& ops, int fd) : ops_(ops), fd_(fd) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    if (auto written = ops_.write(fd_, chunk); !written) {
      if (refused_ == 0) refused_ = written.error();
      return std::unexpected(IoError::from_errno(written.error()));
    }
    return {};
  }
  int refused() const { return refused_; }

 private:
  FileOps& ops_;
  int fd_;
  int refused_ = 0;
};

// Reads two files a chunk at a time and compares their bytes; a read failure is no.
bool same_file_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  UniqueFd fa(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  UniqueFd fb(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fa.valid() || !fb.valid()) return false;
  auto read_full = [](int fd, std::span<std::uint8_t> buffer) -> std::optional<std::size_t> {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
  std::array<std::uint8_t, 65536> xa{};
  std::array<std::uint8_t, 65536> xb{};
  while (true) {
    auto na = read_full(fa.get(), xa);
    auto nb = read_full(fb.get(), xb);
    if (!na || !nb || *na != *nb) return false;
    if (!std::equal(xa.begin(), xa.begin() + static_cast<std::ptrdiff_t>(*na), xb.begin())) return false;
    if (*na < xa.size()) return true;
  }
}

// The staged files now in AddOns, with the times the listing gives; none when the
// listing fails or does not give the staged paths and sizes.
std::optional<std::vector<InstalledFile>> moved_files(const std::filesystem::path& addons,
                                                      std::span<const std::string> folders,
                                                      const std::vector<InstalledFile>& staged) {
  auto walked = walk_folder_files(addons, folders);
  if (!walked || walked->size() != staged.size()) return std::nullopt;
  std::vector<InstalledFile> files;
  files.reserve(staged.size());
  for (std::size_t i = 0; i < staged.size(); ++i) {
    const FolderWalkEntry& file = (*walked)[i];
    if (file.relative_path != staged[i].path || file.size != staged[i].size) return std::nullopt;
    files.push_back({staged[i].path, staged[i].size, staged[i].sha256, file.modified});
  }
  return files;
}

// The same release again over files the user changed: stopped before downloading.
bool same_release_changed(const std::filesystem::path& addons, const InstalledAddon* recorded,
                          const InstallableFile& release, bool force) {
  return recorded != nullptr && !force && recorded->file == release.file &&
         check_local_changes(addons, recorded->folders, recorded->files, false) == LocalChanges::Changed;
}

}  // namespace

AddonWriteFailure write_failure_of(const FolderError& error) {
  switch (error.kind) {
    case K::WriteFailed:
      return {error.failure.kind, error.failure.code, true};
    case K::UndoFailed:
      return {error.failure.kind, error.failure.code, false};
    case K::AddonsMissing:
      return {WriteFailureKind::Missing, 0, true};
    case K::Link:
      return {WriteFailureKind::Link, 0, true};
    default:
      return {WriteFailureKind::Unknown, 0, true};
  }
}

std::string_view addon_write_result_name(AddonWriteResult::Kind kind) {
  switch (kind) {
    case R::Installed:
      return "Installed";
    case R::Unchanged:
      return "Unchanged";
    case R::NothingDone:
      return "NothingDone";
    case R::Removed:
      return "Removed";
    case R::ManualOnly:
      return "ManualOnly";
    case R::DownloadFailed:
      return "DownloadFailed";
    case R::NotVerified:
      return "NotVerified";
    case R::CouldNotWrite:
      return "CouldNotWrite";
    case R::ForeignFolders:
      return "ForeignFolders";
    case R::ChangedLocally:
      return "ChangedLocally";
  }
  return "NothingDone";
}

FileDownload download_verified_file(const FileDownloadRequest& request, const FileFetch& fetch, FileOps& ops) {
  using D = FileDownload::Kind;
  const std::filesystem::path& path = request.path;
  const std::optional<ExpectedFile>& expected = request.expected;
  // Without a real download folder (no app-data folder) nothing is deleted or made
  // relative to wherever the program happens to run.
  if (!path.is_absolute() || !path.has_parent_path()) return {D::DownloadFailed, {}, {}, {}};
  (void)ops.remove_file(path);
  if (expected && expected->size > kMaxArchiveBytes) return {D::NotVerified, {}, {}, {}};
  if (!make_folders(path.parent_path())) return {D::DownloadFailed, {}, {}, {}};
  auto fd = ops.create_file(path, CreateMode::Replace);
  if (!fd) return {D::WriteFailed, {}, {}, classify_write_error(fd.error())};

  const std::uint64_t cap = request.size && *request.size < kMaxArchiveBytes ? *request.size : kMaxArchiveBytes;
  FileOpsSink file(ops, fd->get());
  CappedHashWriter writer(file, cap);
  const DownloadOutcome outcome = fetch(request.id, writer);
  const auto closed = ops.close_file(std::move(*fd));
  auto discard = [&](D kind) {
    (void)ops.remove_file(path);
    return FileDownload{kind, {}, {}, {}};
  };
  auto not_written = [&](int errno_value) {
    FileDownload failed = discard(D::WriteFailed);
    failed.write = classify_write_error(errno_value);
    return failed;
  };

  switch (outcome.kind) {
    case DownloadOutcome::Kind::ManualOnly: {
      FileDownload manual = discard(D::ManualOnly);
      manual.manual = outcome.manual;
      return manual;
    }
    case DownloadOutcome::Kind::Failed:
      if (writer.over_cap()) return discard(D::NotVerified);
      if (file.refused() != 0) return not_written(file.refused());
      return discard(D::DownloadFailed);
    case DownloadOutcome::Kind::Downloaded:
      break;
  }
  // A fetch that reports success after the sink refused a chunk still overran the cap.
  if (writer.over_cap()) return discard(D::NotVerified);
  // Bytes that may not have reached the disk are no download.
  if (!closed) return not_written(closed.error());
  const Sha256Digest digest = writer.digest();
  if (expected) {
    if (writer.count() != expected->size || digest != expected->sha256) return discard(D::NotVerified);
  } else if (request.size && writer.count() != *request.size) {
    return discard(D::NotVerified);
  }
  return {D::Downloaded, DownloadedFile{path, bytes_to_hex(digest), writer.count()}, {}, {}};
}

bool modules_match(std::span<const CurseForgeModule> modules, std::span<const std::string> archive_folders,
                   const std::filesystem::path& extraction_folder) {
  if (modules.empty() || archive_folders.empty()) return false;
  for (const CurseForgeModule& module : modules) {
    auto folder = std::find_if(archive_folders.begin(), archive_folders.end(),
                               [&](const std::string& f) { return same_folder_name(f, module.name); });
    if (folder == archive_folders.end()) return false;
    auto fingerprint = addon_folder_fingerprint(extraction_folder / *folder, *folder);
    if (!fingerprint || *fingerprint != module.fingerprint) return false;
  }
  return true;
}

bool trees_identical(const std::filesystem::path& root_a, const std::filesystem::path& root_b,
                     std::span<const std::string> names) {
  auto a = walk_folder_files(root_a, names);
  auto b = walk_folder_files(root_b, names);
  if (!a || !b || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if ((*a)[i].relative_path != (*b)[i].relative_path || (*a)[i].size != (*b)[i].size) return false;
  }
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!same_file_bytes((*a)[i].full_path, (*b)[i].full_path)) return false;
  }
  return true;
}

std::optional<InstalledFile> hash_installed_file(const std::string& relative_path,
                                                 const std::filesystem::path& full_path, std::uint64_t size,
                                                 std::int64_t modified) {
  auto digest = sha256_file_hex(full_path);
  if (!digest) return std::nullopt;
  return InstalledFile{relative_path, size, std::move(*digest), modified};
}

std::optional<std::vector<InstalledFile>> hash_folder_files(const std::filesystem::path& root,
                                                            std::span<const std::string> names) {
  auto walked = walk_folder_files(root, names);
  if (!walked) return std::nullopt;
  std::vector<InstalledFile> files;
  files.reserve(walked->size());
  for (const FolderWalkEntry& file : *walked) {
    auto hashed = hash_installed_file(file.relative_path, file.full_path, file.size, file.modified);
    if (!hashed) return std::nullopt;
    files.push_back(std::move(*hashed));
  }
  return files;
}

AddonWriteResult record_installed_addon(const std::filesystem::path& game_folder,
                                        const std::filesystem::path& addons_folder, const InstalledRelease& installed,
                                        RecordOptions options, const FileNameRules& rules, FileOps& ops) {
  const std::uint64_t project = installed.project;
  const InstallableFile& release = installed.release;
  const DownloadedFile& archive = installed.archive;
  const std::span<const std::string> archive_folders = installed.archive_folders;
  const bool kept = options.kept;
  // After a real move the new folders are in place whatever happens here.
  const AddonWriteResult unlisted = kept ? AddonWriteResult::of(R::NotVerified)
                                         : AddonWriteResult::could_not_write({WriteFailureKind::Unknown, 0, false});
  std::optional<std::vector<InstalledFile>> files;
  if (installed.staged_files != nullptr) {
    files = moved_files(addons_folder, archive_folders, *installed.staged_files);
  } else {
    files = hash_folder_files(addons_folder, archive_folders);
  }
  if (!files) return unlisted;
  InstalledAddon entry{project,
                       release.file,
                       archive.sha256,
                       archive.size,
                       std::vector<std::string>(archive_folders.begin(), archive_folders.end()),
                       std::move(*files),
                       release.version};
  auto written = change_installed_record(game_folder, rules, ops, [&](InstalledRecord& record) {
    std::erase_if(record, [&](const InstalledAddon& other) { return other.project == project; });
    record.push_back(std::move(entry));
  });
  if (!written) {
    AddonWriteFailure failure = write_failure_of(written.error());
    failure.kept = kept;
    return AddonWriteResult::could_not_write(failure);
  }
  return AddonWriteResult::of(options.success_kind);
}

std::filesystem::path release_archive_path(const std::filesystem::path& download_folder, std::uint64_t project,
                                           std::uint64_t file) {
  return download_folder / (std::to_string(project) + "-" + std::to_string(file) + ".zip");
}

StagedRelease download_release(const ArchiveInstallContext& context, std::uint64_t project,
                               const InstallableFile& release, const ArchiveFetch& fetch) {
  StagedRelease staged;
  auto failed = [&](AddonWriteResult result) {
    staged.failure = std::move(result);
    return std::move(staged);
  };
  const std::filesystem::path archive_path = release_archive_path(context.download_folder, project, release.file);
  const FileFetch fetch_file = [&](std::string_view, ByteSink& sink) { return fetch(project, release.file, sink); };
  FileDownload download =
      download_verified_file({archive_path, std::nullopt, release.size, {}}, fetch_file, context.ops);
  switch (download.kind) {
    case FileDownload::Kind::ManualOnly:
      return failed(AddonWriteResult::manual_only(std::move(download.manual)));
    case FileDownload::Kind::DownloadFailed:
      return failed(AddonWriteResult::of(R::DownloadFailed));
    case FileDownload::Kind::NotVerified:
      return failed(AddonWriteResult::of(R::NotVerified));
    case FileDownload::Kind::WriteFailed:
      return failed(AddonWriteResult::could_not_write({download.write.kind, download.write.code, true}));
    case FileDownload::Kind::Downloaded:
      break;
  }
  staged.archive = std::move(download.file);
  return staged;
}

void extract_release(const ArchiveInstallContext& context,
                     const std::expected<std::filesystem::path, FolderError>& staging, std::uint64_t project,
                     const InstallableFile& release, StagedRelease& staged) {
  if (staged.failure) return;
  FileOps& ops = context.ops;
  auto failed = [&](AddonWriteResult result) { staged.failure = std::move(result); };
  const std::filesystem::path& archive_path = staged.archive.path;
  // The archive stays when there is no staging folder; the next attempt replaces it.
  if (!staging) return failed(AddonWriteResult::could_not_write(write_failure_of(staging.error())));
  staged.extraction = *staging / std::to_string(project);
  std::expected<std::vector<std::string>, ExtractError> extracted;
  if (look_no_follow(staged.extraction)) (void)ops.remove_tree(staged.extraction);
  if (auto made = ops.make_folder(staged.extraction); !made) {
    extracted = std::unexpected(extract_write_error(made.error()));
  } else {
    extracted = extract_zip(archive_path, staged.extraction, context.rules, ops, kArchiveEntryLimit, kArchiveByteLimit);
  }
  (void)ops.remove_file(archive_path);
  if (!extracted) {
    if (extracted.error().kind == ExtractError::Kind::Write) {
      return failed(
          AddonWriteResult::could_not_write({extracted.error().failure.kind, extracted.error().failure.code, true}));
    }
    return failed(AddonWriteResult::of(R::NotVerified));
  }
  staged.folders = std::move(*extracted);

  // A folder the record could not hold back would lose the whole record on its next
  // read, so such an archive is refused here.
  if (!std::all_of(staged.folders.begin(), staged.folders.end(),
                   [](const std::string& f) { return is_valid_folder_key(f); }) ||
      !modules_match(release.modules, staged.folders, staged.extraction)) {
    return failed(AddonWriteResult::of(R::NotVerified));
  }
  // What the record will hold, as staged: after a stop during the move, the folders
  // that hold exactly these files are this install's own.
  auto files = hash_folder_files(staged.extraction, staged.folders);
  if (!files) return failed(AddonWriteResult::of(R::NotVerified));
  staged.files = std::move(*files);
  // On disk here, ahead of the write, rather than on the way to the rename.
  for (const std::string& folder : staged.folders) {
    if (auto flushed = flush_staged_tree(staged.extraction / folder, ops); !flushed) {
      const WriteFailure failure = classify_write_error(flushed.error());
      return failed(AddonWriteResult::could_not_write({failure.kind, failure.code, true}));
    }
  }
  staged.flushed = true;
}

StagedRelease stage_release(const ArchiveInstallContext& context,
                            const std::expected<std::filesystem::path, FolderError>& staging, std::uint64_t project,
                            const InstallableFile& release, const ArchiveFetch& fetch) {
  StagedRelease staged = download_release(context, project, release, fetch);
  extract_release(context, staging, project, release, staged);
  return staged;
}

std::optional<AddonWriteResult> refused_before_download(const ArchiveInstallContext& context,
                                                        const std::filesystem::path& addons,
                                                        const InstalledRecord& record, std::uint64_t project,
                                                        const InstallableFile& release, bool force) {
  if (AddonWriteResult earlier =
          resolve_install_intent(context.game, project, context.rules, context.ops, context.now_ms);
      earlier.kind == R::CouldNotWrite) {
    return earlier;
  }
  const auto recorded =
      std::find_if(record.begin(), record.end(), [&](const InstalledAddon& e) { return e.project == project; });
  if (same_release_changed(addons, recorded == record.end() ? nullptr : &*recorded, release, force)) {
    return AddonWriteResult::of(R::ChangedLocally);
  }
  return std::nullopt;
}

AddonWriteResult install_staged_release(const ArchiveInstallContext& context, std::uint64_t project,
                                        const std::optional<InstallableFile>& release, const ReleaseStaging& stage,
                                        bool force) {
  if (!release) return AddonWriteResult::of(R::NothingDone);
  FileOps& ops = context.ops;
  const FileNameRules& rules = context.rules;

  auto addons = context.game.addons_path(rules, ops);
  if (!addons) return AddonWriteResult::could_not_write(write_failure_of(addons.error()));
  // An earlier install of this add-on that stopped while its folders moved is finished
  // or taken back first: until then AddOns cannot be told apart from the user's own.
  if (AddonWriteResult earlier = resolve_install_intent(context.game, project, rules, ops, context.now_ms);
      earlier.kind == R::CouldNotWrite) {
    return earlier;
  }

  // A record that cannot be read would make this add-on's own folders look foreign.
  const auto read = read_installed_record_to_change(context.game.path(), rules, ops);
  if (!read) return AddonWriteResult::could_not_write(write_failure_of(read.error()));
  const InstalledRecord& record = *read;
  const auto recorded_at =
      std::find_if(record.begin(), record.end(), [&](const InstalledAddon& e) { return e.project == project; });
  const InstalledAddon* recorded = recorded_at == record.end() ? nullptr : &*recorded_at;

  if (same_release_changed(*addons, recorded, *release, force)) return AddonWriteResult::of(R::ChangedLocally);

  StagedRelease staged = stage();
  // Removed on every path from here; before the record is written where there is one.
  StagingCleanup staging_cleanup(ops, staged.extraction, context.game.path(), project);
  if (staged.failure) return std::move(*staged.failure);
  const std::filesystem::path& extraction = staged.extraction;
  const std::vector<std::string>& folders = staged.folders;

  const std::vector<std::string> recorded_folders = recorded ? recorded->folders : std::vector<std::string>();
  std::vector<std::string> foreign;
  for (const std::string& folder : folders) {
    if (!contains_folder_name(recorded_folders, folder) && exists_in_addons(*addons, folder, rules)) {
      foreign.push_back(folder);
    }
  }

  const bool stray_recorded = std::any_of(recorded_folders.begin(), recorded_folders.end(), [&](const std::string& f) {
    return exists_in_addons(*addons, f, rules) && !contains_folder_name(folders, f);
  });
  const bool all_there = std::all_of(folders.begin(), folders.end(),
                                     [&](const std::string& f) { return exists_in_addons(*addons, f, rules); });
  if (!stray_recorded && all_there && trees_identical(*addons, extraction, folders)) {
    staging_cleanup.remove();
    return record_installed_addon(context.game.path(), *addons, {project, *release, staged.archive, folders},
                                  {.kept = true, .success_kind = R::Unchanged}, rules, ops);
  }

  std::vector<std::string> replace = recorded_folders;
  if (!force) {
    if (!foreign.empty()) return AddonWriteResult::of(R::ForeignFolders);
    if (recorded && addon_changed_locally(*addons, record, static_cast<std::size_t>(recorded_at - record.begin()))) {
      return AddonWriteResult::of(R::ChangedLocally);
    }
  } else {
    replace.insert(replace.end(), foreign.begin(), foreign.end());
  }

  InstallIntent intent{InstalledAddon{project, release->file, staged.archive.sha256, staged.archive.size, folders,
                                      staged.files, release->version},
                       {},
                       {}};
  const BeforeFolderMoves write_intent = [&](const std::filesystem::path& backup,
                                             std::span<const std::filesystem::path> aside) {
    intent.backup = backup.empty() ? std::string() : backup.filename().string();
    for (const std::filesystem::path& path : aside) intent.aside.push_back(path.filename().string());
    return write_install_intent(context.game.path(), intent, rules, ops);
  };

  std::vector<StagedFolder> to_move;
  to_move.reserve(folders.size());
  for (const std::string& folder : folders) to_move.push_back({folder, extraction / folder, staged.flushed});
  auto moved = install_staged_folder(context.game, to_move, replace, rules, ops, context.now_ms, write_intent);
  // A failed undo keeps the intent, and the staged copy it may be finished from.
  if (moved || moved.error().kind != K::UndoFailed) staging_cleanup.remove_moved();
  if (!moved) {
    // An undo that failed leaves AddOns half changed: the intent stays to set it right.
    if (moved.error().kind != K::UndoFailed) remove_install_intent(context.game.path(), project, ops);
    return AddonWriteResult::could_not_write(write_failure_of(moved.error()));
  }

  AddonWriteResult recorded_now =
      record_installed_addon(context.game.path(), *addons, {project, *release, staged.archive, folders, &staged.files},
                             {.kept = false, .success_kind = R::Installed}, rules, ops);
  // Unrecorded, the new folders would pass for the user's own: the intent stays until
  // they are recorded.
  if (recorded_now.kind == R::Installed) remove_install_intent(context.game.path(), project, ops);
  return recorded_now;
}

AddonWriteResult install_addon_archive(const ArchiveInstallContext& context, std::uint64_t project,
                                       const std::optional<InstallableFile>& release, const ArchiveFetch& fetch,
                                       bool force) {
  std::optional<StagingCleanup> staging_cleanup;
  const ReleaseStaging stage = [&] {
    auto staging = prepare_staging_folder(context.game.path(), context.rules, context.ops);
    if (staging) staging_cleanup.emplace(context.ops, context.game.path(), *staging);
    return stage_release(context, staging, project, *release, fetch);
  };
  return install_staged_release(context, project, release, stage, force);
}

}  // namespace brenmar
