/*
 * Checks that a release signature is accepted only when key, file, comment and announced version
 * agree, and that each fault is reported as its own kind. The tests sign a short made-up file with
 * keys generated for each test, then hand the texts to verify_release_signature. The main table
 * starts each case from a valid set of four inputs and changes one of them, so the reported kind
 * can be traced to that change. The remaining tests cover the length of the configured key and the
 * rules for the signed version.
 */
#include "updates/release_signature.h"

#include <gtest/gtest.h>

#include <functional>

#include "encoding/base64.h"
#include "minisign_test_keys.h"

namespace brenmar {
namespace {

using testing::bytes_of;
using testing::MinisignTestKey;
using testing::sign_release;
using testing::SignOptions;

// Puts the options in one expression for the table. By default the file is hashed before signing,
// the key's own id is written and the comment stays as signed; a version of nullopt leaves the
// version field out.
SignOptions signed_as(std::optional<std::string> version, bool prehashed = true,
                      std::optional<std::array<std::uint8_t, 8>> key_id = std::nullopt,
                      std::optional<std::string> trusted_comment = std::nullopt) {
  SignOptions options;
  options.version = std::move(version);
  options.prehashed = prehashed;
  options.key_id = key_id;
  options.trusted_comment = std::move(trusted_comment);
  return options;
}

// Split after \x7f so that the E of ELF is not read as a further digit of the hex escape.
constexpr std::string_view kFile =
    "\x7f"
    "ELF the new program";

std::string b64_text(std::string_view text) {
  return base64_encode(bytes_of(text));
}

// One fault: change alters any of the four inputs in place, and a case that needs a different
// signature makes it there from the current file.
struct SignatureCase {
  const char* name;
  std::function<void(std::string& file, std::string& public_key, std::string& signature, std::string& announced)>
      change;
  std::optional<UpdateFailureKind> expected;  // none: verifies
};

// GoogleTest builds a new fixture for each test, so both key pairs are fresh each time and no test
// relies on fixed key bytes.
class ReleaseSignature : public ::testing::Test {
 protected:
  MinisignTestKey key = MinisignTestKey::make();
  MinisignTestKey stranger = MinisignTestKey::make();
};

TEST_F(ReleaseSignature, EachFaultGivesItsKind) {
  const MinisignTestKey& other = stranger;
  const MinisignTestKey& own = key;
  const auto sign = [&own](std::string_view file, SignOptions options) {
    return sign_release(own, bytes_of(file), options);
  };
  // A case either alters an input after the good signature was made or signs again with other
  // options. The flipped bit turns the F of ELF, at index 3, into G without changing the length.
  // The unhashed form must verify just like the hashed one.
  const SignatureCase cases[] = {
      {"signed for the announced version", [](auto&...) {}, std::nullopt},
      {"legacy unhashed signature",
       [&](auto& file, auto&, auto& signature, auto&) { signature = sign(file, signed_as("2.0.0", false)); },
       std::nullopt},
      {"tampered file", [](auto& file, auto&...) { file += "!"; }, UpdateFailureKind::SignatureMismatch},
      {"one bit of the file flipped", [](auto& file, auto&...) { file[3] ^= 1; }, UpdateFailureKind::SignatureMismatch},
      {"wrong key id",
       [&](auto& file, auto&, auto& signature, auto&) {
         // Only the id written beside the signature changes; the key and the signed bytes stay
         // right. The refusal therefore comes from comparing the ids.
         auto id = own.key_id;
         id[0] ^= 0xff;
         signature = sign(file, signed_as("2.0.0", true, id));
       },
       UpdateFailureKind::SignatureMismatch},
      {"signed by another key under the configured id",
       [&](auto& file, auto&, auto& signature, auto&) {
         // The reverse of the case above: the id is the configured one, but the signature was made
         // with another secret key, so a matching id alone must not be enough.
         signature = sign_release(other, bytes_of(file), signed_as("2.0.0", true, own.key_id));
       },
       UpdateFailureKind::SignatureMismatch},
      {"another configured key", [&](auto&, auto& public_key, auto&...) { public_key = other.public_key_text(); },
       UpdateFailureKind::SignatureMismatch},
      {"trusted comment changed after signing",
       [&](auto& file, auto&, auto& signature, auto&) {
         // The new comment still names version 2.0.0, so a check of the version alone would pass.
         // Only the global signature, made over the original comment, reveals the change.
         signature = sign(file, signed_as("2.0.0", true, std::nullopt, "timestamp:1\tversion:2.0.0"));
       },
       UpdateFailureKind::SignatureMismatch},
      {"signature text not base64", [](auto&, auto&, auto& signature, auto&) { signature = "not base64!"; },
       UpdateFailureKind::InvalidBase64},
      {"public key not base64", [](auto&, auto& public_key, auto&...) { public_key.insert(10, "*"); },
       UpdateFailureKind::InvalidBase64},
      {"signature not UTF-8", [](auto&, auto&, auto& signature, auto&) { signature = b64_text("\xff\xfe\n"); },
       UpdateFailureKind::InvalidUtf8},
      {"public key not UTF-8", [](auto&, auto& public_key, auto&...) { public_key = b64_text("\xc3\x28"); },
       UpdateFailureKind::InvalidUtf8},
      {"signature of three lines",
       [](auto&, auto&, auto& signature, auto&) {
         // The fourth line, which holds the global signature, is absent. The text itself is sound
         // base64 and UTF-8, so the kind is a mismatch and not a decoding error.
         signature = b64_text("untrusted comment: x\nRWQ=\ntrusted comment: y\n");
       },
       UpdateFailureKind::SignatureMismatch},
      {"public key of one line",
       [](auto&, auto& public_key, auto&...) { public_key = b64_text("untrusted comment: key\n"); },
       UpdateFailureKind::SignatureMismatch},
      {"signed for another version", [](auto&, auto&, auto&, auto& announced) { announced = "2.0.1"; },
       UpdateFailureKind::SignedVersionMismatch},
      {"signed without a version",
       [&](auto& file, auto&, auto& signature, auto&) { signature = sign(file, signed_as(std::nullopt)); },
       UpdateFailureKind::UnsignedVersion},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, so a change made by one cannot reach the next.
    std::string file(kFile);
    std::string public_key = key.public_key_text();
    std::string signature = sign(file, signed_as("2.0.0"));
    std::string announced = "2.0.0";
    // Each case changes what it names; the file is signed before the change.
    c.change(file, public_key, signature, announced);
    // The final true requires a signed version, which the last two cases of the table depend on.
    const auto result = verify_release_signature(bytes_of(file), {public_key, signature, announced, true});
    if (!c.expected) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.expected);
      // Faults of encoding and of version must count as signature failures too, not just a failed
      // comparison of keys or bytes.
      EXPECT_TRUE(is_signature_failure(result.error()));
    }
  }
}

