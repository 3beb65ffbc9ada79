/*
 * Tests each chunk against the cap before counting, hashing and forwarding it, so a refused chunk
 * changes nothing but the flag.
 */
#include "hash/capped_hash_writer.h"

#include <limits>

namespace brenmar {

std::expected<void, IoError> CappedHashWriter::write(std::span<const std::uint8_t> chunk) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t size = chunk.size();
  // Saturates at the maximum, since a wrapped sum would look small.
  const std::uint64_t next = size > kMax - count_ ? kMax : count_ + size;
  if (next > cap_) {
    over_cap_ = true;
    return std::unexpected(IoError::other("larger than the file allowed"));
  }
  count_ = next;
  hash_.update(chunk);
  return destination_.write(chunk);
}

}  // namespace brenmar
