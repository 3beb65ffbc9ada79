/*
 * Makes minisign keys and signatures with libsodium in the text form the updater reads. A key made
 * by make() goes through public_key_text() into the configuration and through sign_release() into
 * a release, and both texts carry the same key id so that they can be matched. The binary parts
 * are base64 inside a text of several lines, and that whole text is encoded in base64 once more.
 */
#include "minisign_test_keys.h"

#include <sodium.h>

#include <vector>

#include "encoding/base64.h"

namespace brenmar::testing {

namespace {

std::string b64(std::span<const std::uint8_t> bytes) {
  return base64_encode(bytes, Base64Form::Standard);
}

std::string b64(std::string_view text) {
  return b64(bytes_of(text));
}

// Reads the bytes from last to first, high digit first within each: the bytes 01 02 give "0201".
std::string hex_upper(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // minisign writes the id as a little-endian number.
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    out += kDigits[*it >> 4];
    out += kDigits[*it & 15];
  }
  return out;
}

MinisignTestKey key_of_zeros() {
  return {};
}

}  // namespace

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

MinisignTestKey MinisignTestKey::make() {
  // sodium_init() returns 1 when the library is already set up, so only a negative value is a
  // failure and make() may be called repeatedly.
  if (sodium_init() < 0) return key_of_zeros();
  MinisignTestKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

// The second line encodes 2 + 8 + 32 = 42 bytes as 56 characters. With the 56-character comment
// and two newlines the text has 114 bytes, hence 152 in base64.
std::string MinisignTestKey::public_key_text() const {
  std::vector<std::uint8_t> line{'E', 'd'};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), public_key.begin(), public_key.end());
  const std::string text = "untrusted comment: minisign public key: " + hex_upper(key_id) + "\n" + b64(line) + "\n";
  return b64(text);
}

std::string sign_release(const MinisignTestKey& key, std::span<const std::uint8_t> file, const SignOptions& options) {
  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> message = file;
  if (options.prehashed) {
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    // The span now points into digest, which is declared outside this block so that it still
    // exists when the signature is made.
    message = digest;
  }
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), key.secret_key.data());

  std::string comment = "timestamp:1700000000\tfile:brenmar-ui";
  if (options.version) comment += "\tversion:" + *options.version;
  // The second signature covers the 64 raw signature bytes followed by the comment, without its
  // "trusted comment: " prefix. It ties the comment, and so the version, to this one file.
  std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), key.secret_key.data());

  std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(options.prehashed ? 'D' : 'd')};
  const auto id = options.key_id.value_or(key.key_id);
  line.insert(line.end(), id.begin(), id.end());
  line.insert(line.end(), signature.begin(), signature.end());
  // A replacement comment goes in only here, after the global signature was made over the original
  // one, so a differing text no longer matches that signature.
  const std::string text = "untrusted comment: signature from minisign secret key\n" + b64(line) +
                           "\ntrusted comment: " + options.trusted_comment.value_or(comment) + "\n" + b64(global) +
                           "\n";
  return b64(text);
}

}  // namespace brenmar::testing
