// The file-system calls that change a game folder, behind one seam.
//
// Everything that creates, writes, renames or removes under a game folder (staging,
// extraction, backups, folder moves) goes through a FileOps, and so does the pause
// between retried renames. The program uses SystemFileOps; tests put a
// FaultyFileOps (doubles/faulty_file_ops.h) in front of it to fail the k-th call of
// an operation with the errno of their choice, which works as root, and to see the
// pauses without waiting for them. Looking at paths (lstat, listing) is not part of
// the seam: tests plant what they need on disk. The reads of the files the program
// keeps in a game folder (the installed record, the intents) are, since a read that
// fails must not pass for a missing file.
//
// Every call gives the errno of the failing system call. None of them follows a link
// at the path it changes. The calls "in" an open folder (files/open_folder.h) look
// their one-part names up in that folder and nowhere else, so a folder above them
// swapped for a link meanwhile changes nothing; they are the same operations as
// their path forms, and a test sees them as such (the folder's path and the name).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "files/open_folder.h"
#include "io/unique_fd.h"

namespace brenmar {

enum class CreateMode {
  Replace,    // created, or emptied when a regular file is there
  Exclusive,  // created; anything there already is a failure (EEXIST)
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Makes one folder; its parent must exist. EEXIST when anything is there.
  virtual std::expected<void, int> make_folder(const std::filesystem::path& path) = 0;

  // Renames `from` to `to` without ever replacing what is at `to` (EEXIST then).
  virtual std::expected<void, int> rename_no_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) = 0;

  // Opens a regular file for writing, never through a link, with the program's own
  // permissions (never those of an archive). A FIFO, device or folder there fails.
  virtual std::expected<UniqueFd, int> create_file(const std::filesystem::path& path, CreateMode mode) = 0;

  // Writes all of `bytes` to `fd`.
  virtual std::expected<void, int> write(int fd, std::span<const std::uint8_t> bytes) = 0;

  // Closes a file opened by create_file, reporting a failed close.
  virtual std::expected<void, int> close_file(UniqueFd fd) = 0;

  // Copies a regular file (contents, permission bits and times) to a new file at
  // `to`, flushed to the disk. Neither path may be a link. A partly written copy is
  // removed.
  virtual std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Removes a file or a link (the link itself).
  virtual std::expected<void, int> remove_file(const std::filesystem::path& path) = 0;

  // Removes an empty folder.
  virtual std::expected<void, int> remove_empty_folder(const std::filesystem::path& path) = 0;

  // Removes `path` with everything inside. A link is removed, never followed, at the
  // path and anywhere below it.
  virtual std::expected<void, int> remove_tree(const std::filesystem::path& path) = 0;

  // Blocks the calling thread for `ms` milliseconds.
  virtual void sleep_ms(int ms) = 0;

  // The whole content of a regular file of at most `cap` bytes, never read through a
  // link: ENOENT when nothing is there, EFBIG when it is larger, EINVAL for a link, a
  // folder or anything else that is no regular file.
  virtual std::expected<std::string, int> read_file(const std::filesystem::path& path, std::uint64_t cap) = 0;

  // Flushes a file opened by create_file to the disk.
  virtual std::expected<void, int> sync_file(int fd) = 0;

  // Flushes the regular file at `path` to the disk, never through a link.
  virtual std::expected<void, int> sync_file_at(const std::filesystem::path& path) = 0;

  // Renames the file `from` over `to`, replacing a file there.
  virtual std::expected<void, int> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Flushes a folder, so that the renames and removals inside it survive a crash.
  virtual std::expected<void, int> sync_folder(const std::filesystem::path& path) = 0;

  // Opens the lock file `name` in `folder` (made when missing, never through a link)
  // and takes an exclusive lock of it (flock) when no other open of it holds one:
  // EWOULDBLOCK when one does, EINVAL for a link, a folder or anything else that is no
  // regular file. The lock lasts until the descriptor is closed or the process ends,
  // however it ends.
  virtual std::expected<UniqueFd, int> lock_file(const OpenFolder& folder, std::string_view name) = 0;

  // make_folder, rename_no_replace, remove_empty_folder and remove_tree of one-part
  // names in open folders.
  virtual std::expected<void, int> make_folder_in(const OpenFolder& folder, std::string_view name) = 0;
  virtual std::expected<void, int> rename_no_replace_in(const OpenFolder& from_folder, std::string_view from,
                                                        const OpenFolder& to_folder, std::string_view to) = 0;
  virtual std::expected<void, int> remove_empty_folder_in(const OpenFolder& folder, std::string_view name) = 0;
  virtual std::expected<void, int> remove_tree_in(const OpenFolder& folder, std::string_view name) = 0;
  // copy_file from `from` in `from_folder` to the new file `to` in `to_folder`.
  virtual std::expected<void, int> copy_file_in(const OpenFolder& from_folder, std::string_view from,
                                                const OpenFolder& to_folder, std::string_view to) = 0;

