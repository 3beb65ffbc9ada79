// MemorySource: exact reads from bytes in memory. A test double; the product never links it.
#pragma once

#include <cstdint>
#include <span>

#include "platform/program_icon.h"

namespace brenmar {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace brenmar
