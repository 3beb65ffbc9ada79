// Release signing in the updater's format, for tests: a key made when the test runs
// and signatures with the faults the tests need.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmar::testing {

struct MinisignTestKey {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  std::array<std::uint8_t, 8> key_id{};

  static MinisignTestKey make();
  // Base64 of the two-line public-key text: the configured form.
  std::string public_key_text() const;
};

struct SignOptions {
  std::optional<std::string> version;                 // the trusted comment's version field
  bool prehashed = true;                              // "ED" (BLAKE2b-512) or "Ed"
  std::optional<std::array<std::uint8_t, 8>> key_id;  // the id written, when not the key's own
  std::optional<std::string> trusted_comment;         // replaces the whole comment after signing
};

// Base64 of the four-line signature text of `file`.
std::string sign_release(const MinisignTestKey& key, std::span<const std::uint8_t> file, const SignOptions& options);

std::span<const std::uint8_t> bytes_of(std::string_view text);

}  // namespace brenmar::testing
