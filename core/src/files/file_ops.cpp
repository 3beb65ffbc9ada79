/*
 * Does file work with Linux system calls and hands failures back as errno values. The helpers for
 * removing, copying, renaming and creating work relative to a folder descriptor: the path methods
 * of SystemFileOps give them AT_FDCWD or an opened parent, and its methods ending in _in give them
 * the folder the caller holds open, once part_name has passed the name. The two replace functions
 * build on a FileOps: they write a temporary file, flush it, rename it over the target and flush
 * the folder, in that order.
 */
#include "files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "hash/sha256.h"
#include "secrets/random.h"

namespace brenmar {

namespace {

// The umask narrows these modes: with 027, a folder made with 0755 gets 0750.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

std::expected<void, int> ok() {
  return {};
}
// An errno of 0 becomes EIO, so a failure made here carries a number that cannot be taken for "no
// error".
std::unexpected<int> fail(int e) {
  return std::unexpected(e == 0 ? EIO : e);
}

// The folder to open for a path's last part: its parent, or "." for a bare name.
std::filesystem::path parent_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Writes all bytes, as one write call may take only some: when 60 of 100 are taken, the next call
// starts at offset 60 with 40 left. Empty input makes no call and succeeds.
std::expected<void, int> write_fd(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write that takes nothing and reports no error would otherwise keep the loop going for
    // ever.
    if (n == 0) return fail(EIO);
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

// Removes `name` inside the open folder `dir_fd` with everything below it. Links are
// unlinked where they stand; folders are opened with O_NOFOLLOW, so a link swapped in
// is never entered.
std::expected<void, int> remove_at(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir_fd, name, 0) != 0) return fail(errno);
    return ok();
  }
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved because close may change errno. Once fdopendir succeeds, the descriptor belongs to dir
    // and closedir closes it.
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  // Names are gathered before anything is removed, because removing entries while the folder is
  // still being read may disturb what readdir returns next.
  std::vector<std::string> names;
  int failure = 0;
  while (true) {
    // readdir gives null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      failure = errno;
      break;
    }
    const std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    names.emplace_back(entry);
  }
  if (failure == 0) {
    for (const std::string& entry : names) {
      // Each level keeps its folder open while it goes down, so a tree uses one descriptor per
      // level of depth.
      auto removed = remove_at(::dirfd(dir), entry.c_str());
      // An entry that is already gone is what was wanted, so ENOENT goes on to the next. Another
      // failure stops the loop, and the folder stays with what has not been removed yet.
      if (!removed && removed.error() != ENOENT) {
        failure = removed.error();
        break;
      }
    }
  }
  ::closedir(dir);
  if (failure != 0) return fail(failure);
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return fail(errno);
  return ok();
}

// Copies the regular file `from` (relative to `from_fd`) to the new file `to`
// (relative to `to_fd`): contents, permission bits and times, flushed. Neither may be a
// link; a partly written copy is removed.
std::expected<void, int> copy_at(int from_fd, const char* from, int to_fd, const char* to) {
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO without a writer, so that the
  // type check below gets to refuse it.
  UniqueFd in(::openat(from_fd, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) return fail(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // Only the nine permission bits go over; setuid, setgid and sticky are dropped, so 04755 is
  // copied as 0755.
  const mode_t permissions = st.st_mode & 0777;
  // O_EXCL makes an existing target fail with EEXIST. That failure goes through fail and not
  // failed, so a file that was there before is not removed.
  UniqueFd out(::openat(to_fd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
  if (!out.valid()) return fail(errno);
  // For failures once the copy exists: closes it, then removes it. The errno is passed by value,
  // so closing and unlinking cannot change what is reported.
  auto failed = [&](int e) -> std::expected<void, int> {
    out = UniqueFd();
    ::unlinkat(to_fd, to, 0);
    return fail(e);
  };
  std::array<std::uint8_t, 65536> buffer{};
  while (true) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return failed(errno);
    }
    if (n == 0) break;
    if (auto w = write_fd(out.get(), std::span(buffer.data(), static_cast<std::size_t>(n))); !w) {
      return failed(w.error());
    }
  }
  // The umask narrowed the permissions at creation; the copy gets the source's.
  if (::fchmod(out.get(), permissions) != 0) return failed(errno);
  // Set after the last write, which would move the modification time, and before fsync, so that
  // the flush covers permissions and times too.
  const std::array<timespec, 2> times = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times.data()) != 0) return failed(errno);
  if (::fsync(out.get()) != 0) return failed(errno);
  // release gives up ownership first, so the destructor does not close the same number again. On
  // Linux the descriptor is gone even after EINTR, so that counts as closed.
  if (::close(out.release()) != 0 && errno != EINTR) {
    const int e = errno;
    ::unlinkat(to_fd, to, 0);
    return fail(e);
  }
  return ok();
}

