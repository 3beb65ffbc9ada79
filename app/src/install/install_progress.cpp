#include "install/install_progress.h"

#include <optional>
#include <utility>

namespace brenmar {

ProgressSlotClear::~ProgressSlotClear() {
  try {
    core_.progress_slot.set(std::nullopt);
  } catch (const LockOrderError&) {
    // Only a caller holding a later lock gets here; a destructor must not throw.
  }
}

void set_progress(Core& core, InstallProgressState progress) {
  core.progress_slot.set(std::move(progress));
}

std::expected<void, IoError> DownloadProgress::write(std::span<const std::uint8_t> chunk) {
  auto written = writer_.write(chunk);
  if (written.has_value()) {
    auto progress = core_.progress_slot.lock();
    if (progress->has_value()) (*progress)->bytes_done += chunk.size();
  }
  return written;
}

}  // namespace brenmar
