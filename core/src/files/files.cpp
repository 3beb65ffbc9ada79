#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "hash/sha256.h"
#include "io/unique_fd.h"
#include "secrets/random.h"

namespace brenmar {

namespace {

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Folder;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

EntryType type_of_listed(unsigned char d_type) {
  if (d_type == DT_REG) return EntryType::File;
  if (d_type == DT_DIR) return EntryType::Folder;
  if (d_type == DT_LNK) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace

std::int64_t file_time_ms(std::int64_t seconds, long nanoseconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (seconds > kMax / 1000) return kMax;
  if (seconds < kMin / 1000 + 1) return kMin;
  return seconds * 1000 + nanoseconds / 1000000;
}

std::expected<FileInfo, int> look_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  const std::int64_t ms = file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return FileInfo{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size), ms};
}

bool is_real_folder(const std::filesystem::path& path) {
  auto info = look_no_follow(path);
  return info && info->type == EntryType::Folder;
}

bool is_regular_file(const std::filesystem::path& path) {
  auto info = look_no_follow(path);
  return info && info->type == EntryType::File;
}

namespace {

// The opened file behind a bounded read and its size: a regular file of at most `cap`
// bytes, reached without following a link. The failures are read_regular_file's.
// `at_fd` is the folder `path` is relative to (AT_FDCWD for a path).
std::expected<std::pair<UniqueFd, std::uint64_t>, int> open_bounded(int at_fd, const char* path, std::uint64_t cap) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  UniqueFd fd(::openat(at_fd, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(ENOENT);
    if (errno == ELOOP) return std::unexpected(EINVAL);
    return std::unexpected(errno == 0 ? EIO : errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > cap) return std::unexpected(EFBIG);
  return std::pair{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

ReadFailure read_failure_of(int error) {
  switch (error) {
    case ENOENT:
      return ReadFailure::Missing;
    case EINVAL:
      return ReadFailure::NotAFile;
    case EFBIG:
      return ReadFailure::TooLarge;
    default:
      return ReadFailure::Unreadable;
  }
}

// The whole content of the file opened by open_bounded.
std::expected<std::string, int> read_opened(std::expected<std::pair<UniqueFd, std::uint64_t>, int> opened,
                                            std::uint64_t cap) {
  if (!opened) return std::unexpected(opened.error());
  const UniqueFd& fd = opened->first;
  std::string out;
  // One byte more than the size, so the read that finds the end needs no growth.
  out.resize(static_cast<std::size_t>(opened->second) + 1);
  std::size_t done = 0;
  // Read until the end, at most cap + 1 bytes: a file that grew past the cap is refused.
  while (true) {
    if (done == out.size()) {
      if (out.size() > cap) return std::unexpected(EFBIG);
      out.resize(std::min<std::uint64_t>(cap + 1, std::max<std::uint64_t>(out.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > cap) return std::unexpected(EFBIG);
  out.resize(done);
  return out;
}

}  // namespace

std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::uint64_t cap) {
  return read_opened(open_bounded(AT_FDCWD, path.c_str(), cap), cap);
}

std::expected<std::string, int> read_regular_file_at(int folder_fd, const char* name, std::uint64_t cap) {
  return read_opened(open_bounded(folder_fd, name, cap), cap);
}

std::expected<std::string, ReadFailure> read_file_bounded(const std::filesystem::path& path, std::uint64_t cap) {
  auto read = read_regular_file(path, cap);
  if (read) return std::move(*read);
  return std::unexpected(read_failure_of(read.error()));
}

std::expected<void, ReadFailure> read_file_in_pieces(const std::filesystem::path& path, std::uint64_t cap,
                                                     const std::function<bool(std::string_view)>& on_piece) {
  auto opened = open_bounded(AT_FDCWD, path.c_str(), cap);
  if (!opened) return std::unexpected(read_failure_of(opened.error()));
  // Small enough to stay in the cache between the read and the reader.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, opened->second + 1)), '\0');
  std::uint64_t done = 0;
  while (true) {
    ssize_t n = ::read(opened->first.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure::Unreadable);
    }
    if (n == 0) return {};
    done += static_cast<std::uint64_t>(n);
    // A file that grew past the cap while it was read.
    if (done > cap) return std::unexpected(ReadFailure::TooLarge);
    if (!on_piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {};
    // Sized for the file as it was opened; one that goes on gets the whole buffer.
    if (static_cast<std::size_t>(n) == buffer.size() && buffer.size() < kPiece) buffer.resize(kPiece);
  }
}

std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t cap) {
  auto r = read_file_bounded(path, cap);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<UniqueFd, int> open_real_folder(int at_fd, const char* name) {
  UniqueFd fd(::openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
  return fd;
}

std::expected<std::vector<LookedEntry>, int> read_open_folder(int folder_fd, bool look) {
  // The kernel's own listing records, laid out as struct dirent64, read straight into
  // a buffer: no directory stream to set up for each folder.
  alignas(dirent64) std::array<char, 32 * 1024> buffer;  // filled by the listing, never read unfilled
  std::vector<LookedEntry> entries;
  entries.reserve(8);  // most add-on folders hold a handful
  while (true) {
    const ssize_t n = ::getdents64(folder_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return entries;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += record->d_reclen;
      const std::string_view name(record->d_name);
      // A zero inode marks a slot a directory stream would pass over as well.
      if (record->d_ino == 0 || name == "." || name == "..") continue;
      LookedEntry& entry = entries.emplace_back();
      entry.name = name;
      if (!look && record->d_type != DT_UNKNOWN) {
        entry.type = type_of_listed(record->d_type);
        continue;
      }
      struct stat st {};
      if (::fstatat(folder_fd, record->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.type = type_of(st.st_mode);
      entry.looked = true;
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.modified_ms = file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      entry.shared = !S_ISDIR(st.st_mode) && st.st_nlink > 1;
    }
  }
}

std::expected<std::vector<FolderEntry>, int> list_folder(const std::filesystem::path& folder) {
  auto fd = open_real_folder(AT_FDCWD, folder.c_str());
  if (!fd) return std::unexpected(fd.error());
  auto read = read_open_folder(fd->get(), false);
  if (!read) return std::unexpected(read.error());
  std::vector<FolderEntry> entries;
  entries.reserve(read->size());
  for (LookedEntry& e : *read) entries.push_back({std::move(e.name), e.type});
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(IoError::from_errno(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(IoError::from_errno(errno));
  return {};
}

std::expected<void, IoError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                          std::string_view temp_prefix) {
  return replace_file(target, as_bytes(bytes), temp_prefix, ReplaceOptions{});
}

std::expected<void, IoError> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                          std::string_view temp_prefix, const ReplaceOptions& options) {
  const auto step = [&](ReplaceStep s) {
    if (options.before_step) options.before_step(s);
  };
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::filesystem::path temp;
  int raw = -1;
  step(ReplaceStep::Create);
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    std::array<std::uint8_t, 8> suffix{};
    if (!system_random_bytes(suffix)) return std::unexpected(IoError::other("no random source"));
    temp = folder / (std::string(temp_prefix) + "." + bytes_to_hex(suffix));
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode.value_or(0644));
    if (raw < 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
  }
  if (raw < 0) return std::unexpected(IoError::from_errno(EEXIST));
  UniqueFd fd(raw);
  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  // The umask must not take bits away from an exact mode.
  if (options.mode && ::fchmod(fd.get(), *options.mode) != 0) return fail(IoError::from_errno(errno));
  step(ReplaceStep::Write);
  if (auto w = write_all(fd.get(), bytes); !w) return fail(w.error());
  step(ReplaceStep::Sync);
  if (::fsync(fd.get()) != 0) return fail(IoError::from_errno(errno));
  step(ReplaceStep::Close);
  if (::close(fd.release()) != 0) return fail(IoError::from_errno(errno));
  step(ReplaceStep::Rename);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(IoError::from_errno(errno));
  step(ReplaceStep::SyncFolder);
  // The new content is in place; a failed folder sync does not undo it.
  (void)sync_folder(folder);
  return {};
}

std::expected<void, IoError> make_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return std::unexpected(IoError::from_errno(ENOENT));
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(current.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    // Only a real folder may stand in the way. Links above the app's own folders (a
    // home folder under a link, say) are the user's and are accepted.
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(ENOTDIR));
  }
  if (!is_real_folder(folder)) return std::unexpected(IoError::from_errno(ENOTDIR));
  return {};
}

void remove_leftover_files(const std::filesystem::path& folder, std::string_view prefix) {
  auto entries = list_folder(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.type == EntryType::File && std::string_view(e.name).starts_with(prefix)) {
      ::unlink((folder / e.name).c_str());
    }
  }
}

}  // namespace brenmar
