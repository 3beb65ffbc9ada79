/*
 * Converts bytes to base64 text and back through libsodium, with variant_of as the one place that
 * maps the forms to the library's variants. Decoding gives none unless the library accepts the
 * text and has read it to its last character.
 */
#include "encoding/base64.h"

#include <sodium.h>

namespace brenmar {

namespace {

int variant_of(Base64Form form) {
  switch (form) {
    case Base64Form::Standard:
      return sodium_base64_VARIANT_ORIGINAL;
    case Base64Form::StandardNoPad:
      return sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    case Base64Form::UrlSafe:
      return sodium_base64_VARIANT_URLSAFE;
    case Base64Form::UrlSafeNoPad:
      return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  }
  return sodium_base64_VARIANT_ORIGINAL;
}

}  // namespace

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Form form) {
  const int variant = variant_of(form);
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Form form) {
  // Room for the whole groups of four plus one partial group: 6 characters get 6 / 4 * 3 + 3 = 6
  // bytes and need 4.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end, variant_of(form)) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, the library stops at a foreign character and still reports success, so
  // leftover text must be refused here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace brenmar
