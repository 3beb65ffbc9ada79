// The progress slot while an install writes add-ons.
//
//   ProgressSlotClear  empties the slot when the step that filled it ends, on every
//                      path, a thrown failure included (else the row would show
//                      "installing" for good)
//   DownloadProgress   told of each piece of an archive's download as it arrives: its
//                      size is added to the slot's bytes_done
#pragma once

#include <cstdint>

#include "state/core.h"
#include "state/install_progress_state.h"

namespace brenmar {

class ProgressSlotClear {
 public:
  explicit ProgressSlotClear(Core& core) : core_(core) {}
  ~ProgressSlotClear();
  ProgressSlotClear(const ProgressSlotClear&) = delete;
  ProgressSlotClear& operator=(const ProgressSlotClear&) = delete;

 private:
  Core& core_;
};

// Replaces the slot's record.
void set_progress(Core& core, InstallProgressState progress);

// A DownloadArrivals (http/service_calls.h).
class DownloadProgress {
 public:
  explicit DownloadProgress(Core& core) : core_(core) {}
  void operator()(std::uint64_t bytes) const;

 private:
  Core& core_;
};

}  // namespace brenmar
