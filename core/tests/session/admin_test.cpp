/*
 * Checks the creator's requests, from the bodies they send to the way their answers become results
 * or error codes, and then the signature check on a release. The request tests confirm a creator
 * account, script one answer, make the call and compare both the result and the recorded request.
 * The signature test makes its own keys and signs its own statements. One pack text, kPackText,
 * runs through the file: it is parsed for publishing, embedded in signed statements and compared
 * with the pack read back.
 */
#include "session/admin_requests.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>

#include "encoding/base64.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "sample_pack.h"
#include "session_fakes.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::confirm;
using testing::kPackText;
using testing::make_harness;
using testing::plain_account;
using testing::reply;
using Sent = testing::ScriptedTransport::Sent;

// The text has to be in canonical form already, because later checks expect writing this pack out
// to give kPackText back byte for byte.
Pack sample_pack() {
  auto pack = read_pack_document(kPackText);
  EXPECT_TRUE(pack);
  return *pack;
}

// A code counts only as a text in the top-level error member, spelled exactly. Other case,
// nesting, a wrong type or broken JSON all fall back to publish_failed, so a server's unknown word
// never becomes a code of its own.
TEST(PublishErrorCode, TakesOnlyTheKnownRefusals) {
  struct Case {
    std::string body;
    std::string_view code;
  };
  const Case cases[] = {
      {R"({"error":"number_taken"})", "number_taken"},
      {R"({"error":"earlier_publish_completed"})", "earlier_publish_completed"},
      {R"({"error":"publish_in_progress"})", "publish_in_progress"},
      {R"({"error":"release_too_large"})", "release_too_large"},
      {R"({"error":"revisions_out_of_order"})", "revisions_out_of_order"},
      {R"({"error":"publish_refused"})", "publish_refused"},
      {R"({"error":"not_on_beta_yet","detail":"x"})", "not_on_beta_yet"},
      {R"({"error":"forbidden"})", "publish_failed"},
      {R"({"error":"NUMBER_TAKEN"})", "publish_failed"},
      {R"({"error":""})", "publish_failed"},
      {R"({"error":5})", "publish_failed"},
      {R"({"detail":{"error":"number_taken"}})", "publish_failed"},
      {R"(["number_taken"])", "publish_failed"},
      {"", "publish_failed"},
      {"{\"error\":\"number_taken\"", "publish_failed"},
  };
  for (const Case& c : cases) {
    CommandError error = publish_error_code(c.body);
    EXPECT_EQ(error.code(), c.code) << c.body;
    // Compares the whole error, so whatever it carries besides the code must match the standard
    // one too.
    EXPECT_EQ(error, error_message_for_code(c.code));
  }
}

// One entry without a usable number or channels array refuses the whole list, so a caller never
// takes a partial list for a complete one. The other members are lenient: an impossible date
// becomes no date, and a beenOnStable of "yes" reads as false.
TEST(ReleaseListFromAnswer, ReadsEveryEntryOrNone) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<std::vector<AdminRelease>> list;
  };
  // Milliseconds since 1970: 20,089 days of 86,400,000 each.
  const std::int64_t at = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
  const Case cases[] = {
      {"empty", R"({"releases":[]})", std::vector<AdminRelease>{}},
      {"two entries",
       R"({"releases":[{"number":3,"publishedAt":"2025-01-01T00:00:00Z","channels":["beta"],"beenOnStable":false},)"
       R"({"number":2,"channels":["stable","gamma",7],"beenOnStable":true}]})",
       std::vector<AdminRelease>{{3, at, {Channel::Beta}, false}, {2, std::nullopt, {Channel::Stable}, true}}},
      {"an impossible date",
       R"({"releases":[{"number":1,"publishedAt":"2025-02-30T00:00:00Z","channels":[],"beenOnStable":"yes"}]})",
       std::vector<AdminRelease>{{1, std::nullopt, {}, false}}},
      {"a fractional number", R"({"releases":[{"number":3.5,"channels":[]}]})", std::nullopt},
      {"a number past 2^53-1", R"({"releases":[{"number":9007199254740992,"channels":[]}]})", std::nullopt},
      {"no channels", R"({"releases":[{"number":1}]})", std::nullopt},
      {"an empty entry", R"({"releases":[{}]})", std::nullopt},
      {"an entry that is not an object", R"({"releases":[1]})", std::nullopt},
      {"releases not an array", R"({"releases":{}})", std::nullopt},
      {"no releases", R"({"list":[]})", std::nullopt},
      {"not an object", "[]", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each row must be valid JSON, so a refusal comes from the list reader. That includes 3.5 and
    // 9007199254740992, which is 2^53, the first whole number past the accepted range.
    auto value = json_parse(c.json, 1 << 20, 32);
    ASSERT_TRUE(value) << c.name;
    auto list = release_list_from_answer(*value);
    if (c.list) {
      ASSERT_TRUE(list) << c.name;
      EXPECT_EQ(*list, *c.list) << c.name;
    } else {
      ASSERT_FALSE(list) << c.name;
      EXPECT_EQ(list.error().code(), "catalog_unexpected") << c.name;
    }
  }
}

