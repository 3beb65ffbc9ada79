// The system's cryptographic random source. A failure gives none, never an abort.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace brenmar {

// Fills the bytes and answers true, or answers false when the source failed.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

// getrandom(2), then /dev/urandom.
bool system_random_bytes(std::span<std::uint8_t> out);

// Eight lower-case hex characters from 4 random bytes; none when the source fails.
std::optional<std::string> random_hex_id(const RandomSource& source = system_random_bytes);

}  // namespace brenmar