TEST_F(ReleaseSignature, ConfiguredKeyHasTheFormOfTheSettings) {
  // 152 characters of base64 for the 114-byte two-line text.
  const std::string text = key.public_key_text();
  EXPECT_EQ(text.size(), 152u);
  const auto decoded = base64_decode(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 114u);
}

// The signature is valid but its comment has no version field. With the last member false that is
// accepted; with true the table above expects UnsignedVersion for such a signature.
TEST_F(ReleaseSignature, VersionOnlyCheckedWhenRequired) {
  const std::string signature = sign_release(key, bytes_of(kFile), signed_as(std::nullopt));
  const std::string public_key = key.public_key_text();
  const SignatureCheck check{public_key, signature, "2.0.0", false};
  EXPECT_TRUE(verify_release_signature(bytes_of(kFile), check).has_value());
}

TEST_F(ReleaseSignature, VersionFieldMustMatchWhole) {
  // A version that merely begins with the announced one is another version.
  const std::string rc = sign_release(key, bytes_of(kFile), signed_as("2.0.0-rc"));
  // Key, file and comment all verify here, so the comparison of versions is the one thing left
  // that can refuse it.
  const auto result = verify_release_signature(bytes_of(kFile), {key.public_key_text(), rc, "2.0.0", true});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), UpdateFailureKind::SignedVersionMismatch);
}

}  // namespace
}  // namespace brenmar