// Renames without replacing anything at `to`.
std::expected<void, int> rename_at(int from_fd, const char* from, int to_fd, const char* to) {
  if (::renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return ok();
  const int e = errno;
  // EINVAL and ENOSYS are the answers of a file system or kernel without RENAME_NOREPLACE; others,
  // such as EEXIST for a taken name, are final.
  if (e != EINVAL && e != ENOSYS) return fail(e);
  // Some file systems (FUSE mounts of Windows disks among them) cannot refuse to
  // replace; look first, then rename. The callers hold the game folder's lock, so
  // nothing of ours races this.
  struct stat st {};
  if (::fstatat(to_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(EEXIST);
  if (errno != ENOENT) return fail(errno);
  if (::renameat(from_fd, from, to_fd, to) != 0) return fail(errno);
  return ok();
}

// The regular file `name` (in `dir_fd`, or AT_FDCWD for a path) opened for writing,
// made when missing, never through a link. O_NONBLOCK: a FIFO planted under the name
// fails instead of hanging the open.
std::expected<UniqueFd, int> create_at(int dir_fd, const char* name, CreateMode mode) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                    (mode == CreateMode::Exclusive ? O_EXCL : 0);
  UniqueFd fd(::openat(dir_fd, name, flags, kFileMode));
  if (!fd.valid()) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // Emptied only once the file is known to be regular, which O_TRUNC at the open would not wait
  // for. A new or empty file needs no call.
  if (mode == CreateMode::Replace && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) return fail(errno);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(errno);
  return fd;
}

// A one-part name for a call in an open folder.
std::expected<std::string, int> part_name(std::string_view name) {
  // A dot name or a name with a slash could lead out of the open folder, so "a/b", ".." and ""
  // give EINVAL before a system call sees them.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return fail(EINVAL);
  return std::string(name);
}

// Flushes `fd`, opened without following a link, when it is a regular file.
std::expected<void, int> sync_regular_file(const UniqueFd& fd) {
  // errno is still that of the caller's open, so nothing that may change it can come between the
  // open and this call.
  if (!fd.valid()) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (::fsync(fd.get()) != 0) return fail(errno);
  return ok();
}

}  // namespace

std::expected<void, int> SystemFileOps::make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::rename_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
  return rename_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::expected<UniqueFd, int> SystemFileOps::create_file(const std::filesystem::path& path, CreateMode mode) {
  return create_at(AT_FDCWD, path.c_str(), mode);
}

std::expected<void, int> SystemFileOps::write(int fd, std::span<const std::uint8_t> bytes) {
  return write_fd(fd, bytes);
}

std::expected<void, int> SystemFileOps::close_file(UniqueFd fd) {
  if (!fd.valid()) return fail(EBADF);
  // The descriptor was taken over by value and is given up here whatever the result, so the caller
  // has nothing left to close after a failure.
  if (::close(fd.release()) != 0 && errno != EINTR) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::expected<void, int> SystemFileOps::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::remove_tree(const std::filesystem::path& path) {
  // A path ending in a slash, such as "a/b/", has no last part to remove from its parent and is
  // refused.
  if (!path.has_filename()) return fail(EINVAL);
  UniqueFd parent(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return fail(errno);
  return remove_at(parent.get(), path.filename().c_str());
}

void SystemFileOps::sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::expected<std::string, int> SystemFileOps::read_file(const std::filesystem::path& path, std::uint64_t cap) {
  return read_regular_file(path, cap);
}

std::expected<void, int> SystemFileOps::sync_file(int fd) {
  if (::fsync(fd) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::sync_file_at(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return sync_regular_file(fd);
}

std::expected<void, int> SystemFileOps::rename_over(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  // Replaces an existing target in one step: a reader finds the old file or the new one, not a
  // mixture. Both paths must be on one file system.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::sync_folder(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(errno);
  // Some file systems cannot flush a folder; that is no failure of the caller's.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(errno);
  return ok();
}

std::expected<UniqueFd, int> SystemFileOps::lock_file(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  // Read only: an existing lock file opens on a file system that is read-only now.
  UniqueFd fd(::openat(folder.fd(), part->c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                       kFileMode));
  if (!fd.valid()) return fail(errno == ELOOP || errno == EISDIR ? EINVAL : errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting; only an
  // interrupted call is tried again.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return fail(errno);
  }
  // The lock lasts as long as this open file, so the caller must keep the UniqueFd; closing it
  // lets the lock go. The file itself stays on disk.
  return fd;
}

std::vector<std::filesystem::path> FileOps::shared_lock_folders() {
  return {"/run/lock", "/var/lock", "/tmp"};
}

std::expected<UniqueFd, int> FileOps::lock_shared_file(const OpenFolder& folder, std::string_view name,
                                                       const std::function<bool(unsigned)>& trusted_owner) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  constexpr mode_t kEveryoneReads = 0644;
  UniqueFd fd;
  // Another account may make or remove the file between two tries; a few rounds settle it.
  for (int round = 0; round < 8 && !fd.valid(); ++round) {
    // Opened without O_CREAT first, because Linux can refuse O_CREAT on another account's file in
    // a sticky folder such as /tmp.
    fd = UniqueFd(::openat(folder.fd(), part->c_str(), kOpen));
    if (fd.valid()) break;
    if (errno != ENOENT) return fail(errno == ELOOP ? EINVAL : errno);
    // O_EXCL tells a file made here from one made by another account: only the first gets the
    // fchmod. EEXIST means the file appeared since the open above, and the next round opens it.
    fd = UniqueFd(::openat(folder.fd(), part->c_str(), kOpen | O_CREAT | O_EXCL, kEveryoneReads));
    if (fd.valid()) {
      // The umask may have narrowed it; the other accounts open it to lock it.
      if (::fchmod(fd.get(), kEveryoneReads) != 0) return fail(errno);
      break;
    }
    if (errno != EEXIST) return fail(errno);
  }
  if (!fd.valid()) return fail(EIO);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  // A link count other than 1 means the file also has another name, or has lost its only one since
  // the open.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return fail(EINVAL);
  // The owner comes from the open descriptor, so the answer is about the very file that gets
  // locked.
  if (!trusted_owner(static_cast<unsigned>(st.st_uid))) return fail(EPERM);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return fail(errno);
  }
  return fd;
}

std::expected<void, int> SystemFileOps::make_folder_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  // Relative to the descriptor, so the call reaches the folder that was opened even if its path
  // has been renamed since.
  if (::mkdirat(folder.fd(), part->c_str(), kFolderMode) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::rename_no_replace_in(const OpenFolder& from_folder, std::string_view from,
                                                             const OpenFolder& to_folder, std::string_view to) {
  auto from_part = part_name(from);
  auto to_part = part_name(to);
  if (!from_part || !to_part) return fail(EINVAL);
  return rename_at(from_folder.fd(), from_part->c_str(), to_folder.fd(), to_part->c_str());
}

std::expected<void, int> SystemFileOps::remove_empty_folder_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  if (::unlinkat(folder.fd(), part->c_str(), AT_REMOVEDIR) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::remove_tree_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  return remove_at(folder.fd(), part->c_str());
}

std::expected<void, int> SystemFileOps::copy_file_in(const OpenFolder& from_folder, std::string_view from,
                                                     const OpenFolder& to_folder, std::string_view to) {
  auto from_part = part_name(from);
  auto to_part = part_name(to);
  if (!from_part || !to_part) return fail(EINVAL);
  return copy_at(from_folder.fd(), from_part->c_str(), to_folder.fd(), to_part->c_str());
}

std::expected<std::string, int> FileOps::read_file_in(const OpenFolder& folder, std::string_view name,
                                                      std::uint64_t cap) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  // Goes by path through read_file, so it needs nothing but that method; SystemFileOps has its own
  // version that reads through the descriptor. The same split holds for the other FileOps methods
  // below.
  return read_file(folder / *part, cap);
}

std::expected<UniqueFd, int> FileOps::create_file_in(const OpenFolder& folder, std::string_view name, CreateMode mode) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  return create_file(folder / *part, mode);
}

std::expected<void, int> FileOps::remove_file_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  return remove_file(folder / *part);
}

std::expected<void, int> FileOps::sync_file_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  return sync_file_at(folder / *part);
}

