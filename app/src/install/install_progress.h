// The progress slot while an install writes add-ons.
//
//   ProgressSlotClear  empties the slot when the step that filled it ends, on every
//                      path, a thrown failure included (else the row would show
//                      "installing" for good)
//   DownloadProgress   the sink wrapped around an archive's writer: each piece the
//                      writer takes is added to the slot's bytes_done
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "io/byte_sink.h"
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

class DownloadProgress final : public ByteSink {
 public:
  DownloadProgress(Core& core, ByteSink& writer) : core_(core), writer_(writer) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override;

 private:
  Core& core_;
  ByteSink& writer_;
};

}  // namespace brenmar
