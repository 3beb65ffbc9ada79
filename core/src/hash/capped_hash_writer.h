// CappedHashWriter: the sink every download goes through. It counts, hashes and writes
// each chunk, and refuses the chunk that would pass its cap with a flag set, so a
// caller tells "too large" (flag set) from "could not be written" (flag clear).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "hash/sha256.h"
#include "io/byte_sink.h"

namespace brenmar {

class CappedHashWriter final : public ByteSink {
 public:
  // `destination` is opened by the caller and outlives the writer.
  CappedHashWriter(ByteSink& destination, std::uint64_t cap) : destination_(destination), cap_(cap) {}

  // Accepts the whole chunk or fails. Over the cap: the flag is set and nothing of the
  // chunk reaches the destination ("larger than the file allowed").
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override;

  std::uint64_t count() const { return count_; }
  bool over_cap() const { return over_cap_; }
  // The digest of the accepted bytes; call once, after the last write.
  Sha256Digest digest() { return hash_.finish(); }

 private:
  ByteSink& destination_;
  Sha256 hash_;
  std::uint64_t count_ = 0;
  std::uint64_t cap_;
  bool over_cap_ = false;
};

}  // namespace brenmar