  // read_file, create_file, remove_file and sync_file_at of one-part names in an open
  // folder, rename_over of one name over another in it, and sync_folder of it. These forms go
  // by the folder's path, for a FileOps that only passes path calls on; SystemFileOps
  // and the doubles look the names up in the open folder.
  virtual std::expected<std::string, int> read_file_in(const OpenFolder& folder, std::string_view name,
                                                       std::uint64_t cap);
  virtual std::expected<UniqueFd, int> create_file_in(const OpenFolder& folder, std::string_view name, CreateMode mode);
  virtual std::expected<void, int> remove_file_in(const OpenFolder& folder, std::string_view name);
  virtual std::expected<void, int> sync_file_in(const OpenFolder& folder, std::string_view name);
  virtual std::expected<void, int> rename_over_in(const OpenFolder& folder, std::string_view from, std::string_view to);
  virtual std::expected<void, int> sync_open_folder(const OpenFolder& folder);

  // The bytes the program may still write on the file system that holds `path`
  // (statvfs), for work that must fit the free space; it may be gone by the write.
  virtual std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& path) = 0;

  // The folders every account on this machine may keep a lock in, the first to use
  // first: /run/lock, /var/lock, /tmp. A game folder whose file system gives no locks
  // (NFS without a lock manager) is locked there.
  virtual std::vector<std::filesystem::path> shared_lock_folders();

  // lock_file of a lock file in a shared lock folder, which any account may plant
  // things in. An existing file is opened without O_CREAT (which a planted file of
  // another account would refuse), a missing one made exclusively, readable by every
  // account; it is never opened through a link. EINVAL for anything that is no regular
  // file of one link, EPERM when `trusted_owner` refuses its owner: neither is locked
  // or waited on, so a planted file never holds a run.
  virtual std::expected<UniqueFd, int> lock_shared_file(const OpenFolder& folder, std::string_view name,
                                                        const std::function<bool(unsigned)>& trusted_owner);

  // The program's quit, set once before the FileOps is shared: a wait for another
  // program's lock ends when it is asked. None is ever asked unless set.
  void quit_with(std::stop_token quit) { quit_ = std::move(quit); }
  const std::stop_token& quit() const { return quit_; }

 private:
  std::stop_token quit_;
};

// The real file system. It keeps nothing but the quit: any number of users may share one.
class SystemFileOps final : public FileOps {
 public:
  std::expected<void, int> make_folder(const std::filesystem::path& path) override;
  std::expected<void, int> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) override;
  std::expected<UniqueFd, int> create_file(const std::filesystem::path& path, CreateMode mode) override;
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> bytes) override;
  std::expected<void, int> close_file(UniqueFd fd) override;
  std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, int> remove_file(const std::filesystem::path& path) override;
  std::expected<void, int> remove_empty_folder(const std::filesystem::path& path) override;
  std::expected<void, int> remove_tree(const std::filesystem::path& path) override;
  void sleep_ms(int ms) override;
  std::expected<std::string, int> read_file(const std::filesystem::path& path, std::uint64_t cap) override;
  std::expected<void, int> sync_file(int fd) override;
  std::expected<void, int> sync_file_at(const std::filesystem::path& path) override;
  std::expected<void, int> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, int> sync_folder(const std::filesystem::path& path) override;
  std::expected<UniqueFd, int> lock_file(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> make_folder_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> rename_no_replace_in(const OpenFolder& from_folder, std::string_view from,
                                                const OpenFolder& to_folder, std::string_view to) override;
  std::expected<void, int> remove_empty_folder_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> remove_tree_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> copy_file_in(const OpenFolder& from_folder, std::string_view from,
                                        const OpenFolder& to_folder, std::string_view to) override;
  std::expected<std::string, int> read_file_in(const OpenFolder& folder, std::string_view name,
                                               std::uint64_t cap) override;
  std::expected<UniqueFd, int> create_file_in(const OpenFolder& folder, std::string_view name,
                                              CreateMode mode) override;
  std::expected<void, int> remove_file_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> sync_file_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> rename_over_in(const OpenFolder& folder, std::string_view from,
                                          std::string_view to) override;
  std::expected<void, int> sync_open_folder(const OpenFolder& folder) override;
  std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& path) override;
};

// Replaces `target` whole with `bytes` through `ops`: temporary files an earlier
// replace left (named `temp_prefix` and a suffix) are removed, a new one of that
// prefix and a unique suffix is made beside the target (exclusively), written,
// flushed, closed and renamed over the target, and the folder is flushed. On failure
// the target is as it was and the new file is removed, except when only the folder's
// flush failed: the new content is in place then. The errno of the failing step.
std::expected<void, int> replace_file_through(FileOps& ops, const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view temp_prefix);

// replace_file_through of the file `name` in the open `folder`: every step looks its
// names up in that folder, so the folder swapped for a link meanwhile changes nothing.
std::expected<void, int> replace_file_in(FileOps& ops, const OpenFolder& folder, std::string_view name,
                                         std::string_view bytes, std::string_view temp_prefix);

}  // namespace brenmar
