// The frame of the document fetches over a scripted transport; verified documents are
// fetched from the local test service in the e2e tests.
#include "session/plan_fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "session_fakes.h"

namespace brenmar {
namespace {

using testing::confirm;
using testing::make_harness;
using testing::plain_account;
using testing::put_session;
using testing::reply;
using testing::token_a;
using Sent = testing::ScriptedTransport::Sent;

// Fills in just the members the lookups and checks below use; no verification takes place. The
// release number serves as a marker that tells one kept plan from another.
VerifiedPlan kept(std::string flavor, Channel channel, std::int64_t release) {
  VerifiedPlan plan;
  plan.flavor = std::move(flavor);
  plan.channel = channel;
  plan.release = release;
  return plan;
}

// Runs one of the two fetches and gives its error code, or "" on success.
std::string fetch(SessionStore& store, bool plan, Channel channel) {
  // The plan fetch is fixed to the retail flavor, which the expected address and the kept-plan
  // checks rely on. The code is copied into a string because the result it comes from ends with
  // this block.
  if (plan) {
    auto got = fetch_plan(store, "retail", channel);
    return got ? "" : std::string(got.error().code());
  }
  auto got = fetch_catalog(store, channel);
  return got ? "" : std::string(got.error().code());
}

// Two refusals are made locally: a session that holds a token and an account but is not confirmed,
// and a channel the account lacks. The fetch after them passes both checks and gets its refusal
// from the service.
TEST(DocumentFetch, AsksOnlyForAConfirmedAccountAndItsChannels) {
  for (bool plan : {false, true}) {
    auto h = make_harness();
    put_session(*h.store, SignInState::TokenHeld, token_a(), plain_account());
    EXPECT_EQ(fetch(*h.store, plan, Channel::Stable), "signed_out");
    confirm(*h.store, plain_account({Channel::Stable}));
    EXPECT_EQ(fetch(*h.store, plan, Channel::Beta), "channel_not_allowed");
    // Covers both fetches above: neither may have put a request on the wire.
    EXPECT_TRUE(h.transport->sent().empty());

    h.transport->answer = [](const Sent&) { return reply(403, R"({"error":"channel_not_allowed"})"); };
    // The account does have Stable, so this code comes from the 403 answer, although it reads the
    // same as the local refusal.
    EXPECT_EQ(fetch(*h.store, plan, Channel::Stable), "channel_not_allowed");
    auto sent = h.transport->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, plan ? "https://api.example/v1/plan/retail?channel=stable"
                                    : "https://api.example/v1/addons?channel=stable");
    EXPECT_EQ(sent[0].kind, RequestKind::Get);
    EXPECT_EQ(sent[0].bearer, token_a());
    // The cap is 2 MiB, 2 * 1024 * 1024 bytes, for plans and add-on lists alike.
    EXPECT_EQ(sent[0].cap, 2'097'152u);
  }
}

TEST(DocumentFetch, MapsEveryAnswerThatIsNotADocument) {
  struct Case {
    const char* name;
    TransportResult answer;
    std::string_view code;
  };
  // The error name in the body matters, not just the status: 503 with "busy" gives catalog_busy,
  // while the bare 503 in the kept-plan test gives catalog_unreachable. The last row relies on
  // make_harness supplying default trust keys.
  const Case cases[] = {
      {"busy", reply(503, R"({"error":"busy"})"), "catalog_busy"},
      {"no release", reply(404, R"({"error":"no_release_on_channel"})"), "no_release_on_channel"},
      {"unknown flavor", reply(404, R"({"error":"unknown_flavor"})"), "unknown_flavor"},
      {"another error", reply(500, "oops"), "catalog_unreachable"},
      {"a redirect", reply(302, ""), "catalog_unreachable"},
      {"unreachable", std::unexpected(TransportFailure::Unreachable), "catalog_unreachable"},
      {"over the cap", std::unexpected(TransportFailure::TooLarge), "verification_failed"},
      {"a document without keys to check it", reply(200, "{}"), "not_available"},
  };
  for (const Case& c : cases) {
    for (bool plan : {false, true}) {
      auto h = make_harness();
      confirm(*h.store, plain_account({Channel::Stable, Channel::Beta}));
      // Makes a new answer for each request, as each row serves two fetches. Both returns must
      // have the same type for the lambda's return type to be deduced, so the failure is wrapped
      // in TransportResult explicitly.
      h.transport->answer = [&](const Sent&) {
        if (!c.answer) return TransportResult(std::unexpected(c.answer.error()));
        return reply(c.answer->status, c.answer->body_text());
      };
      EXPECT_EQ(fetch(*h.store, plan, Channel::Beta), c.code) << c.name;
      // None of these answers ends the session; a 401 does, as the next test shows.
      EXPECT_EQ(h.store->session_snapshot().state, SignInState::Confirmed) << c.name;
    }
  }
}

TEST(DocumentFetch, A401EndsTheSessionAndAChangedSessionDropsTheAnswer) {
  for (bool plan : {false, true}) {
    auto h = make_harness();
    confirm(*h.store);
    // confirm changes the session state alone, so the stored token has to be put in place by hand.
    h.tokens->secret = token_a();
    h.transport->answer = [](const Sent&) { return reply(401); };
    EXPECT_EQ(fetch(*h.store, plan, Channel::Stable), "sign_in_ended");
    EXPECT_EQ(h.store->session_snapshot().notice->code(), "sign_in_ended");
    EXPECT_FALSE(h.tokens->secret);

    confirm(*h.store);
    h.tokens->secret = token_a();
    // Swaps the session while the request is under way. The new one has the same token text and
    // account as the old, so comparing those could not reveal the change. The answer is still the
    // 401 from above, which must not end the new session.
    h.transport->during = [&](const Sent&) {
      // The lock is a temporary that ends with this statement, before confirm locks the store
      // again.
      reset_session(h.store->lock().state(), std::nullopt);
      confirm(*h.store);
    };
    EXPECT_EQ(fetch(*h.store, plan, Channel::Stable), "signed_out");
    EXPECT_EQ(h.store->session_snapshot().state, SignInState::Confirmed);
    // The token removal that follows a 401 must not reach the token of the session that took over.
    EXPECT_TRUE(h.tokens->secret);
  }
}

TEST(KeptPlans, AFetchDropsTheKeptPlanOfItsFlavorAndChannelWhateverTheAnswer) {
  auto h = make_harness();
  confirm(*h.store, plain_account({Channel::Stable, Channel::Beta}));
  {
    SessionStore::Lock held = h.store->lock();
    // Three plans that differ in flavor or channel, so each check below can tell which of them was
    // dropped.
    keep_verified_plan(held.state(), kept("retail", Channel::Stable, 1));
    keep_verified_plan(held.state(), kept("retail", Channel::Beta, 2));
    keep_verified_plan(held.state(), kept("forever", Channel::Stable, 3));
  }
  auto found = find_verified_plan(*h.store, "retail", Channel::Beta);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->release, 2);
  EXPECT_FALSE(find_verified_plan(*h.store, "forever", Channel::Beta));
  // A flavor must match in full; a prefix of a kept one finds nothing.
  EXPECT_FALSE(find_verified_plan(*h.store, "retai", Channel::Stable));

