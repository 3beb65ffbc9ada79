/*
 * Computes SHA-256 through OpenSSL's EVP interface, either stepwise over a heap context the object
 * owns or in one call, and converts digests to and from hex. The text overloads view their
 * characters as bytes and forward to the byte versions. In the stepwise form all updates come
 * before finish, because a finalized context takes no more data.
 */
#include "hash/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace brenmar {

namespace {
EVP_MD_CTX* ctx_of(void* p) {
  return static_cast<EVP_MD_CTX*>(p);
}
}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_of(ctx_), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_of(ctx_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer; skipping it leaves the digest unchanged.
  if (!bytes.empty()) EVP_DigestUpdate(ctx_of(ctx_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  update(as_bytes(bytes));
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_of(ctx_), out.data(), &len);
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(as_bytes(bytes));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return bytes_to_hex(sha256(bytes));
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(as_bytes(bytes));
}

void hex_lower(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High four bits first: 0xA7 appends 'a', then '7'.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  hex_lower(out, bytes);
  return out;
}

std::optional<Sha256Digest> parse_sha256_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case 'A' to 'F' also end here, so such a text gives none.
    return -1;
  };
  Sha256Digest out{};
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "a7", hi is 10 and lo is 7, giving 10 * 16 + 7 = 167.
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace brenmar
