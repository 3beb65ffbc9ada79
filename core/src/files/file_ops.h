// The file-system calls that change a game folder, behind one seam.
//
// Everything that creates, writes, renames or removes under a game folder (staging,
// extraction, backups, folder moves) goes through a FileOps, and so does the pause
// between retried renames. The program uses SystemFileOps; tests put a
// FaultyFileOps (doubles/faulty_file_ops.h) in front of it to fail the k-th call of
// an operation with the errno of their choice, which works as root, and to see the
// pauses without waiting for them. Looking at paths (lstat, listing) is not part of
// the seam: tests plant what they need on disk.
//
// Every call gives the errno of the failing system call. None of them follows a link
// at the path it changes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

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
  // `to`. Neither path may be a link. A partly written copy is removed.
  virtual std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Removes a file or a link (the link itself).
  virtual std::expected<void, int> remove_file(const std::filesystem::path& path) = 0;

  // Removes an empty folder.
  virtual std::expected<void, int> remove_empty_folder(const std::filesystem::path& path) = 0;

  // Removes `path` with everything inside. A link is removed, never followed, at the
  // path and anywhere below it.
  virtual std::expected<void, int> remove_tree(const std::filesystem::path& path) = 0;

  // Flushes the file system that holds `path` to the disk.
  virtual std::expected<void, int> sync_file_system(const std::filesystem::path& path) = 0;

  // Blocks the calling thread for `ms` milliseconds.
  virtual void sleep_ms(int ms) = 0;
};

// The real file system. Stateless: any number of users may share one.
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
  std::expected<void, int> sync_file_system(const std::filesystem::path& path) override;
  void sleep_ms(int ms) override;
};

}  // namespace brenmar
