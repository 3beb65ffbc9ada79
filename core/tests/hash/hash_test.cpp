/*
 * Checks the small building blocks for bytes that must be exact or must not linger: SHA-256 and
 * its hex text, a writer that caps and hashes what it passes on, random ids, base64, and
 * SecretText. The writer sits between a caller and a ByteSink, so its tests compare what reached
 * the sink with the count and digest it reports. The last tests look at the raw memory of a
 * SecretText after it is cleared or destroyed.
 */
#include <gtest/gtest.h>

#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"
#include "hash/capped_hash_writer.h"
#include "hash/sha256.h"
#include "secrets/random.h"
#include "secrets/secret.h"

namespace brenmar {
namespace {

constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Text, KnownDigests) {
  EXPECT_EQ(sha256_hex(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), kAbc);
  // The incremental form agrees with the one-shot form across chunk boundaries.
  std::string big(1000003, 'x');
  Sha256 h;
  // A step of 4097 is 64 * 64 + 1, so each chunk starts one byte further into a 64-byte hash block
  // and the carry-over between updates is exercised. The last of the 245 chunks holds 335 bytes.
  for (std::size_t i = 0; i < big.size(); i += 4097) h.update(std::string_view(big).substr(i, 4097));
  EXPECT_EQ(bytes_to_hex(h.finish()), sha256_hex(big));
}

TEST(Sha256Text, ParsesOnlyLowerCaseHexOfExactLength) {
  auto digest = parse_sha256_hex(kAbc);
  ASSERT_TRUE(digest);
  EXPECT_EQ(bytes_to_hex(*digest), kAbc);
  std::string upper = kAbc;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  std::string with_g = kAbc;
  with_g[10] = 'g';
  // 62 digits and one 2-byte character make exactly 64 bytes, so the length test passes and the
  // digit test has to refuse it.
  std::string with_utf8 = std::string(kAbc).substr(0, 62) + "\xc3\xa9";
  for (const std::string& bad :
       {upper, std::string(kAbc).substr(0, 63), std::string(kAbc) + "0", with_g, with_utf8, std::string()}) {
    EXPECT_FALSE(parse_sha256_hex(bad)) << bad;
  }
}

TEST(Sha256Text, HexOfBytes) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xFF};
  EXPECT_EQ(bytes_to_hex(bytes), "000fff");
  EXPECT_EQ(bytes_to_hex({}), "");
  // hex_lower appends to the text it is given, so the "x" must survive.
  std::string out = "x";
  hex_lower(out, bytes);
  EXPECT_EQ(out, "x000fff");
}

// A destination that keeps whatever it is given, so a test can see exactly what got through. With
// `fail` set it reports a full disk before keeping anything.
class RecordingSink final : public ByteSink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    if (fail) return std::unexpected(IoError::from_errno(ENOSPC));
    bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  }
  std::string bytes;
  bool fail = false;
};

