/*
 * Checks PipelinedSink, which takes pieces from a writer and hands them to another ByteSink
 * through a fixed number of slots, with a second thread doing hand-overs. Three fake targets stand
 * at the far end: one collects bytes and can refuse, one lets a test wait for arrivals, and one
 * throws. The tests write through the pipeline, end it with finish or the destructor, and compare
 * what the target got with what was sent. A target is declared before the pipeline that refers to
 * it, so it outlives it, and its plain counters are read after that end.
 */
#include "session/pipelined_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brenmar {
namespace {

// Keeps what it is given; refuses the call that would take it past `refuse_at` bytes.
class Target final : public ByteSink {
 public:
  explicit Target(std::size_t refuse_at = SIZE_MAX) : refuse_at_(refuse_at) {}
  // May run on another thread than the test's, hence the mutex. A chunk is taken whole or not at
  // all: with refuse_at 100 and 90 bytes held, a chunk of 20 is refused and the 90 stay. One
  // refusal is final, even for a later chunk that would fit.
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    std::lock_guard hold(mutex_);
    ++calls;
    if (refused || bytes.size() + chunk.size() > refuse_at_) {
      refused = true;
      ++calls_after_refusal;
      return std::unexpected(IoError::other("full"));
    }
    bytes.append(chunk.begin(), chunk.end());
    largest = std::max(largest, chunk.size());
    // The writer id is taken where the Target is constructed, so a single accepted chunk from
    // another thread is enough to set this.
    if (std::this_thread::get_id() != writer) on_helper = true;
    return {};
  }
  std::string bytes;
  std::size_t largest = 0;
  int calls = 0;
  // Counts the refusing call itself too, so a value of 1 means that no call followed the refusal.
  int calls_after_refusal = 0;
  bool refused = false;
  bool on_helper = false;
  std::thread::id writer = std::this_thread::get_id();

 private:
  std::mutex mutex_;
  std::size_t refuse_at_;
};

// The same size and seed give the same bytes on each run, while different seeds make swapped or
// repeated pieces show up in a comparison.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Gives a view and owns nothing: the string must live until the call that takes the span returns,
// which a temporary in the same expression does.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PipelinedSink, HandsEveryByteOverInOrder) {
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
    std::size_t slots;
  };
  std::vector<std::size_t> small(3000, 1000);
  std::vector<std::size_t> mixed;
  std::mt19937 gen(7);
  // Sizes run from 0 to 69,999, so an empty piece is possible too.
  for (int i = 0; i < 500; ++i) mixed.push_back(gen() % 70'000);
  // The last case writes 3 slots, 1 slot, 1 slot plus a byte, and 3 bytes: 5 slots and 4 bytes in
  // all, more than 3 slots of kSlotBytes can hold at once.
  const Case cases[] = {
      {"nothing", {}, 8},
      {"one byte", {1}, 8},
      {"many small pieces", small, 8},
      {"mixed sizes, two slots", mixed, 2},
      {"pieces larger than a slot",
       {3 * PipelinedSink::kSlotBytes, PipelinedSink::kSlotBytes, PipelinedSink::kSlotBytes + 1, 3},
       3},
  };
  for (const Case& c : cases) {
    Target target;
    std::string sent;
    {
      // The inner block destroys the pipeline before the bytes are compared, so anything the
      // destructor handed over after finish would show as surplus.
      PipelinedSink pipeline(target, c.slots);
      unsigned seed = 1;
      for (std::size_t size : c.pieces) {
        const std::string piece = pattern(size, seed++);
        ASSERT_TRUE(pipeline.write(bytes_of(piece))) << c.name;
        sent += piece;
      }
      ASSERT_TRUE(pipeline.finish()) << c.name;
      // Once finished, the target is not called again.
      const int calls = target.calls;
      EXPECT_TRUE(pipeline.finish()) << c.name;
      EXPECT_EQ(target.calls, calls) << c.name;
    }
    EXPECT_EQ(target.bytes.size(), sent.size()) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
    EXPECT_TRUE(target.bytes == sent) << c.name;
    // True for the cases with 3000 and 500 pieces. A piece longer than a slot may arrive in one
    // call, so the bound is the larger of the slot and the biggest piece.
    if (c.pieces.size() > 10) {
      const std::size_t biggest = *std::max_element(c.pieces.begin(), c.pieces.end());
      EXPECT_LE(target.largest, std::max(PipelinedSink::kSlotBytes, biggest)) << c.name << ": gathered up to a slot";
      EXPECT_TRUE(target.on_helper) << c.name;
    }
  }
}

