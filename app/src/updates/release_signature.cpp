/*
 * Decides whether a file carries a valid signature from the configured key. Key and signature
 * texts are each unwrapped from base64, split into lines and parsed into fixed-size fields. The
 * file's signature is verified first, then the global signature that covers the trusted comment,
 * and last the version named in that comment. Each stage relies on the one before, so their order
 * must stay.
 */
#include "updates/release_signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "encoding/base64.h"
#include "signed_documents/signed_statement.h"
#include "text/utf8.h"

namespace brenmar {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// The trailing space belongs to the prefix. The comment proper starts after it, and exactly those
// bytes enter the global signature's message.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;

using KeyId = std::array<std::uint8_t, kKeyIdSize>;
using Failure = std::unexpected<UpdateFailureKind>;

struct PublicKey {
  KeyId key_id{};
  Ed25519PublicKey key{};
};

// The parsed form of the four lines; the trusted comment is stored without its prefix.
struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The outer text of the key and of the signature: padded or unpadded base64, then UTF-8.
std::expected<std::string, UpdateFailureKind> decode_outer(std::string_view text) {
  auto bytes = base64_decode(text, Base64Form::Standard);
  if (!bytes) bytes = base64_decode(text, Base64Form::StandardNoPad);
  if (!bytes) return Failure(UpdateFailureKind::InvalidBase64);
  std::string decoded(bytes->begin(), bytes->end());
  if (!is_valid_utf8(decoded)) return Failure(UpdateFailureKind::InvalidUtf8);
  return decoded;
}

// The lines of a minisign text; one final line feed is allowed, and so is a CR before
// each line feed (a file written on Windows).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line feed leaves the text empty and adds no line: "a\nb\n" gives two lines, while
  // "a\n\n" gives "a" and an empty one. The views point into the caller's text.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Refuses a wrong length instead of cutting or padding. Callers that ignore the result have
// checked the size already.
template <std::size_t N>
bool copy_exact(std::span<const std::uint8_t> from, std::array<std::uint8_t, N>& to) {
  if (from.size() != N) return false;
  std::copy(from.begin(), from.end(), to.begin());
  return true;
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  const auto bytes = base64_decode(lines[1]);
  // The size, 2 + 8 + 32 = 42 bytes, is tested before the first two bytes are read, so short input
  // is not indexed.
  if (!bytes || bytes->size() != 2 + kKeyIdSize + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> all(*bytes);
  PublicKey key;
  copy_exact(all.subspan(2, kKeyIdSize), key.key_id);
  copy_exact(all.subspan(2 + kKeyIdSize), key.key);
  return key;
}

std::optional<Signature> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto line = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // Here the size is 2 + 8 + 64 = 74 bytes. The global signature's length is left to copy_exact
  // below.
  if (!line || !global || line->size() != 2 + kKeyIdSize + 64 || (*line)[0] != 'E') return std::nullopt;
  Signature signature;
  if ((*line)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*line)[1] != 'd') {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> all(*line);
  copy_exact(all.subspan(2, kKeyIdSize), signature.key_id);
  copy_exact(all.subspan(2 + kKeyIdSize), signature.signature);
  if (!copy_exact(std::span<const std::uint8_t>(*global), signature.global_signature)) return std::nullopt;
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return signature;
}

// Makes a view, not a copy; the bytes must outlive it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The "version" field of a trusted comment: tab-separated "name:value" fields.
std::optional<std::string_view> signed_version(std::string_view comment) {
  // For "file:a\tversion:2.1.0" the second round returns "2.1.0". The first version field wins,
  // and an empty one gives an empty text rather than none.
  for (;;) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) return field.substr(8);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace

std::expected<void, UpdateFailureKind> verify_release_signature(std::span<const std::uint8_t> file,
                                                                const SignatureCheck& check) {
  const auto key_text = decode_outer(check.public_key);
  if (!key_text) return Failure(key_text.error());
  const auto key = parse_public_key(*key_text);
  if (!key) return Failure(UpdateFailureKind::SignatureMismatch);

  const auto signature_text = decode_outer(check.signature);
  if (!signature_text) return Failure(signature_text.error());
  const auto signature = parse_signature(*signature_text);
  // A signature made with another key id stops here, before any cryptography. sodium_ready() must
  // succeed before the library calls below.
  if (!signature || signature->key_id != key->key_id || !sodium_ready()) {
    return Failure(UpdateFailureKind::SignatureMismatch);
  }

  // Declared outside the branch because signed_bytes may point into it until the verification.
  std::array<std::uint8_t, 64> digest{};
  std::string_view signed_bytes = as_text(file);
  if (signature->prehashed) {
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    signed_bytes = as_text(digest);
  }
  if (!verify_ed25519(key->key, signature->signature, signed_bytes)) {
    return Failure(UpdateFailureKind::SignatureMismatch);
  }
  // The message is the 64 signature bytes followed by the comment, which ties the comment to this
  // file: one taken from another release's signature does not verify.
  std::string global_message(as_text(signature->signature));
  global_message += signature->trusted_comment;
  if (!verify_ed25519(key->key, signature->global_signature, global_message)) {
    return Failure(UpdateFailureKind::SignatureMismatch);
  }

  if (!check.require_signed_version) return {};
  const auto version = signed_version(signature->trusted_comment);
  if (!version) return Failure(UpdateFailureKind::UnsignedVersion);
  // Compared as exact text, not by version order: a signed "2.1.0" does not match an announced
  // "2.1.0+b1".
  if (*version != check.announced_version) return Failure(UpdateFailureKind::SignedVersionMismatch);
  return {};
}

}  // namespace brenmar