  h.transport->answer = [](const Sent&) { return reply(503); };
  // No document arrives, yet the old retail plan for Stable is gone afterwards, while its
  // neighbours in channel and in flavor stay.
  EXPECT_EQ(fetch(*h.store, true, Channel::Stable), "catalog_unreachable");
  EXPECT_FALSE(find_verified_plan(*h.store, "retail", Channel::Stable));
  EXPECT_TRUE(find_verified_plan(*h.store, "retail", Channel::Beta));
  EXPECT_TRUE(find_verified_plan(*h.store, "forever", Channel::Stable));
  // The add-on line never touches the kept plans.
  EXPECT_EQ(fetch(*h.store, false, Channel::Beta), "catalog_unreachable");
  EXPECT_TRUE(find_verified_plan(*h.store, "retail", Channel::Beta));
  // A changed session keeps nothing of the old one's plans.
  reset_session(h.store->lock().state(), std::nullopt);
  EXPECT_FALSE(find_verified_plan(*h.store, "forever", Channel::Stable));

  // An answer that arrives for an ended session leaves the new session's plan alone.
  confirm(*h.store, plain_account({Channel::Stable}));
  h.transport->during = [&](const Sent&) {
    // One lock spans both calls, so no other holder of the lock sees the new session without its
    // plan.
    SessionStore::Lock held = h.store->lock();
    reset_session(held.state(), std::nullopt);
    keep_verified_plan(held.state(), kept("retail", Channel::Stable, 9));
  };
  // For an unchanged session the scripted 503 would give catalog_unreachable; the changed session
  // takes precedence.
  EXPECT_EQ(fetch(*h.store, true, Channel::Stable), "signed_out");
  h.transport->during = nullptr;
  // The hook left the session reset. Confirming it sets state, token and account and leaves kept
  // plans as they are.
  confirm(*h.store, plain_account({Channel::Stable}));
  auto left = find_verified_plan(*h.store, "retail", Channel::Stable);
  ASSERT_TRUE(left);
  // Release 9 is the plan kept during the request. Dropping by flavor and channel after the
  // answer, without a look at the session, would have removed it.
  EXPECT_EQ(left->release, 9);
}

}  // namespace
}  // namespace brenmar
