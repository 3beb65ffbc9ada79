// The published Ed25519 vectors of RFC 8032, section 7.1, through the program's own
// verification: each public key read from a trust table as the built-in one carries it
// (standard base64), each signature decoded from its base64 text as statements carry
// it. Every vector verifies; with any one bit of its message, key or signature flipped,
// or with s + L for its scalar, it is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"
#include "signed_documents/refusal_order.h"
#include "signed_documents/signed_kit.h"
#include "signed_documents/signed_statement.h"

namespace brenmar {
namespace {

// The time handed to the attestation check. The errors expected here concern the signature or the
// form of the text, not the validity period.
constexpr std::int64_t kNow = 1'750'000'000'000;

// The texts are views of string literals, which live as long as the program. The hex must be
// lowercase, since from_hex accepts no other letters, and a signature takes 128 digits for its 64
// bytes.
struct Vector {
  const char* name;
  std::string_view public_key;  // hex, as published
  std::string_view message;
  std::string_view signature;
};

// 2046 hex digits, so a message of 1023 bytes, by far the longest in the table; flipping each of
// its bits takes 8184 verifications.
constexpr std::string_view kTest1024Message =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1"
    "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
    "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a"
    "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
    "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
    "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
    "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
    "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
    "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089b"
    "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
    "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
    "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
    "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
    "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
    "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
    "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
    "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac09"
    "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
    "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f161"
    "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
    "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
    "c60c905c15fc910840b94c00a0b9d0";

// The messages are 0, 1, 2, 1023 and 64 bytes long. The empty one is why the tests below guard the
// steps that need a first or last byte.
const Vector kVectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", kTest1024Message,
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350"
     "aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

// Reads two digits per byte, the high one first: "af82" gives 10 * 16 + 15 = 175 and 8 * 16 + 2 =
// 130. A bad digit is recorded as a test failure and counts as 0, so decoding goes on; with an odd
// length the last digit is dropped after the failure is recorded.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    ADD_FAILURE() << "not a hex digit: " << c;
    return 0;
  };
  EXPECT_EQ(hex.size() % 2, 0u);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return bytes;
}

// Copies by range, so zero bytes inside a message are kept and don't end the string.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The trust keys of a table listing `key` as the active release and attestation key.
TrustKeys keys_holding(const std::vector<std::uint8_t>& key) {
  // Only the public half and the id are filled in: the vectors bring their own signatures, so
  // nothing is signed with this key.
  testing::TestKey release;
  EXPECT_EQ(key.size(), release.public_key.size());
  // The expectation above doesn't stop the function, so the smaller of the two sizes keeps the
  // copy within both buffers when a key has the wrong length.
  std::copy_n(key.begin(), std::min(key.size(), release.public_key.size()), release.public_key.begin());
  // The id is computed from the key bytes given, so a flipped key is listed under its own id.
  // Looking it up then succeeds, and the refusal comes from the signature check, not from an
  // unknown key.
  release.key_id = check_key_id(KeyList::Release, Environment::Production, release.public_key);
  testing::TestKey attestation = release;
  attestation.key_id = check_key_id(KeyList::Attestation, Environment::Production, release.public_key);
  return testing::trust_keys_of(Environment::Production, {release}, {attestation});
}

// A vector as the program receives it: the key through the trust table, the signature
// through its base64 text.
struct Received {
  TrustKeys keys;
  std::string message;
  std::string signature_text;
};

Received receive(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& message,
                 const std::vector<std::uint8_t>& signature) {
  // The fields are filled by position. The last two are both strings, so swapping them would still
  // compile.
  return Received{keys_holding(key), as_text(message), base64_encode(signature)};
}

// Both verifiers over a vector. The messages are no JSON, so a signature that verifies
// shows as the first check after it: "not JSON" for a statement, "not canonical" for
// an attestation.
void expect_verifiers(const Received& r, bool verifies, const std::string& name) {
  // A failed ASSERT returns from this helper only, and the calling test goes on with its next
  // vector. These two guard the [0] lookups below.
  ASSERT_FALSE(r.keys.release_keys.empty()) << name;
  ASSERT_FALSE(r.keys.attestation_keys.empty()) << name;
  auto statement =
      verify_statement(r.keys, r.message, r.keys.release_keys[0].key_id, r.signature_text, kReleasePurpose);
  // Success is wrong in both cases, since even a genuine vector is no valid statement. Stopping
  // here also keeps error() from being read on a result that holds a value.
  ASSERT_FALSE(statement) << name;
  EXPECT_EQ(statement.error(), verifies ? verify_error(VerifyKind::StatementMalformed, "not JSON")
                                        : verify_error(VerifyKind::StatementSignatureBad))
      << name;
  // The same signature serves again because keys_holding puts one key in both lists; just the key
  // id differs.
  auto attestation =
      verify_channel_attestation(r.keys, r.message, r.keys.attestation_keys[0].key_id, r.signature_text, kNow);
  ASSERT_FALSE(attestation) << name;
  EXPECT_EQ(attestation.error(), verifies ? verify_error(VerifyKind::AttestationNotCanonical)
                                          : verify_error(VerifyKind::AttestationSignatureBad))
      << name;
}

