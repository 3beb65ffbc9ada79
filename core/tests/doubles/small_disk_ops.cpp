/*
 * Measures the disk anew for each check by walking root_, so files changed by other means count as
 * well. With a capacity set, write and copy_file hold the mutex over both the check and the
 * forwarded call, so two threads cannot both claim the same last bytes.
 */
#include "doubles/small_disk_ops.h"

#include <cerrno>
#include <system_error>

namespace brenmar {

void SmallDiskOps::set_capacity(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  capacity_ = bytes;
}

void SmallDiskOps::tell_free_space(bool tell) {
  std::lock_guard lock(mutex_);
  tell_ = tell;
}

std::uint64_t SmallDiskOps::used() const {
  std::uint64_t total = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that a file that cannot be examined is left out without ending the
    // walk.
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) {
      const std::uintmax_t size = it->file_size(size_ec);
      if (!size_ec) total += size;
    }
  }
  return total;
}

bool SmallDiskOps::fits(std::uint64_t more) const {
  // The limit is inclusive: with 90 of 100 bytes used, 10 more fit and 11 do not.
  return !capacity_ || used() + more <= *capacity_;
}

std::expected<void, int> SmallDiskOps::write(int fd, std::span<const std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  if (!capacity_) {
    lock.unlock();
    return inner().write(fd, bytes);
  }
  if (!fits(bytes.size())) return std::unexpected(ENOSPC);
  return inner().write(fd, bytes);
}

std::expected<void, int> SmallDiskOps::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(from, ec);
  // A source whose size cannot be read is left to inner() to answer.
  if (!ec && !fits(size)) return std::unexpected(ENOSPC);
  return inner().copy_file(from, to);
}

std::expected<std::uint64_t, int> SmallDiskOps::free_bytes(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (!tell_) return std::unexpected(ENOSYS);
  if (!capacity_) return inner().free_bytes(path);
  const std::uint64_t taken = used();
  // The files may already exceed a newly set capacity, and the unsigned subtraction would then
  // wrap.
  return taken >= *capacity_ ? 0 : *capacity_ - taken;
}

}  // namespace brenmar
