// Byte sinks: where downloads and other streamed bodies are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace brenmar {

// A failed write or read: the errno when the system gave one (0 for "other"), and a
// short text.
struct IoError {
  int errno_value = 0;
  std::string message;

  static IoError from_errno(int e);
  static IoError other(std::string message) { return {0, std::move(message)}; }
};

// Takes a body chunk by chunk; a write either takes the whole chunk or fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) = 0;
};

// Writes every chunk whole to an open file descriptor, retrying partial writes and
// interruptions. Does not own the descriptor.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override;

 private:
  int fd_;
};

// Writes `data` whole to `fd`, retrying partial writes and interruptions.
std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> data);

}  // namespace brenmar
