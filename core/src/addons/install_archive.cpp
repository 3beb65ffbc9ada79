#include "addons/install_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <functional>

#include "addons/addon_folder_names.h"
#include "addons/folder_moves.h"
#include "addons/folder_walks.h"
#include "addons/install_intent.h"
#include "archive/extract_zip.h"
#include "curseforge/fingerprint.h"
#include "files/files.h"
#include "hash/capped_hash_writer.h"
#include "hash/sha256.h"
#include "pack/text_rules.h"
#include "sort/compare.h"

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

// The digest of a walked file that is known without reading it, or none.
using KnownDigest = std::function<std::optional<std::string>(const std::string& relative, std::uint64_t size)>;

// The record's files of the open `root`'s `folders`, walked through it, in the order of
// a walk of the same folders by path (walk_folder_files), which the record keeps. A file
// whose digest `known` does not give is read and hashed in its open folder. None when a
// walk or a read fails.
std::optional<std::vector<InstalledFile>> held_files(const OpenFolder& root, std::span<const std::string> folders,
                                                     const KnownDigest& known) {
  std::vector<InstalledFile> files;
  for (const std::string& folder : folders) {
    auto opened = root.child(folder);
    if (!opened) return std::nullopt;
    const bool walked = walk_held_files(
        *opened, folder, [&](const OpenFolder& in, const LookedEntry& file, const std::string& relative) {
          auto digest = known ? known(relative, file.size) : std::nullopt;
          if (!digest) digest = sha256_file_in(in, file.name);
          if (!digest) return false;
          files.push_back({relative, file.size, std::move(*digest), file.modified_ms});
          return true;
        });
    if (!walked) return std::nullopt;
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const InstalledFile& a, const InstalledFile& b) { return compare_text(a.path, b.path) < 0; });
  return files;
}