TEST(AdminRequests, ReadTheirAnswersStrictly) {
  auto h = make_harness();
  confirm(*h.store, plain_account({Channel::Stable, Channel::Beta}, true));
  struct Case {
    const char* name;
    TransportResult answer;
    std::string_view code;  // empty: success
  };
  const std::string release = R"({"manifest":"m","keyId":"k","signature":"s","more":1})";
  // Unknown members such as more are ignored, but the three texts must all be present. A 403 gives
  // catalog_unreachable here, whereas fetch_account reports the same status as catalog_unexpected.
  const Case cases[] = {
      {"a release", reply(200, release), ""},
      {"missing signature", reply(200, R"({"manifest":"m","keyId":"k"})"), "catalog_unexpected"},
      {"a key id that is not a text", reply(200, R"({"manifest":"m","keyId":1,"signature":"s"})"),
       "catalog_unexpected"},
      {"not an object", reply(200, "[]"), "catalog_unexpected"},
      {"not JSON", reply(200, "<html>"), "catalog_unexpected"},
      {"not UTF-8", reply(200, "{\"manifest\":\"\xff\"}"), "catalog_unexpected"},
      {"over 2 MiB", reply(200, "\"" + std::string(2 * 1024 * 1024, 'x') + "\""), "catalog_unexpected"},
      {"not found", reply(404, R"({"error":"not_found"})"), "catalog_unreachable"},
      {"forbidden", reply(403, R"({"error":"forbidden"})"), "catalog_unreachable"},
      {"ended", reply(401), "sign_in_ended"},
      {"unreachable", std::unexpected(TransportFailure::Unreachable), "catalog_unreachable"},
  };
  for (const Case& c : cases) {
    // Confirmed again for each row because a 401 ends the session. Without this, the unreachable
    // row would follow the ended one with no token to send.
    confirm(*h.store, plain_account({Channel::Stable}, true));
    // Drops the earlier rows' requests, so the count of one and the first entry below belong to
    // this row.
    h.transport->clear();
    h.transport->answer = [&](const Sent&) {
      if (!c.answer) return TransportResult(std::unexpected(c.answer.error()));
      return reply(c.answer->status, c.answer->body_text());
    };
    auto got = fetch_admin_release(*h.store, "forever", 12);
    ASSERT_EQ(h.transport->sent().size(), 1u);
    EXPECT_EQ(h.transport->sent()[0].address, "https://api.example/v1/admin/releases/forever/12");
    EXPECT_EQ(h.transport->sent()[0].cap, 2'097'152u);
    if (c.code.empty()) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, (SignedRelease{"m", "k", "s"}));
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().code(), c.code) << c.name;
    }
  }
  confirm(*h.store, plain_account({Channel::Stable}, true));
  h.transport->clear();
  h.transport->answer = [](const Sent&) { return reply(200, R"({"releases":[]})"); };
  auto list = fetch_admin_releases(*h.store, "retail");
  ASSERT_TRUE(list);
  // The call returns the answer as a JSON value. Turning it into AdminRelease entries is the
  // separate job of release_list_from_answer.
  EXPECT_EQ(json_write(*list), R"({"releases":[]})");
  EXPECT_EQ(h.transport->sent()[0].address, "https://api.example/v1/admin/releases/retail");
  EXPECT_EQ(h.transport->sent()[0].cap, 1'048'576u);
}