// Tells a waiting test when the bytes it waits for have arrived.
class WatchedTarget final : public ByteSink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    std::lock_guard hold(mutex_);
    bytes_ += chunk.size();
    arrived_.notify_all();
    return {};
  }
  // Whether `n` bytes arrived within `limit`.
  bool arrives(std::size_t n, std::chrono::seconds limit) {
    // The condition is checked before any sleep, so bytes that came earlier count, and a limit of
    // zero asks for the present state.
    std::unique_lock hold(mutex_);
    return arrived_.wait_for(hold, limit, [&] { return bytes_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t bytes_ = 0;
};

TEST(PipelinedSink, TheFirstPieceReachesTheTargetAsItComes) {
  WatchedTarget target;
  PipelinedSink pipeline(target);
  const std::string first = pattern(1000, 8);
  ASSERT_TRUE(pipeline.write(bytes_of(first)));
  // Far from filling a slot, and no finish: only the first piece's own hand-over
  // brings it.
  EXPECT_TRUE(target.arrives(first.size(), std::chrono::seconds(20)));
  // The rest comes with the finish.
  ASSERT_TRUE(pipeline.write(bytes_of(pattern(1000, 9))));
  ASSERT_TRUE(pipeline.finish());
  // No time is left to wait here: both pieces, 1000 + 1000 bytes, must have arrived before finish
  // returned.
  EXPECT_TRUE(target.arrives(2000, std::chrono::seconds(0)));
}

TEST(PipelinedSink, ARefusalEndsTheHandOver) {
  // Refused inside the second slot, with many more slots' worth still to write.
  const std::size_t refuse_at = PipelinedSink::kSlotBytes + PipelinedSink::kSlotBytes / 6;
  for (std::size_t slots : {2u, 8u}) {
    Target target(refuse_at);
    PipelinedSink pipeline(target, slots);
    // About eight pieces fill a slot, so the limit of one slot and a sixth falls between 9 pieces
    // (1.125 slots) and 10 (1.25 slots).
    const std::string piece = pattern(PipelinedSink::kSlotBytes / 8, 3);
    bool failed = false;
    // The refusal may reach the writer some writes after the bytes that caused it. The loop
    // therefore goes on for up to about 100 slots' worth, far more than 2 or 8 slots can absorb.
    for (int i = 0; i < 800 && !failed; ++i) failed = !pipeline.write(bytes_of(piece));
    auto finished = pipeline.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message, "full");
    EXPECT_TRUE(failed) << "a write after the refusal fails";
    EXPECT_LE(target.bytes.size(), refuse_at);
    EXPECT_EQ(target.calls_after_refusal, 1) << "nothing is handed over after the refusal";
    EXPECT_FALSE(pipeline.write(bytes_of(piece)));
    // Bytes reach the target only as a prefix of what was written.
    for (std::size_t at = 0; at < target.bytes.size(); at += piece.size()) {
      // The range is clipped at the end of the string, so a partial piece at the tail would count
      // as a mismatch as well.
      EXPECT_EQ(target.bytes.compare(at, piece.size(), piece), 0);
    }
  }
}

TEST(PipelinedSink, ARefusalAtTheLastPieceIsReportedByFinish) {
  // A limit of 0 refuses any chunk that is not empty. A successful write therefore means that the
  // pipeline accepted the piece, not that the target took it.
  Target target(0);
  PipelinedSink pipeline(target);
  const std::string piece = pattern(100, 1);
  EXPECT_TRUE(pipeline.write(bytes_of(piece))) << "the piece waits in its slot";
  EXPECT_FALSE(pipeline.finish());
  EXPECT_TRUE(target.bytes.empty());
}

TEST(PipelinedSink, TheTargetIsNeverCalledAfterTheEnd) {
  const std::string piece = pattern(100, 2);
  for (bool by_finish : {true, false}) {
    Target target;
    std::optional<PipelinedSink> pipeline(std::in_place, target);
    ASSERT_TRUE(pipeline->write(bytes_of(piece)));
    if (by_finish) {
      ASSERT_TRUE(pipeline->finish());
    } else {
      pipeline.reset();  // the destructor hands the last slot over too
      // A second pipeline on the same target, finished without a write, brings both branches to
      // the same point: an ended pipeline and a target that holds the one piece.
      pipeline.emplace(target);
      ASSERT_TRUE(pipeline->finish());
    }
    EXPECT_TRUE(target.bytes == piece) << by_finish;
    const int calls = target.calls;
    EXPECT_FALSE(pipeline->write(bytes_of(piece))) << by_finish;
    EXPECT_FALSE(pipeline->write(bytes_of(pattern(200'000, 4)))) << by_finish;
    EXPECT_TRUE(pipeline->finish()) << "the end itself was no refusal";
    EXPECT_EQ(target.calls, calls) << by_finish;
    EXPECT_EQ(target.bytes.size(), piece.size()) << by_finish;
  }
}

// Throws from its n-th call on.
class ThrowingTarget final : public ByteSink {
 public:
  explicit ThrowingTarget(int good_calls) : good_calls_(good_calls) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    // With good_calls 3, the first three calls return and the fourth throws, leaving calls at 4.
    if (calls++ >= good_calls_) throw std::runtime_error("sink broke");
    bytes += chunk.size();
    return {};
  }
  int calls = 0;
  std::size_t bytes = 0;

 private:
  int good_calls_;
};

TEST(PipelinedSink, AnExceptionOfTheTargetReachesTheCallerAndStopsTheDownload) {
  for (int good_calls : {0, 3}) {
    ThrowingTarget target(good_calls);
    PipelinedSink pipeline(target, 2);
    const std::string piece = pattern(PipelinedSink::kSlotBytes, 5);
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) refused = !pipeline.write(bytes_of(piece));
    EXPECT_TRUE(refused) << good_calls << ": the writer learns of the failure";
    // The writer saw just a failed write; the exception itself is raised by finish, on the
    // caller's thread.
    EXPECT_THROW(static_cast<void>(pipeline.finish()), std::runtime_error) << good_calls;
    EXPECT_EQ(target.calls, good_calls + 1) << good_calls << ": nothing is handed over after the throw";
    // Each piece is exactly one slot long, so three good calls leave three slots' worth of bytes.
    EXPECT_EQ(target.bytes, static_cast<std::size_t>(good_calls) * piece.size());
    // Thrown once; afterwards the sink stays refused.
    auto again = pipeline.finish();
    EXPECT_FALSE(again);
    EXPECT_FALSE(pipeline.write(bytes_of(piece)));
  }
  // Thrown on the last piece, which only the end hands over.
  ThrowingTarget last(0);
  PipelinedSink pipeline(last);
  ASSERT_TRUE(pipeline.write(bytes_of(pattern(10, 6))));
  EXPECT_THROW(static_cast<void>(pipeline.finish()), std::runtime_error);
  // A destructor that meets a throwing target ends quietly.
  ThrowingTarget dropped(0);
  {
    // The end of this block runs the destructor with 10 bytes pending. An exception leaving a
    // destructor would normally end the whole test program.
    PipelinedSink unfinished(dropped);
    ASSERT_TRUE(unfinished.write(bytes_of(pattern(10, 7))));
  }
  // Shows that the destructor did try to hand the bytes over rather than drop them.
  EXPECT_EQ(dropped.calls, 1);
}

}  // namespace
}  // namespace brenmar
