/*
 * Makes a FIFO and gathers what a child process writes into it, up to the child's close or a
 * deadline. The constructor takes the read end into `fd_`, so the object has to exist before the
 * child opens the path. The recorder script can be that child, and `split_nul` then takes the text
 * from `read_all` apart again.
 */
#include "child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "testing/temp_dir.h"

namespace brenmar::testing {

ChildOutput::ChildOutput(std::filesystem::path fifo) : path_(std::move(fifo)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Open for reading now, without blocking, so the child's open for writing succeeds.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("open fifo failed");
}

ChildOutput::~ChildOutput() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ChildOutput::read_all(int deadline_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  std::string out;
  bool got_data = false;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to 0 and counts as expired. Text gathered so far is
    // then dropped, as a result needs the close.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      got_data = true;
      continue;
    }
    // Reading 0 bytes means no writer has the FIFO open. Without data, POLLHUP marks a child that
    // closed it unwritten, which gives an empty string; otherwise no child has opened it yet and
    // the wait goes on.
    if (n == 0 && (got_data || (p.revents & POLLHUP) != 0)) return out;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
  }
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find('\0', pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // A NUL ends a field, so "a\0\0b\0" gives "a", "" and "b", with no empty field after the last
    // NUL.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

void write_recorder_script(const std::filesystem::path& path) {
  // The shell's printf repeats its format for each argument, so every field ends in a NUL, and
  // spaces or newlines inside an argument survive.
  write_file(path,
             "#!/bin/sh\n"
             "printf '%s\\0' \"$@\" \"WINEPREFIX=$WINEPREFIX\" > \"$RECORD_TO\"\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace brenmar::testing