TEST(AdminRequests, PublishAndChannelChangeSendTheirBodies) {
  auto h = make_harness();
  confirm(*h.store, plain_account({Channel::Stable}, true));
  const Pack pack = sample_pack();
  const std::string body = publish_pack_body(pack, 7);
  EXPECT_EQ(body, "{\"number\":7,\"pack\":" + std::string(kPackText) + "}");

  struct Case {
    const char* name;
    TransportResult answer;
    std::optional<std::int64_t> number;
    std::string_view code;
  };
  // Success takes a 201 and a whole number, and the number returned is the server's: 7 is sent and
  // 8 comes back. A 201 without a readable number is catalog_unexpected rather than
  // publish_failed, since the server did report a creation.
  const Case cases[] = {
      {"created", reply(201, R"({"number":8,"at":"x"})"), 8, ""},
      {"created without a number", reply(201, R"({"at":"x"})"), std::nullopt, "catalog_unexpected"},
      {"created with a fraction", reply(201, R"({"number":8.5})"), std::nullopt, "catalog_unexpected"},
      {"created, not JSON", reply(201, "ok"), std::nullopt, "catalog_unexpected"},
      {"200 is not created", reply(200, R"({"number":8})"), std::nullopt, "publish_failed"},
      {"taken", reply(409, R"({"error":"number_taken"})"), std::nullopt, "number_taken"},
      {"ended", reply(401), std::nullopt, "sign_in_ended"},
  };
  for (const Case& c : cases) {
    confirm(*h.store, plain_account({Channel::Stable}, true));
    h.transport->clear();
    // Reads the answer without checking for a transport failure, which works because every row
    // here holds a reply. A row with a failure would need the branch used in the fetch test.
    h.transport->answer = [&](const Sent&) { return reply(c.answer->status, c.answer->body_text()); };
    auto published = publish_pack(*h.store, "retail", pack, 7);
    auto sent = h.transport->sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].address, "https://api.example/v1/admin/publish/retail/pack");
    EXPECT_EQ(sent[0].kind, RequestKind::PostJson);
    EXPECT_EQ(sent[0].body, body);
    EXPECT_EQ(sent[0].cap, 65'536u);
    if (c.number) {
      ASSERT_TRUE(published) << c.name;
      EXPECT_EQ(*published, *c.number);
    } else {
      ASSERT_FALSE(published) << c.name;
      EXPECT_EQ(published.error().code(), c.code) << c.name;
    }
  }

  confirm(*h.store, plain_account({Channel::Stable}, true));
  h.transport->clear();
  h.transport->answer = [](const Sent&) { return reply(200); };
  ASSERT_TRUE(publish_to_channel(*h.store, "forever", 12));
  h.transport->answer = [](const Sent&) { return reply(409, R"({"error":"not_on_beta_yet"})"); };
  auto refused = publish_to_channel(*h.store, "forever", 13);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "not_on_beta_yet");
  // The reverse of publishing a pack: a channel change succeeds on 200, and 201 counts as a
  // failure.
  h.transport->answer = [](const Sent&) { return reply(201); };
  EXPECT_EQ(testing::error_of(publish_to_channel(*h.store, "forever", 13)).code(), "publish_failed");
  auto sent = h.transport->sent();
  // The transport is not cleared between the three calls, so the refused ones are counted as well.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].address, "https://api.example/v1/admin/channels/forever/stable");
  EXPECT_EQ(sent[0].kind, RequestKind::PutJson);
  EXPECT_EQ(sent[0].body, "{\"release\":12}");
}