TEST(Ed25519Vectors, PublishedVectorsVerify) {
  for (const Vector& v : kVectors) {
    const auto key = from_hex(v.public_key);
    const auto message = from_hex(v.message);
    const auto signature = from_hex(v.signature);
    const Received r = receive(key, message, signature);
    // Fatal, because the following lines read element 0.
    ASSERT_EQ(r.keys.release_keys.size(), 1u) << v.name;
    EXPECT_TRUE(std::equal(key.begin(), key.end(), r.keys.release_keys[0].public_key.begin())) << v.name;
    const auto decoded = decode_signature(r.signature_text);
    // Also fatal, since the decoded signature is dereferenced below.
    ASSERT_TRUE(decoded) << v.name;
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), decoded->begin())) << v.name;
    // The bare primitive is checked before the full verifiers. If this passes and the next call
    // fails, the cause lies in what surrounds the signature check, such as finding the key or
    // reading the text.
    EXPECT_TRUE(verify_ed25519(r.keys.release_keys[0].public_key, *decoded, r.message)) << v.name;
    expect_verifiers(r, true, v.name);
  }
}

// Calls the primitive directly with raw bytes, leaving out the trust table and base64. For TEST 2
// that means 8 message, 256 key and 512 signature flips.
TEST(Ed25519Vectors, EveryFlippedBitIsRefused) {
  for (const Vector& v : kVectors) {
    const auto key = from_hex(v.public_key);
    const auto message = from_hex(v.message);
    const auto signature = from_hex(v.signature);
    Ed25519PublicKey key_bytes{};
    // Copies as many bytes as the array holds, so each key in the table must be complete; the same
    // goes for the signature below.
    std::copy_n(key.begin(), key_bytes.size(), key_bytes.begin());
    std::array<std::uint8_t, 64> signature_bytes{};
    std::copy_n(signature.begin(), signature_bytes.size(), signature_bytes.begin());
    const std::string text = as_text(message);

    for (std::size_t bit = 0; bit < 8 * text.size(); ++bit) {
      std::string flipped = text;
      // bit / 8 picks the byte and bit % 8 the bit in it, lowest first. For the message af82, bit
      // 10 is byte 1 with mask 4, turning 82 into 86.
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
      EXPECT_FALSE(verify_ed25519(key_bytes, signature_bytes, flipped)) << v.name << ": message bit " << bit;
    }
    // A flipped key may be another point or no valid point encoding at all; both must end in
    // false.
    for (std::size_t bit = 0; bit < 8 * key_bytes.size(); ++bit) {
      Ed25519PublicKey flipped = key_bytes;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
      EXPECT_FALSE(verify_ed25519(flipped, signature_bytes, text)) << v.name << ": key bit " << bit;
    }
    // Bits 0 to 255 fall in R, the first half of the signature, and bits 256 to 511 in the scalar
    // s, so bit 256 is the lowest bit of s.
    for (std::size_t bit = 0; bit < 8 * signature_bytes.size(); ++bit) {
      std::array<std::uint8_t, 64> flipped = signature_bytes;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
      EXPECT_FALSE(verify_ed25519(key_bytes, flipped, text)) << v.name << ": signature bit " << bit;
    }
    // The message's length counts too, and the scalar must be the canonical one.
    EXPECT_FALSE(verify_ed25519(key_bytes, signature_bytes, text + '\0')) << v.name;
    // substr(1) throws on an empty string, and TEST 1 has no shorter message to try.
    if (!text.empty()) {
      EXPECT_FALSE(verify_ed25519(key_bytes, signature_bytes, text.substr(1))) << v.name;
    }
    // The base point has order L, so s + L satisfies the same curve equation as s. Only a range
    // check on the scalar can refuse it.
    EXPECT_FALSE(verify_ed25519(key_bytes, testing::with_scalar_plus_order(signature_bytes), text)) << v.name;
  }
}

// One change of each part, received as the service would send it.
TEST(Ed25519Vectors, ChangedVectorsAreRefusedByBothVerifiers) {
  for (const Vector& v : kVectors) {
    const auto key = from_hex(v.public_key);
    const auto message = from_hex(v.message);
    const auto signature = from_hex(v.signature);
    // Takes its bytes by value, so the caller's vector stays intact for the next change. It needs
    // at least one byte. In the signature, 0x80 is the top bit of s and pushes it far beyond L.
    auto flip_last = [](std::vector<std::uint8_t> bytes) {
      bytes.back() ^= 0x80;
      return bytes;
    };
    std::array<std::uint8_t, 64> signature_bytes{};
    std::copy_n(signature.begin(), signature_bytes.size(), signature_bytes.begin());
    const auto plus_order = testing::with_scalar_plus_order(signature_bytes);
    // Gives the empty message a changed form too: for TEST 1 this is a single zero byte.
    std::vector<std::uint8_t> longer = message;
    longer.push_back(0);

    const std::string name = v.name;
    if (!message.empty()) {
      expect_verifiers(receive(key, flip_last(message), signature), false, name + ": message");
    }
    expect_verifiers(receive(key, longer, signature), false, name + ": a byte more");
    // The trust table is built from the changed key, so both verifiers find it and must report a
    // bad signature.
    expect_verifiers(receive(flip_last(key), message, signature), false, name + ": key");
    expect_verifiers(receive(key, message, flip_last(signature)), false, name + ": signature");
    // The sum still fills 64 bytes and passes through base64 like any signature, so the expected
    // error is a bad signature, not a malformed text.
    expect_verifiers(receive(key, message, {plus_order.begin(), plus_order.end()}), false, name + ": s + L");
  }
}

}  // namespace
}  // namespace brenmar
