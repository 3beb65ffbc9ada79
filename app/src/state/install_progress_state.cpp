#include "state/install_progress_state.h"

#include <algorithm>

namespace brenmar {

std::optional<std::uint8_t> install_progress_percent(const InstallProgressState& progress) {
  if (progress.bytes_total == 0) {
    return std::nullopt;
  }
  const std::uint64_t done = std::min(progress.bytes_done, progress.bytes_total);
  // done * 100 could pass 2^64 for huge totals; divide first where needed.
  const std::uint64_t percent =
      progress.bytes_total > UINT64_MAX / 100 ? done / (progress.bytes_total / 100) : done * 100 / progress.bytes_total;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(percent, 100));
}

}  // namespace brenmar