// The record's files of the open extraction folder's `folders`, with the digests the
// extraction took as it wrote them; a file it did not write, or not at this size, is
// hashed here.
std::optional<std::vector<InstalledFile>> staged_files(const OpenFolder& extraction,
                                                       std::span<const std::string> folders,
                                                       std::vector<ExtractedFile> written) {
  std::sort(written.begin(), written.end(),
            [](const ExtractedFile& a, const ExtractedFile& b) { return a.path < b.path; });
  return held_files(
      extraction, folders, [&](const std::string& relative, std::uint64_t size) -> std::optional<std::string> {
        const auto found =
            std::lower_bound(written.begin(), written.end(), relative,
                             [](const ExtractedFile& a, const std::string& path) { return a.path < path; });
        if (found == written.end() || found->path != relative || found->size != size) return std::nullopt;
        return bytes_to_hex(found->sha256);
      });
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
                   const OpenFolder& extraction_folder) {
  if (modules.empty() || archive_folders.empty()) return false;
  for (const CurseForgeModule& module : modules) {
    auto folder = std::find_if(archive_folders.begin(), archive_folders.end(),
                               [&](const std::string& f) { return same_folder_name(f, module.name); });
    if (folder == archive_folders.end()) return false;
    auto opened = extraction_folder.child(*folder);
    if (!opened) return false;
    auto fingerprint = addon_folder_fingerprint(*opened, *folder);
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

std::optional<std::vector<InstalledFile>> hash_held_files(const OpenFolder& root, std::span<const std::string> names) {
  return held_files(root, names, {});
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

void extract_release(const ArchiveInstallContext& context, const std::expected<OpenFolder, FolderError>& staging,
                     std::uint64_t project, const InstallableFile& release, StagedRelease& staged) {
  if (staged.failure) return;
  FileOps& ops = context.ops;
  auto failed = [&](AddonWriteResult result) { staged.failure = std::move(result); };
  const std::filesystem::path& archive_path = staged.archive.path;
  // The archive stays when there is no staging folder; the next attempt replaces it.
  if (!staging) return failed(AddonWriteResult::could_not_write(write_failure_of(staging.error())));
  // Removed, made and opened in the open staging folder: a folder swapped in for it
  // after its check is never written through.
  const std::string name = std::to_string(project);
  staged.extraction = staging->path() / name;
  std::expected<OpenFolder, int> extraction = std::unexpected(EIO);
  if (staging->look(name)) (void)ops.remove_tree_in(*staging, name);
  if (auto made = ops.make_folder_in(*staging, name); !made) {
    extraction = std::unexpected(made.error());
  } else {
    extraction = staging->child(name);
  }
  std::expected<std::vector<std::string>, ExtractError> extracted;
  std::vector<ExtractedFile> written;
  if (!extraction) {
    // A link where the folder was just made: no write failure of the disk's.
    extracted = std::unexpected(extraction.error() == ENOTDIR ? ExtractError::write({WriteFailureKind::Link, 0})
                                                              : extract_write_error(extraction.error()));
  } else {
    extracted =
        extract_zip(archive_path, *extraction, context.rules, ops, kArchiveEntryLimit, kArchiveByteLimit, &written);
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
      !modules_match(release.modules, staged.folders, *extraction)) {
    return failed(AddonWriteResult::of(R::NotVerified));
  }
  // What the record will hold, as staged: after a stop during the move, the folders
  // that hold exactly these files are this install's own.
  auto files = staged_files(*extraction, staged.folders, std::move(written));
  if (!files) return failed(AddonWriteResult::of(R::NotVerified));
  staged.files = std::move(*files);
  // On disk here, ahead of the write, rather than on the way to the rename.
  for (const std::string& folder : staged.folders) {
    auto opened = extraction->child(folder);
    auto flushed = opened ? flush_staged_tree(*opened, ops) : std::expected<void, int>(std::unexpected(opened.error()));
    if (!flushed) {
      const WriteFailure failure = classify_write_error(flushed.error());
      return failed(AddonWriteResult::could_not_write({failure.kind, failure.code, true}));
    }
  }
  staged.flushed = true;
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

struct InstallGroup::Member {
  std::uint64_t project = 0;
  InstallableFile release;
  StagedRelease staged;
  std::vector<std::string> replace;     // the AddOns folders it moves aside
  std::optional<InstalledAddon> entry;  // the short cut: AddOns already holds the release
};

InstallGroup::InstallGroup(const ArchiveInstallContext& context, HeldRecord& record)
    : context_(context), record_(record) {}

InstallGroup::~InstallGroup() = default;

InstallGroup::Joining InstallGroup::join(std::uint64_t project, const InstallableFile& release, StagedRelease& staged,
                                         bool force) {
  const FileNameRules& rules = context_.rules;
  const auto done = [](AddonWriteResult result) { return Joining{Join::Done, std::move(result)}; };
  if (staged.failure) return done(std::move(*staged.failure));
  auto addons = context_.game.addons_path(rules, context_.ops);
  if (!addons) return done(AddonWriteResult::could_not_write(write_failure_of(addons.error())));
  // A record that cannot be read would make this add-on's own folders look foreign.
  const auto read = record_.read();
  if (!read) return done(AddonWriteResult::could_not_write(write_failure_of(read.error())));
  const InstalledRecord& record = **read;
  const auto recorded_at =
      std::find_if(record.begin(), record.end(), [&](const InstalledAddon& e) { return e.project == project; });
  const InstalledAddon* recorded = recorded_at == record.end() ? nullptr : &*recorded_at;
  const std::vector<std::string>& folders = staged.folders;
  const std::vector<std::string> recorded_folders = recorded ? recorded->folders : std::vector<std::string>();

  const bool shared =
      std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.project == project; }) ||
      std::any_of(folders.begin(), folders.end(),
                  [&](const std::string& f) { return contains_folder_name(names_, f); }) ||
      std::any_of(recorded_folders.begin(), recorded_folders.end(),
                  [&](const std::string& f) { return contains_folder_name(names_, f); });
  if (shared) return Joining{Join::Later, {}};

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
  Member member{project, release, {}, recorded_folders, std::nullopt};
  if (!stray_recorded && all_there && trees_identical(*addons, staged.extraction, folders)) {
    // Nothing moves: the files in AddOns are hashed for the record.
    auto files = hash_folder_files(*addons, folders);
    if (!files) return done(AddonWriteResult::of(R::NotVerified));
    member.entry = InstalledAddon{project, release.file,      staged.archive.sha256, staged.archive.size,
                                  folders, std::move(*files), release.version};
  } else if (!force) {
    if (!foreign.empty()) return done(AddonWriteResult::of(R::ForeignFolders));
    if (recorded && addon_changed_locally(*addons, record, static_cast<std::size_t>(recorded_at - record.begin()))) {
      return done(AddonWriteResult::of(R::ChangedLocally));
    }
  } else {
    member.replace.insert(member.replace.end(), foreign.begin(), foreign.end());
  }
  names_.insert(names_.end(), folders.begin(), folders.end());
  names_.insert(names_.end(), member.replace.begin(), member.replace.end());
  member.staged = std::move(staged);
  members_.push_back(std::move(member));
  return Joining{Join::Joined, {}};
}

std::vector<AddonWriteResult> InstallGroup::commit() {
  FileOps& ops = context_.ops;
  const FileNameRules& rules = context_.rules;
  std::vector<Member> members = std::move(members_);
  members_.clear();
  names_.clear();
  const std::size_t n = members.size();
  std::vector<AddonWriteResult> results(n, AddonWriteResult::of(R::NothingDone));
  std::vector<bool> stuck(n, false);  // AddOns may be half changed: its intent stays

  // Each install's moves checked and its staged folders flushed; one that fails here
  // moves nothing.
  GroupMoves moves(context_.game, rules, ops, context_.now_ms);
  std::vector<std::size_t> movers;
  std::vector<std::size_t> move_of(n, 0);
  // Each install's extraction folder opened from the game folder down, and its folders
  // in it: what arrives in AddOns must be the folder opened here.
  std::deque<OpenFolder> opened;
  for (std::size_t i = 0; i < n; ++i) {
    if (members[i].entry) continue;
    auto extraction = context_.game.open_below(members[i].staged.extraction);
    if (!extraction) {
      results[i] = AddonWriteResult::could_not_write(write_failure_of(extraction.error()));
      continue;
    }
    const OpenFolder& parent = opened.emplace_back(std::move(*extraction));
    std::vector<StagedFolder> to_move;
    to_move.reserve(members[i].staged.folders.size());
    std::optional<FolderError> unopened;
    for (const std::string& folder : members[i].staged.folders) {
      auto checked = parent.child(folder);
      if (!checked) {
        unopened = checked.error() == ENOTDIR ? FolderError::of(K::Link) : folder_write_error(checked.error());
        break;
      }
      const OpenFolder& held = opened.emplace_back(std::move(*checked));
      to_move.push_back({folder, members[i].staged.extraction / folder, members[i].staged.flushed, &parent, &held});
    }
    if (unopened) {
      results[i] = AddonWriteResult::could_not_write(write_failure_of(*unopened));
      continue;
    }
    auto added = moves.add(to_move, members[i].replace);
    if (!added) {
      results[i] = AddonWriteResult::could_not_write(write_failure_of(added.error()));
      continue;
    }
    move_of[i] = *added;
    movers.push_back(i);
  }
  const auto fail_all = [&](const std::vector<std::size_t>& which, const FolderError& error) {
    for (std::size_t i : which) {
      results[i] = AddonWriteResult::could_not_write(write_failure_of(error));
    }
  };

  // One intent for every install that moves, written before the first move.
  std::optional<std::string> intent_name;
  std::vector<InstallIntent> intents(n);
  if (!movers.empty()) {
    auto backup = moves.make_backup();
    if (!backup) {
      fail_all(movers, backup.error());
      movers.clear();
    }
    std::vector<InstallIntent> written;
    for (std::size_t i : movers) {
      const Member& m = members[i];
      InstallIntent& intent = intents[i];
      intent.entry = InstalledAddon{m.project,        m.release.file, m.staged.archive.sha256, m.staged.archive.size,
                                    m.staged.folders, m.staged.files, m.release.version};
      intent.aside = moves.aside(move_of[i]);
      if (!intent.aside.empty()) intent.backup = backup->filename().string();
      written.push_back(intent);
    }
    if (!movers.empty()) {
      auto name = write_group_intent(context_.game, written, rules, ops);
      if (!name) {
        moves.drop_backup();
        fail_all(movers, name.error());
        movers.clear();
      } else {
        intent_name = std::move(*name);
      }
    }
  }

  // Each install's folders, one install after the other; a failure undoes that
  // install's own moves.
  std::vector<std::size_t> moved;
  for (std::size_t i : movers) {
    if (auto done = moves.move(move_of[i]); !done) {
      results[i] = AddonWriteResult::could_not_write(write_failure_of(done.error()));
      // An undo that failed leaves AddOns half changed: the intent stays to set it right.
      stuck[i] = done.error().kind == K::UndoFailed;
      continue;
    }
    moved.push_back(i);
  }
  if (!moved.empty()) {
    if (auto finished = moves.finish(); !finished) {
      for (std::size_t i : moved) stuck[i] = true;
      fail_all(moved, finished.error());
      moved.clear();
    }
  }

  // The entries of the installs in place, then one write of the record.
  auto addons = context_.game.addons_path(rules, ops);
  std::vector<std::size_t> recording;
  for (std::size_t i = 0; i < n; ++i) {
    Member& m = members[i];
    if (m.entry) {
      recording.push_back(i);
      continue;
    }
    if (std::find(moved.begin(), moved.end(), i) == moved.end()) continue;
    // After a real move the new folders are in place whatever happens here.
    std::optional<std::vector<InstalledFile>> files;
    if (addons) files = moved_files(*addons, m.staged.folders, m.staged.files);
    if (!files) {
      results[i] = AddonWriteResult::could_not_write({WriteFailureKind::Unknown, 0, false});
      stuck[i] = true;
      continue;
    }
    // The intent keeps the files as staged, for the next run to check them by.
    m.entry = intents[i].entry;
    m.entry->files = std::move(*files);
    recording.push_back(i);
  }
  if (!recording.empty()) {
    auto written = record_.change([&](InstalledRecord& record) {
      for (std::size_t i : recording) {
        const std::uint64_t project = members[i].project;
        std::erase_if(record, [&](const InstalledAddon& other) { return other.project == project; });
        record.push_back(*members[i].entry);
      }
    });
    for (std::size_t i : recording) {
      const bool was_moved = std::find(moved.begin(), moved.end(), i) != moved.end();
      if (written) {
        results[i] = AddonWriteResult::of(was_moved ? R::Installed : R::Unchanged);
        continue;
      }
      // Unrecorded, the new folders would pass for the user's own: the intent stays
      // until they are recorded.
      AddonWriteFailure failure = write_failure_of(written.error());
      failure.kept = !was_moved;
      results[i] = AddonWriteResult::could_not_write(failure);
      stuck[i] = was_moved;
    }
  }

  // The intent goes once every install of it is set right; else it keeps only the
  // installs still to be set right.
  if (intent_name) {
    std::vector<InstallIntent> left;
    for (std::size_t i : movers) {
      if (stuck[i]) left.push_back(intents[i]);
    }
    if (left.empty()) {
      remove_intent_file(context_.game, *intent_name, ops);
    } else if (left.size() < movers.size()) {
      (void)write_group_intent(context_.game, *intent_name, left, rules, ops);
    }
  }
  return results;
}

}  // namespace brenmar
