#include "platform/token_store.h"

#include <cstdint>

namespace brenmar {

namespace {

constexpr std::size_t kTokenLength = 43;

bool is_token_character(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string token_user_name(std::string_view site_domain) {
  return std::string(site_domain) + " sign-in";
}

std::optional<SecretText> stored_token_from_text(SecretBytes bytes) {
  // The allocator wipes the buffer when `bytes` goes; the explicit wipe covers the
  // capacity beyond the size as well, before anything else can happen.
  std::optional<SecretText> token;
  bool ok = bytes.size() == kTokenLength;
  for (std::size_t i = 0; ok && i < bytes.size(); ++i) ok = is_token_character(bytes[i]);
  if (ok) token.emplace(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  wipe_memory(bytes.data(), bytes.capacity());
  return token;
}

}  // namespace brenmar
