/*
 * Writes whole chunks to a descriptor through one shared loop and turns a failed system call into
 * an IoError.
 */
#include "io/byte_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brenmar {

IoError IoError::from_errno(int e) {
  return {e, std::strerror(e)};
}

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same range is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // Without this, a write that keeps taking nothing would loop forever.
    if (n == 0) return std::unexpected(IoError::other("the file took no bytes"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, IoError> FdSink::write(std::span<const std::uint8_t> chunk) {
  return write_all(fd_, chunk);
}

}  // namespace brenmar
