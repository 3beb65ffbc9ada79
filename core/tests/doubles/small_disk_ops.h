// A FileOps for tests: a small disk made of one folder of the real one.
//
// Passes every call on to another FileOps (ForwardingFileOps). With a capacity set,
// the regular files under `root` are the disk's used bytes: a write or a copy that
// would take them past the capacity fails with ENOSPC and writes nothing, and
// free_bytes answers what is left for any path (the disk's own answer without a
// capacity), unless told not to. Copies into open folders (the backups' copies) are
// not counted. Calls may come from several threads; the writes are checked and made
// one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_ops.h"
#include "files/forwarding_file_ops.h"

namespace brenmar {

class SmallDiskOps final : public ForwardingFileOps {
 public:
  SmallDiskOps(FileOps& real, std::filesystem::path root) : ForwardingFileOps(real), root_(std::move(root)) {}

  void set_capacity(std::optional<std::uint64_t> bytes);
  // Whether free_bytes answers (else ENOSYS, as a file system that does not tell).
  void tell_free_space(bool tell);
  // The bytes the files under the root take now.
  std::uint64_t used() const;

  std::expected<void, int> write(int fd, std::span<const std::uint8_t> bytes) override;
  std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& path) override;

 private:
  // Whether `more` bytes fit; under the mutex.
  bool fits(std::uint64_t more) const;

  const std::filesystem::path root_;
  std::optional<std::uint64_t> capacity_;
  bool tell_ = true;
  mutable std::mutex mutex_;
};

}  // namespace brenmar
