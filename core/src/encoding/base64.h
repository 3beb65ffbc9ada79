// Strict base64 and base64url (RFC 4648): no white space, no missing or extra padding,
// no stray bits; anything else gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenmar {

enum class Base64Form {
  Standard,       // "+/" with "=" padding
  StandardNoPad,  // "+/" without padding
  UrlSafe,        // "-_" with "=" padding
  UrlSafeNoPad,   // "-_" without padding
};

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Form form = Base64Form::Standard);
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Form form = Base64Form::Standard);

// Makes libsodium ready; safe to call from any thread, any number of times.
bool sodium_ready();

}  // namespace brenmar
