// Any bytes as a program file: the icon reader never reads out of bounds, and an icon
// it gives is a well-formed one-image icon file.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "doubles/memory_source.h"
#include "platform/program_icon.h"

namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenmar::MemorySource source(std::span<const std::uint8_t>(data, size));
  auto icon = brenmar::read_program_icon(source);
  if (!icon) return 0;
  if (icon->size() < 22) std::abort();
  const std::uint8_t header[] = {0, 0, 1, 0, 1, 0};
  for (std::size_t i = 0; i < 6; ++i) {
    if ((*icon)[i] != header[i]) std::abort();
  }
  if (u32(*icon, 14) != icon->size() - 22 || u32(*icon, 18) != 22) std::abort();
  // The image comes from the input: it cannot be larger than the input.
  if (icon->size() - 22 > size) std::abort();
  return 0;
}
