#include "session/pipelined_sink.h"

#include <system_error>
#include <utility>

namespace brenmar {

namespace {

// Pieces are gathered into slots of this size before the helper is woken, so a
// download of small pieces costs few hand-overs.
constexpr std::size_t kSlotBytes = 65'536;

}  // namespace

PipelinedSink::PipelinedSink(ByteSink& target, std::size_t slots) : target_(target) {
  free_.resize(slots < 2 ? 2 : slots);
  for (auto& buffer : free_) buffer.reserve(kSlotBytes);
  filling_ = std::move(free_.back());
  free_.pop_back();
  try {
    helper_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No helper: write() hands every piece over itself.
  }
}

PipelinedSink::~PipelinedSink() { stop(); }

std::expected<void, IoError> PipelinedSink::write(std::span<const std::uint8_t> chunk) {
  if (stopped_) return std::unexpected(refusal_ ? *refusal_ : IoError::other("the download has ended"));
  if (!helper_.joinable()) {
    if (refusal_) return std::unexpected(*refusal_);
    auto written = target_.write(chunk);
    if (!written) refusal_ = written.error();
    return written;
  }
  if (!filling_.empty() && filling_.size() + chunk.size() > kSlotBytes) {
    if (auto sent = hand_over(); !sent) return sent;
  }
  filling_.insert(filling_.end(), chunk.begin(), chunk.end());
  if (filling_.size() >= kSlotBytes) return hand_over();
  std::lock_guard hold(mutex_);
  if (refusal_) return std::unexpected(*refusal_);
  return {};
}

std::expected<void, IoError> PipelinedSink::hand_over() {
  std::unique_lock hold(mutex_);
  if (free_.empty() && !refusal_) {
    writer_waits_ = true;
    changed_.wait(hold, [&] { return refusal_.has_value() || !free_.empty(); });
    writer_waits_ = false;
  }
  if (refusal_) {
    filling_.clear();
    return std::unexpected(*refusal_);
  }
  waiting_.push_back(std::move(filling_));
  filling_ = std::move(free_.back());
  free_.pop_back();
  filling_.clear();
  if (helper_waits_) changed_.notify_all();
  return {};
}

void PipelinedSink::run() {
  std::unique_lock hold(mutex_);
  while (true) {
    if (waiting_.empty()) {
      if (closing_) return;
      helper_waits_ = true;
      changed_.wait(hold, [&] { return closing_ || !waiting_.empty(); });
      helper_waits_ = false;
      continue;
    }
    std::vector<std::uint8_t> piece = std::move(waiting_.front());
    waiting_.pop_front();
    hold.unlock();
    std::expected<void, IoError> written;
    std::exception_ptr thrown;
    try {
      written = target_.write(piece);
    } catch (...) {
      // An escaped exception would end the program here; the caller gets it from
      // finish() instead, and the download stops as for a refusal.
      thrown = std::current_exception();
      written = std::unexpected(IoError::other("the download's sink failed"));
    }
    hold.lock();
    if (thrown && !thrown_) thrown_ = std::move(thrown);
    if (!written && !refusal_) {
      refusal_ = written.error();
      for (auto& dropped : waiting_) free_.push_back(std::move(dropped));
      waiting_.clear();
    }
    free_.push_back(std::move(piece));
    if (writer_waits_) changed_.notify_all();
  }
}

void PipelinedSink::stop() noexcept {
  if (stopped_) return;
  stopped_ = true;
  if (!helper_.joinable()) return;
  if (!filling_.empty()) {
    try {
      static_cast<void>(hand_over());
    } catch (...) {
      // The last slot could not be queued: it is dropped, the helper still ends.
      std::lock_guard hold(mutex_);
      if (!refusal_) refusal_ = IoError::other("the download's last piece was lost");
    }
  }
  {
    std::lock_guard hold(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

std::expected<void, IoError> PipelinedSink::finish() {
  stop();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (refusal_) return std::unexpected(*refusal_);
  return {};
}

}  // namespace brenmar
