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

void DownloadProgress::operator()(std::uint64_t bytes) const {
  auto progress = core_.progress_slot.lock();
  if (progress->has_value()) (*progress)->bytes_done += bytes;
}

}  // namespace brenmar
