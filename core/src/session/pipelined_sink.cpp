/*
 * Moves bytes from a writer thread to a target through a cycle of buffers. The writer gathers into
 * filling_, hand_over() queues that buffer in waiting_, and run() passes it to the target and
 * returns it to free_. The mutex guards both lists, the refusal, the exception and the closing and
 * waiting flags while the helper runs; filling_, started_ and stopped_ belong to the writer.
 * finish() reads the results without a lock because stop() has joined the helper by then.
 */
#include "session/pipelined_sink.h"

#include <system_error>
#include <utility>

namespace brenmar {

namespace {

// Short, so that recording a failure allocates nothing.
constexpr const char* kSinkFailed = "sink failed";

}  // namespace

PipelinedSink::PipelinedSink(ByteSink& target, std::size_t slots) : target_(target) {
  // One buffer is taken out as the writer's own, so a single slot would leave free_ empty and the
  // first hand_over() would wait forever.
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

PipelinedSink::~PipelinedSink() {
  stop();
}

std::expected<void, IoError> PipelinedSink::write(std::span<const std::uint8_t> chunk) {
  // Called from inside the HTTP library, where no exception may pass: one stops the
  // download like a refusal, and finish() throws it again.
  try {
    return write_piece(chunk);
  } catch (...) {
    // Unwinding has already released a lock taken inside write_piece(), so locking here cannot
    // deadlock.
    std::lock_guard hold(mutex_);
    refuse(IoError::other(kSinkFailed), std::current_exception());
    return std::unexpected(*refusal_);
  }
}

std::expected<void, IoError> PipelinedSink::write_piece(std::span<const std::uint8_t> chunk) {
  if (stopped_) return std::unexpected(refusal_ ? *refusal_ : IoError::other("ended"));
  if (!helper_.joinable()) {
    if (refusal_) return std::unexpected(*refusal_);
    auto written = target_.write(chunk);
    if (!written) refusal_ = written.error();
    return written;
  }
  // With 200,000 bytes gathered, a chunk of 100,000 would pass 262,144, so the gathered bytes go
  // first and the chunk opens the next slot.
  if (!filling_.empty() && filling_.size() + chunk.size() > kSlotBytes) {
    if (auto sent = hand_over(); !sent) return sent;
  }
  filling_.insert(filling_.end(), chunk.begin(), chunk.end());
  if (filling_.size() >= kSlotBytes || (!started_ && !filling_.empty())) {
    started_ = true;
    return hand_over();
  }
  // Nothing was queued this time, so an earlier refusal by the helper has to be looked up here for
  // the writer to stop early.
  std::lock_guard hold(mutex_);
  if (refusal_) return std::unexpected(*refusal_);
  return {};
}

void PipelinedSink::refuse(IoError error, std::exception_ptr thrown) {
  if (thrown && !thrown_) thrown_ = std::move(thrown);
  if (refusal_) return;
  refusal_ = std::move(error);
  for (auto& dropped : waiting_) free_.push_back(std::move(dropped));
  waiting_.clear();
  if (writer_waits_) changed_.notify_all();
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
  // A buffer back from the helper still holds the bytes of its last piece.
  filling_.clear();
  if (helper_waits_) changed_.notify_all();
  return {};
}

void PipelinedSink::run() {
  std::unique_lock hold(mutex_);
  while (true) {
    if (waiting_.empty()) {
      // Closing is looked at when the queue is empty, so pieces queued before stop() still go out.
      if (closing_) return;
      helper_waits_ = true;
      changed_.wait(hold, [&] { return closing_ || !waiting_.empty(); });
      helper_waits_ = false;
      continue;
    }
    std::vector<std::uint8_t> piece = std::move(waiting_.front());
    waiting_.pop_front();
    // The target runs without the mutex, which lets the writer go on gathering and queueing
    // meanwhile.
    hold.unlock();
    std::expected<void, IoError> written;
    std::exception_ptr thrown;
    try {
      written = target_.write(piece);
    } catch (...) {
      // An exception escaping here would end the program.
      thrown = std::current_exception();
    }
    hold.lock();
    free_.push_back(std::move(piece));
    if (thrown) {
      refuse(IoError::other(kSinkFailed), std::move(thrown));
    } else if (!written) {
      refuse(written.error());
    }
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
      refuse(IoError::other(kSinkFailed), std::current_exception());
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
  // The exchange empties thrown_, so a second finish() returns the recorded refusal instead of
  // throwing again.
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (refusal_) return std::unexpected(*refusal_);
  return {};
}

}  // namespace brenmar