// A release key made for the test.
struct ReleaseKey {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  std::string id;

  ReleaseKey() {
    // libsodium has to be initialised before the key pair is made. It returns 0 the first time and
    // 1 when already done, so the second key built in a test also passes.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key.data(), secret_key.data());
    // The id is worked out from the public key, so this must follow the key pair call.
    id = check_key_id(KeyList::Release, Environment::Production, public_key);
  }
  std::string sign(std::string_view text) const {
    std::array<std::uint8_t, 64> signature{};
    // Signs the exact bytes of the text. The length output is left null because a detached
    // signature always fills 64 bytes.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                         secret_key.data());
    return base64_encode(signature);
  }
};

TEST(VerifyReleaseSignature, ChecksTheStatementAndReadsItsPack) {
  const ReleaseKey active;
  const ReleaseKey revoked;
  TrustKeys keys;
  keys.release_keys = {{active.id, active.public_key, KeyStatus::Active},
                       {revoked.id, revoked.public_key, KeyStatus::Revoked}};
  auto h = make_harness(testing::fake_environment(), keys);
  // The extra text goes in after the schema member, so it must be empty or begin with a comma.
  auto statement = [](const ReleaseKey& key, std::string_view extra, int schema = 1) {
    return R"({"environment":"production","keyId":")" + key.id +
           R"(","purpose":"brenmar-ui/release/v1","release":{"number":3},"schema":)" + std::to_string(schema) +
           std::string(extra) + "}";
  };
  const std::string with_pack = ",\"flavor\":{\"id\":\"retail\"},\"pack\":" + std::string(kPackText);
  struct Case {
    const char* name;
    SignedRelease release;
    std::string_view code;  // empty: verified
    bool pack;
  };
  const std::string good = statement(active, with_pack);
  const std::string bare = statement(active, "");
  const std::string by_revoked = statement(revoked, with_pack);
  const std::string newer = statement(active, with_pack, 2);
  const std::string bad_pack = statement(active, ",\"flavor\":{\"id\":\"forever\"},\"pack\":" + std::string(kPackText));
  // Apart from the changed, unknown-key and unsigned rows, each statement carries a good signature
  // from the key it names, so the refusal comes from a later rule. A revoked key gives
  // release_not_installable and schema 2 gives update_needed. The added space leaves valid JSON
  // but different bytes, which the signature no longer covers.
  const Case cases[] = {
      {"with a pack", {good, active.id, active.sign(good)}, "", true},
      {"without a pack", {bare, active.id, active.sign(bare)}, "", false},
      {"changed after signing", {good + " ", active.id, active.sign(good)}, "verification_failed", false},
      {"an unknown key", {good, "release-production-000000000000", active.sign(good)}, "verification_failed", false},
      {"a revoked key", {by_revoked, revoked.id, revoked.sign(by_revoked)}, "release_not_installable", false},
      {"a newer schema", {newer, active.id, active.sign(newer)}, "update_needed", false},
      {"a pack of another family", {bad_pack, active.id, active.sign(bad_pack)}, "verification_failed", false},
      {"no signature", {good, active.id, ""}, "verification_failed", false},
  };
  for (const Case& c : cases) {
    auto got = verify_release_signature(*h.store, c.release);
    if (c.code.empty()) {
      ASSERT_TRUE(got) << c.name;
      // There are two layers: the outer result says the statement was verified, the inner optional
      // whether it held a pack. A statement without one still verifies.
      EXPECT_EQ(got->has_value(), c.pack) << c.name;
      if (c.pack) {
        EXPECT_EQ(pack_canonical_text(**got), kPackText);
      }
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().code(), c.code) << c.name;
    }
  }
}

}  // namespace
}  // namespace brenmar