std::expected<void, int> FileOps::rename_over_in(const OpenFolder& folder, std::string_view from, std::string_view to) {
  auto from_part = part_name(from);
  auto to_part = part_name(to);
  if (!from_part || !to_part) return fail(EINVAL);
  return rename_over(folder / *from_part, folder / *to_part);
}

std::expected<void, int> FileOps::sync_open_folder(const OpenFolder& folder) {
  return sync_folder(folder.path());
}

std::expected<std::string, int> SystemFileOps::read_file_in(const OpenFolder& folder, std::string_view name,
                                                            std::uint64_t cap) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  return read_regular_file_at(folder.fd(), part->c_str(), cap);
}

std::expected<UniqueFd, int> SystemFileOps::create_file_in(const OpenFolder& folder, std::string_view name,
                                                           CreateMode mode) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  return create_at(folder.fd(), part->c_str(), mode);
}

std::expected<void, int> SystemFileOps::remove_file_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  if (::unlinkat(folder.fd(), part->c_str(), 0) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::sync_file_in(const OpenFolder& folder, std::string_view name) {
  auto part = part_name(name);
  if (!part) return std::unexpected(part.error());
  UniqueFd fd(::openat(folder.fd(), part->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return sync_regular_file(fd);
}

std::expected<void, int> SystemFileOps::rename_over_in(const OpenFolder& folder, std::string_view from,
                                                       std::string_view to) {
  auto from_part = part_name(from);
  auto to_part = part_name(to);
  if (!from_part || !to_part) return fail(EINVAL);
  if (::renameat(folder.fd(), from_part->c_str(), folder.fd(), to_part->c_str()) != 0) return fail(errno);
  return ok();
}

std::expected<void, int> SystemFileOps::sync_open_folder(const OpenFolder& folder) {
  if (::fsync(folder.fd()) != 0 && errno != EINVAL) return fail(errno);
  return ok();
}

std::expected<std::uint64_t, int> SystemFileOps::free_bytes(const std::filesystem::path& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return fail(errno);
  // f_bavail counts the blocks open to ordinary accounts, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The cast comes first so that the product is 64 bits wide.
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The temporary file lies in the target's own folder because a rename cannot cross file systems.
// Until the rename succeeds, a failure leaves the old target as it was. temp_prefix must be
// reserved for this use: the cleanup removes regular files whose names begin with it, and would
// take the target too if its name did.
std::expected<void, int> replace_file_through(FileOps& ops, const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view temp_prefix) {
  const std::filesystem::path folder = parent_of(target);
  // Temporary files of a replace that never finished (the program stopped) go first.
  if (auto entries = list_folder(folder)) {
    for (const FolderEntry& entry : *entries) {
      if (entry.type == EntryType::File && std::string_view(entry.name).starts_with(temp_prefix)) {
        (void)ops.remove_file(folder / entry.name);
      }
    }
  }
  std::filesystem::path temp;
  // Starts as EEXIST so that the loop is entered. Only a taken name leads to another try, up to 16
  // in all; other failures end the loop at once.
  std::expected<UniqueFd, int> fd = std::unexpected(EEXIST);
  for (int attempt = 0; attempt < 16 && !fd && fd.error() == EEXIST; ++attempt) {
    std::array<std::uint8_t, 8> suffix{};
    if (!system_random_bytes(suffix)) return fail(EIO);
    temp = folder / (std::string(temp_prefix) + "." + bytes_to_hex(suffix));
    fd = ops.create_file(temp, CreateMode::Exclusive);
  }
  if (!fd) return fail(fd.error());
  auto failed = [&](int e) -> std::expected<void, int> {
    (void)ops.remove_file(temp);
    return fail(e);
  };
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto written = ops.write(fd->get(), std::span(data, bytes.size())); !written) return failed(written.error());
  // Flushed before the rename; otherwise a crash could leave the target's name on a file whose
  // content did not reach the disk.
  if (auto synced = ops.sync_file(fd->get()); !synced) return failed(synced.error());
  // close can report a late write error, so it is checked while the old target is still in place.
  if (auto closed = ops.close_file(std::move(*fd)); !closed) return failed(closed.error());
  if (auto renamed = ops.rename_over(temp, target); !renamed) return failed(renamed.error());
  // The new content is in place, but not known to stay after a crash: a failure still,
  // so that what relies on it (the intent before moves, the record before the intent
  // goes) does not go ahead.
  if (auto synced = ops.sync_folder(folder); !synced) return fail(synced.error());
  return ok();
}

// Takes the steps of replace_file_through relative to the open folder; the same rule holds for
// temp_prefix.
std::expected<void, int> replace_file_in(FileOps& ops, const OpenFolder& folder, std::string_view name,
                                         std::string_view bytes, std::string_view temp_prefix) {
  // The target name is checked before the cleanup, so a bad name changes nothing on disk.
  if (!part_name(name)) return fail(EINVAL);
  // Temporary files of a replace that never finished (the program stopped) go first.
  if (auto listing = folder.again()) {
    // When the folder cannot be listed, the cleanup is skipped without an error, as the replace
    // itself does not depend on it.
    if (auto entries = read_open_folder(listing->fd(), true)) {
      for (const LookedEntry& entry : *entries) {
        if (entry.type == EntryType::File && std::string_view(entry.name).starts_with(temp_prefix)) {
          (void)ops.remove_file_in(folder, entry.name);
        }
      }
    }
  }
  std::string temp;
  std::expected<UniqueFd, int> fd = std::unexpected(EEXIST);
  for (int attempt = 0; attempt < 16 && !fd && fd.error() == EEXIST; ++attempt) {
    std::array<std::uint8_t, 8> suffix{};
    if (!system_random_bytes(suffix)) return fail(EIO);
    temp = std::string(temp_prefix) + "." + bytes_to_hex(suffix);
    fd = ops.create_file_in(folder, temp, CreateMode::Exclusive);
  }
  if (!fd) return fail(fd.error());
  auto failed = [&](int e) -> std::expected<void, int> {
    (void)ops.remove_file_in(folder, temp);
    return fail(e);
  };
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto written = ops.write(fd->get(), std::span(data, bytes.size())); !written) return failed(written.error());
  if (auto synced = ops.sync_file(fd->get()); !synced) return failed(synced.error());
  if (auto closed = ops.close_file(std::move(*fd)); !closed) return failed(closed.error());
  if (auto renamed = ops.rename_over_in(folder, temp, name); !renamed) return failed(renamed.error());
  // As in replace_file_through: a failed flush is a failure of the replace.
  if (auto synced = ops.sync_open_folder(folder); !synced) return fail(synced.error());
  return ok();
}

}  // namespace brenmar
