/*
 * Encodes bytes as base64url text, checks and creates tokens of that alphabet, and builds form
 * bodies. A new token runs from the random source through the shared encoder and then through the
 * same form check as a text handed in. The byte array and the encoder's working buffer are wiped
 * after use, because either holds part of the secret.
 */
#include "session/url_safe_token.h"

#include <array>

namespace brenmar {

namespace {

constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool is_token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Holds every token character and also "*" and ".", so a token goes into a form body unescaped.
bool stays_in_form(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// Works for SecretText and std::string alike, as it needs just append. For 32 bytes the loop takes
// ten groups of three and writes 40 characters, and the two bytes left give 3 more: 43, the token
// length.
template <class Out>
void encode_base64url(Out& out, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  char quad[4];
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    quad[0] = kBase64Url[(n >> 18) & 63];
    quad[1] = kBase64Url[(n >> 12) & 63];
    quad[2] = kBase64Url[(n >> 6) & 63];
    quad[3] = kBase64Url[n & 63];
    out.append(std::string_view(quad, 4));
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    quad[0] = kBase64Url[(n >> 18) & 63];
    quad[1] = kBase64Url[(n >> 12) & 63];
    out.append(std::string_view(quad, 2));
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    quad[0] = kBase64Url[(n >> 18) & 63];
    quad[1] = kBase64Url[(n >> 12) & 63];
    quad[2] = kBase64Url[(n >> 6) & 63];
    out.append(std::string_view(quad, 3));
  }
  wipe_memory(quad, sizeof quad);
}

void append_form_text(SecretText& out, std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (char c : text) {
    if (stays_in_form(c)) {
      out.append(std::string_view(&c, 1));
    } else if (c == ' ') {
      out.append("+");
    } else {
      // Through unsigned char, a byte above 0x7F cannot become a negative index: 0xE9 gives "%E9".
      const auto u = static_cast<unsigned char>(c);
      const char escaped[3] = {'%', kHex[u >> 4], kHex[u & 15]};
      out.append(std::string_view(escaped, 3));
    }
  }
}

}  // namespace

bool is_url_safe_token(std::string_view text) {
  if (text.size() != kUrlSafeTokenLength) return false;
  for (char c : text) {
    if (!is_token_character(c)) return false;
  }
  return true;
}

std::optional<SecretText> check_url_safe_token(SecretText text) {
  if (!is_url_safe_token(text.view())) return std::nullopt;
  return text;
}

std::optional<SecretText> random_url_safe_token(const RandomSource& random) {
  std::array<std::uint8_t, 32> bytes{};
  const bool filled = random && random(bytes);
  std::optional<SecretText> token;
  if (filled) {
    SecretText text;
    encode_base64url(text, bytes);
    token = check_url_safe_token(std::move(text));
  }
  // Reached on failure too, so a partly filled array is wiped as well.
  wipe_memory(bytes.data(), bytes.size());
  return token;
}

void append_base64url(SecretText& out, std::span<const std::uint8_t> bytes) {
  encode_base64url(out, bytes);
}

std::string base64url_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_base64url(out, bytes);
  return out;
}

void append_form_pair(SecretText& out, std::string_view name, std::string_view value) {
  // The separator depends on what `out` already holds, so a body must start from an empty text.
  if (!out.empty()) out.append("&");
  append_form_text(out, name);
  out.append("=");
  append_form_text(out, value);
}

}  // namespace brenmar
