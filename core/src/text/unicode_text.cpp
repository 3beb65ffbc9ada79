#include "text/unicode_text.h"

#include <cstdint>

namespace brenmar {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::uint8_t byte_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

bool is_continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The length of the ill-formed subpart at the start of `text` (at least 1): the lead
// byte and every continuation byte that could still have begun a valid sequence.
std::size_t ill_formed_length(std::string_view text) {
  const std::uint8_t lead = byte_at(text, 0);
  std::size_t want = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < want && n < text.size(); ++k) {
    const std::uint8_t b = byte_at(text, n);
    if (k == 0 ? (b < lo || b > hi) : !is_continuation(b)) break;
    ++n;
  }
  return n;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c < 0x80) return c == 0x20;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::optional<Utf8Char> decode_utf8_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::uint8_t lead = byte_at(text, 0);
  if (lead < 0x80) return Utf8Char{lead, 1};
  const std::size_t n = ill_formed_length(text);
  std::size_t want = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
    value = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  // ill_formed_length stops at the first byte that cannot continue, so a sequence that
  // reached its full length is well formed.
  if (n != want) return std::nullopt;
  for (std::size_t i = 1; i < want; ++i) value = (value << 6) | (byte_at(text, i) & 0x3Fu);
  return Utf8Char{value, want};
}

std::string_view trim_unicode_space_start(std::string_view text) {
  while (true) {
    // An ASCII byte is a whole character: no decoding for the common case.
    if (!text.empty() && byte_at(text, 0) < 0x80) {
      if (!is_unicode_space(byte_at(text, 0))) return text;
      text.remove_prefix(1);
      continue;
    }
    auto c = decode_utf8_char(text);
    if (!c || !is_unicode_space(c->value)) return text;
    text.remove_prefix(c->length);
  }
}

std::string_view trim_unicode_space_end(std::string_view text) {
  while (!text.empty()) {
    if (byte_at(text, text.size() - 1) < 0x80) {
      if (!is_unicode_space(byte_at(text, text.size() - 1))) return text;
      text.remove_suffix(1);
      continue;
    }
    // A character is at most 4 bytes: find where the last one begins.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && is_continuation(byte_at(text, start))) --start;
    auto c = decode_utf8_char(text.substr(start));
    if (!c || start + c->length != text.size() || !is_unicode_space(c->value)) return text;
    text.remove_suffix(c->length);
  }
  return text;
}

std::string_view trim_unicode_space(std::string_view text) {
  return trim_unicode_space_end(trim_unicode_space_start(text));
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case.
    std::size_t run = i;
    while (run < bytes.size() && byte_at(bytes, run) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;
    std::string_view rest = bytes.substr(i);
    if (auto c = decode_utf8_char(rest)) {
      out.append(rest.substr(0, c->length));
      i += c->length;
    } else {
      out.append(kReplacement);
      i += ill_formed_length(rest);
    }
  }
  return out;
}

}  // namespace brenmar
