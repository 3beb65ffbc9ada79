/*
 * Serves reads from a span of bytes, whole or not at all.
 */
#include "doubles/memory_source.h"

#include <cstring>

namespace brenmar {

bool MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // The first test keeps the subtraction from wrapping; an empty read at the very end succeeds.
  if (offset > bytes_.size() || bytes_.size() - offset < out.size()) return false;
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

}  // namespace brenmar
