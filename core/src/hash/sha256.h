// SHA-256 digests and their text form: 64 lower-case hexadecimal characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmar {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental SHA-256 (the CPU's SHA instructions where present).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything added; the state is then spent.
  Sha256Digest finish();

 private:
  void* ctx_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// The 64-character lower-case hex text of the digest of `bytes`.
std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The digest of a text of exactly 64 characters from 0-9 and a-f; none otherwise.
std::optional<Sha256Digest> parse_sha256_hex(std::string_view text);

// Lower-case hex, two characters per byte.
std::string bytes_to_hex(std::span<const std::uint8_t> bytes);
void hex_lower(std::string& out, std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace brenmar