TEST(CappedHashWriter, StopsAtTheCap) {
  RecordingSink sink;
  CappedHashWriter w(sink, 10);
  EXPECT_TRUE(w.write(as_bytes("abcd")));
  // 4 + 6 bytes reach the cap of 10 exactly, which is still accepted; the next single byte is what
  // goes over.
  EXPECT_TRUE(w.write(as_bytes("efghij")));
  auto over = w.write(as_bytes("k"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "larger than the file allowed");
  // An errno of 0 marks the refusal as the writer's own and not an error from the destination.
  EXPECT_EQ(over.error().errno_value, 0);
  EXPECT_TRUE(w.over_cap());
  EXPECT_EQ(w.count(), 10u);
  EXPECT_EQ(sink.bytes, "abcdefghij");
  // The digest covers the bytes that were passed on and leaves out the refused one.
  EXPECT_EQ(bytes_to_hex(w.digest()), sha256_hex(std::string_view("abcdefghij")));
}

TEST(CappedHashWriter, EdgeCases) {
  {
    RecordingSink sink;
    CappedHashWriter w(sink, 10);
    // A chunk that would cross the cap is refused whole. Its first 10 bytes would have fitted, yet
    // none of them reach the sink.
    EXPECT_FALSE(w.write(as_bytes("0123456789a")));
    EXPECT_TRUE(w.over_cap());
    EXPECT_EQ(sink.bytes, "");
  }
  {
    RecordingSink sink;
    CappedHashWriter w(sink, 0);
    // An empty write fits even under a cap of 0, and the digest is then that of no data.
    EXPECT_TRUE(w.write({}));
    EXPECT_FALSE(w.write(as_bytes("a")));
    EXPECT_EQ(bytes_to_hex(w.digest()), sha256_hex(std::string_view()));
  }
  {
    // A failing destination passes its error on with the flag clear.
    RecordingSink sink;
    sink.fail = true;
    CappedHashWriter w(sink, 100);
    auto r = w.write(as_bytes("abc"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().errno_value, ENOSPC);
    EXPECT_FALSE(w.over_cap());
  }
}

TEST(RandomId, EightHexCharactersOrNone) {
  auto id = random_hex_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 8u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  // A random source that reports failure must give no id at all, since one built from an unfilled
  // buffer would be predictable.
  EXPECT_EQ(random_hex_id([](std::span<std::uint8_t>) { return false; }), std::nullopt);
  // Eight hex characters need 4 random bytes, so this source fills A0 to A3 and the id spells them
  // in order.
  auto fixed = random_hex_id([](std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
    return true;
  });
  EXPECT_EQ(fixed, "a0a1a2a3");
}

TEST(Base64, StrictForms) {
  // These bytes are chosen to hit both characters that differ between the alphabets: fb ff 01
  // splits into the 6-bit values 62, 63, 60 and 1, which gives "+/8B" or "-_8B".
  const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0x01};
  EXPECT_EQ(base64_encode(bytes), "+/8B");
  EXPECT_EQ(base64_encode(bytes, Base64Form::UrlSafeNoPad), "-_8B");
  EXPECT_EQ(base64_decode("+/8B"), bytes);
  EXPECT_EQ(base64_decode("-_8B", Base64Form::UrlSafeNoPad), bytes);
  EXPECT_EQ(base64_decode("YQ=="), std::vector<std::uint8_t>{'a'});
  EXPECT_EQ(base64_decode("YQ", Base64Form::StandardNoPad), std::vector<std::uint8_t>{'a'});
  struct Bad {
    const char* text;
    Base64Form form;
  };
  // In "YR==" the R is 010001. Its first two bits finish the byte 'a' and the other four should be
  // zero, as in Q (010000). Refusing stray bits leaves one valid spelling for each byte string.
  for (const Bad& b :
       {Bad{"YQ", Base64Form::Standard}, Bad{"YQ=", Base64Form::Standard},
        Bad{"YR==", Base64Form::Standard},  // stray bits
        Bad{"YQ==", Base64Form::StandardNoPad}, Bad{"-_8B", Base64Form::Standard}, Bad{"+/8B", Base64Form::UrlSafe},
        Bad{"+/8 B", Base64Form::Standard}, Bad{"+/8B\n", Base64Form::Standard}, Bad{"Y", Base64Form::StandardNoPad}}) {
    EXPECT_EQ(base64_decode(b.text, b.form), std::nullopt) << b.text;
  }
}

TEST(SecretText, WipesItsStorage) {
  SecretText s("a short secret");
  // The pointer stays usable after clear() because a 14-byte text lies in the object's inline
  // buffer and the object itself is still alive.
  const char* inline_storage = s.view().data();
  s.clear();
  EXPECT_TRUE(s.empty());
  // The inline buffer was zeroed before the text was emptied.
  EXPECT_EQ(std::string(inline_storage, 14), std::string(14, '\0'));
  SecretText moved("x");
  SecretText other(std::move(moved));
  EXPECT_EQ(other.view(), "x");
  EXPECT_TRUE(moved.empty());
}

// Whether any three bytes in a row of `secret` appear in `bytes`. The object's own
// pointer and capacity may hold a single byte of any value by chance; three in a row
// of the secret are a leftover copy.
bool holds_part_of(std::span<const unsigned char> bytes, std::string_view secret) {
  std::string_view seen(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The window slides by one byte: "tok3nXY" is searched as "tok", "ok3", "k3n", "3nX" and "nXY".
  // A secret under three bytes has no window and would be reported as absent.
  for (std::size_t i = 0; i + 3 <= secret.size(); ++i) {
    if (seen.find(secret.substr(i, 3)) != std::string_view::npos) return true;
  }
  return false;
}

// Builds a SecretText in a buffer of our own, destroys it and reads what is left of its
// own bytes (the short-string buffer among them) for any part of the secret.
TEST(SecretText, LeavesNoPartOfTheSecretInItsOwnBytes) {
  const std::string short_secret = "tok3nXY";                                       // fits the inline buffer
  const std::string long_secret = "eyJhbGciOi.Jq7w-Zk2mPvR9sLx4TfB8nYdC0hGuE6aKj";  // does not
  struct Case {
    const char* name;
    std::string secret;
    void (*build)(SecretText& s, std::string_view secret);
  };
  const Case cases[] = {
      {"short, made whole", short_secret, [](SecretText& s, std::string_view t) { s = SecretText(t); }},
      {"long, made whole", long_secret, [](SecretText& s, std::string_view t) { s = SecretText(t); }},
      {"short, appended", short_secret, [](SecretText& s, std::string_view t) { s.append(t); }},
      // A form begun short that grows out of the inline buffer: "token=" and the token.
      {"grown from short to long", "token=" + long_secret,
       [](SecretText& s, std::string_view t) {
         // The first 13 bytes fit inline and the rest forces a move to the heap, so the inline
         // buffer could keep "token=eyJhbGc" if growth did not wipe it.
         s.append(t.substr(0, 13));
         s.append(t.substr(13));
       }},
      {"grown a byte at a time", long_secret,
       [](SecretText& s, std::string_view t) {
         for (char c : t) s.append(std::string_view(&c, 1));
       }},
      {"moved out", long_secret,
       [](SecretText& s, std::string_view t) {
         // Five bytes sit inline when the move happens, and the object is then used again, so both
         // the moved-out remains and the refill are tested.
         s.append(t.substr(0, 5));
         SecretText taken(std::move(s));
         s.append(t);
       }},
      {"cleared and refilled", short_secret,
       [](SecretText& s, std::string_view t) {
         s.append(t);
         s.clear();
         s.append(t);
       }},
  };
  for (const Case& c : cases) {
    // The buffer starts zeroed, so any part of the secret found in it later was put there by the
    // object. It has the alignment of SecretText, which placement new requires.
    alignas(SecretText) unsigned char place[sizeof(SecretText)] = {};
    auto* s = new (place) SecretText();
    c.build(*s, c.secret);
    ASSERT_EQ(s->view(), c.secret) << c.name;
    // The destructor is called by hand because the object was made with placement new. The buffer
    // outlives it, so its bytes can still be searched.
    s->~SecretText();
    EXPECT_FALSE(holds_part_of(place, c.secret)) << c.name;
  }
}

}  // namespace
}  // namespace brenmar
