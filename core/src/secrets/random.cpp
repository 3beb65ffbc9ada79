/*
 * Fills buffers with random bytes from the kernel, turning to the device file for whatever
 * getrandom left unfilled, and makes short hex ids from such bytes.
 */
#include "secrets/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "hash/sha256.h"

namespace brenmar {

namespace {

bool read_urandom(std::span<std::uint8_t> out) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file stops the loop as well as an error, and the size comparison after the close then
    // answers false.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == out.size();
}

}  // namespace

bool system_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Hands on just the unfilled tail: with 10 of 32 bytes done, 22 are still read.
      return read_urandom(out.subspan(done));
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> random_hex_id(const RandomSource& source) {
  std::array<std::uint8_t, 4> bytes{};
  if (!source(bytes)) return std::nullopt;
  return bytes_to_hex(bytes);
}

}  // namespace brenmar
