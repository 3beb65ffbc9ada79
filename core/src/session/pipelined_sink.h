// PipelinedSink: hands the pieces of a download to the caller's sink on a helper
// thread, so the caller's work on a piece (hashing it, writing it to disk) overlaps the
// receiving of the next one instead of following it.
//
// Pieces are gathered into slots of kSlotBytes; at most `slots` of them (4 by default)
// are in use at a time, so memory stays bounded whatever the download's size, and a
// writer that finds every slot taken waits. The bytes reach the target in order, one
// call at a time, in pieces of up to kSlotBytes (a larger piece is handed over whole);
// the first piece is handed over as it comes, so the target sees the download begin
// with its first bytes. Once the
// target refuses a piece (or throws), the waiting pieces are dropped and every later
// write fails with that refusal. No exception leaves write(): one (of the target, or of
// the pipeline itself) counts as a refusal.
//
// finish() waits until every accepted piece has been handed over (or dropped) and
// gives the target's refusal, if any; an exception the target threw on the helper is
// thrown again there, on the caller's thread. After finish() (or the destructor) the
// target is never called again and every write fails. When no helper thread can be
// started, pieces go straight to the target.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "io/byte_sink.h"

namespace brenmar {

class PipelinedSink final : public ByteSink {
 public:
  // Large enough that a hand-over (a wake of the helper) is rare beside the bytes it
  // carries, small enough that the slots in use stay in the processor's cache.
  static constexpr std::size_t kSlotBytes = 262'144;

  explicit PipelinedSink(ByteSink& target, std::size_t slots = 4);
  // Waits for the helper like finish(); an exception of the target is dropped.
  ~PipelinedSink() override;
  PipelinedSink(const PipelinedSink&) = delete;
  PipelinedSink& operator=(const PipelinedSink&) = delete;

  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override;

  // Waits for the helper to hand over every accepted piece; the target's refusal.
  // Rethrows what the target threw on the helper (once).
  std::expected<void, IoError> finish();

 private:
  void run();
  std::expected<void, IoError> write_piece(std::span<const std::uint8_t> chunk);
  // Records the first refusal (and the first exception) and drops the waiting pieces;
  // the mutex is held.
  void refuse(IoError error, std::exception_ptr thrown = nullptr);
  // Queues the slot being filled, waiting for a free one; the refusal, if any.
  std::expected<void, IoError> hand_over();
  // Hands over the last slot and ends the helper; never throws.
  void stop() noexcept;

  ByteSink& target_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::uint8_t>> free_;
  std::deque<std::vector<std::uint8_t>> waiting_;
  std::vector<std::uint8_t> filling_;  // the writer's own slot
  std::optional<IoError> refusal_;
  std::exception_ptr thrown_;  // what the target threw on the helper
  bool closing_ = false;
  bool writer_waits_ = false;
  bool helper_waits_ = false;
  bool stopped_ = false;  // the writer's own: finish() or the destructor has run
  bool started_ = false;  // the writer's own: the first piece has been handed over
  std::thread helper_;
};

}  // namespace brenmar
