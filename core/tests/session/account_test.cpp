/*
 * Runs the account calls against the scripted transport and fake token store that make_harness
 * sets up. Two tests feed tables of input straight to the profile reader and the avatar address
 * check. The others put the session in a starting state, script an answer, make the call and look
 * at what it may have changed: the session state and notice, the stored token and the requests
 * sent. Sign-out and revocation form a sequence, since revoke_token needs the token and generation
 * that sign_out_session hands back.
 */
#include "session/account.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/error_code.h"
#include "session/avatar_url.h"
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

// The login and the access object decide whether there is a profile at all, while the optional
// texts only degrade. A missing, empty or non-text display name falls back to the login, so login
// "a" with displayName 5 shows as "a". An avatar that is not a text, or is over 512 bytes, is
// dropped.
TEST(ReadAccountProfile, AppliesTheMemberRules) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<AccountProfile> profile;
  };
  const std::string access = R"("access":{"channels":["stable"],"creator":false})";
  auto account = [](std::string login, std::string display, std::optional<std::string> avatar,
                    std::vector<Channel> channels, bool creator) {
    return std::optional<AccountProfile>(AccountProfile{login, display, avatar, channels, creator});
  };
  // Channels keep their order and repeats, and unknown or non-text entries are passed over:
  // ["beta","gamma",1,"stable","beta"] gives Beta, Stable, Beta. A channels member that is not an
  // array refuses the whole body.
  const Case cases[] = {
      {"full",
       R"({"account":{"login":"a","displayName":"A B","avatar":"https://x/y.png"},)"
       R"("access":{"channels":["beta","stable"],"creator":true},"other":1})",
       account("a", "A B", "https://x/y.png", {Channel::Beta, Channel::Stable}, true)},
      {"empty display name", R"({"account":{"login":"a","displayName":""},)" + access + "}",
       account("a", "a", std::nullopt, {Channel::Stable}, false)},
      {"display name not a text", R"({"account":{"login":"a","displayName":5},)" + access + "}",
       account("a", "a", std::nullopt, {Channel::Stable}, false)},
      {"avatar not a text", R"({"account":{"login":"a","avatar":null},)" + access + "}",
       account("a", "a", std::nullopt, {Channel::Stable}, false)},
      {"avatar of 512 bytes", R"({"account":{"login":"a","avatar":")" + std::string(512, 'v') + "\"}," + access + "}",
       account("a", "a", std::string(512, 'v'), {Channel::Stable}, false)},
      {"avatar of 513 bytes", R"({"account":{"login":"a","avatar":")" + std::string(513, 'v') + "\"}," + access + "}",
       account("a", "a", std::nullopt, {Channel::Stable}, false)},
      {"channels with strangers and repeats",
       R"({"account":{"login":"a"},"access":{"channels":["beta","gamma",1,"stable","beta"],"creator":false}})",
       account("a", "a", std::nullopt, {Channel::Beta, Channel::Stable, Channel::Beta}, false)},
      {"empty login", R"({"account":{"login":""},)" + access + "}", std::nullopt},
      {"login not a text", R"({"account":{"login":1},)" + access + "}", std::nullopt},
      {"no account", "{" + access + "}", std::nullopt},
      {"account not an object", R"({"account":[],)" + access + "}", std::nullopt},
      {"no access", R"({"account":{"login":"a"}})", std::nullopt},
      {"channels not an array", R"({"account":{"login":"a"},"access":{"channels":"stable","creator":false}})",
       std::nullopt},
      {"creator not a boolean", R"({"account":{"login":"a"},"access":{"channels":[],"creator":1}})", std::nullopt},
      {"no creator", R"({"account":{"login":"a"},"access":{"channels":[]}})", std::nullopt},
      {"root an array", "[]", std::nullopt},
      {"not JSON", "{", std::nullopt},
      {"not UTF-8", "{\"account\":{\"login\":\"\xff\"}," + access + "}", std::nullopt},
      {"repeated member", R"({"account":{"login":"a"},"account":{"login":"b"},)" + access + "}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_account_profile(c.body), c.profile) << c.name;
  // Over 2 MiB is refused before parsing.
  std::string big = R"({"account":{"login":"a"},)" + access + ",\"pad\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
  // The padding alone is 2,097,152 bytes and the rest is a well-formed body with a usable account,
  // so size is the one reason left for a refusal.
  EXPECT_FALSE(read_account_profile(big));
}

// An address has to start with one of the two bases and go on with a slash and at least one more
// character. The slash is what turns down a longer host name that merely begins with the site's.
TEST(IsAllowedAvatarUrl, AdmitsPlainPathsOnTheTwoHosts) {
  const std::string site = "https://id.example";
  const std::string images = "https://images.example";
  struct Case {
    const char* name;
    std::string address;
    // Varies by row because the base is checked too: a plain http or cut-short base refuses even
    // an address that begins with it.
    std::string base;
    bool ok;
  };
  // The site is 18 bytes, so a slash and 493 letters bring the address to exactly 512, the longest
  // admitted. The last row adds one letter.
  const std::string long_path = "/" + std::string(512 - site.size() - 1, 'a');
  const Case cases[] = {
      {"site path", site + "/avatars/u_1-2.png", site, true},
      {"image host path", images + "/a/b", site, true},
      {"one slash is too short", site + "/", site, false},
      {"nothing after the base", site, site, false},
      {"query", site + "/a.png?s=1", site, false},
      {"fragment", site + "/a.png#x", site, false},
      {"escape", site + "/a%20b.png", site, false},
      {"colon", site + "/a:b", site, false},
      {"dot dot", site + "/a/../b", site, false},
      {"double slash", site + "/a//b", site, false},
      {"base continued by a host name", "https://id.example.evil/a.png", site, false},
      {"another host", "https://other.example/a.png", site, false},
      {"http site base", "http://id.example/a.png", "http://id.example", false},
      {"short base", "https:/a/a.png", "https:/", false},
      {"512 bytes", site + long_path, site, true},
      {"513 bytes", site + long_path + "a", site, false},
  };
  for (const Case& c : cases) {
    auto got = is_allowed_avatar_url(c.address, c.base, images);
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    if (got) {
      EXPECT_EQ(*got, c.address) << c.name;
    }
  }
}

// Has to describe the same account as plain_account() without arguments, because the usable row of
// the FetchAccount table compares the two.
const char kGoodAccount[] =
    R"({"account":{"login":"tester","displayName":"Test User"},"access":{"channels":["stable"],"creator":false}})";

TEST(FetchAccount, EachOutcomeLeavesItsStateAndNotice) {
  struct Case {
    const char* name;
    TransportResult answer;
    bool account_held;
    SignInState state;
    // No value means a usable answer must leave the seeded notice alone. The word earlier means a
    // failure must keep both the seeded notice and the held account. Anything else is the code of
    // the notice that replaces the seeded one.
    std::optional<std::string_view> notice;
  };
  // A held account carries the session through a passing failure: after a 503 or an unreachable
  // host it is Confirmed again with its old account. It does not help against an unexpected
  // answer, so a 403, or a 200 with the body [], still ends in AccountUnusable.
  const Case cases[] = {
      {"usable", reply(200, kGoodAccount), false, SignInState::Confirmed, std::nullopt},
      {"unusable", reply(200, "{}"), false, SignInState::AccountUnusable, "catalog_unexpected"},
      {"unusable with an account held", reply(200, "[]"), true, SignInState::AccountUnusable, "catalog_unexpected"},
      {"ended", reply(401), false, SignInState::SignedOut, "sign_in_ended"},
      {"busy", reply(429, R"({"error":"busy"})"), false, SignInState::AccountUnreachable, "catalog_busy"},
      {"unavailable", reply(503, R"({"error":"down"})"), false, SignInState::AccountUnreachable, "catalog_unreachable"},
      {"busy with an account held", reply(503, R"({"error":"busy"})"), true, SignInState::Confirmed, "earlier"},
      {"unexpected status", reply(500), false, SignInState::AccountUnusable, "catalog_unexpected"},
      {"forbidden", reply(403), true, SignInState::AccountUnusable, "catalog_unexpected"},
      {"unreachable", std::unexpected(TransportFailure::Unreachable), false, SignInState::AccountUnreachable,
       "catalog_unreachable"},
      {"unreachable with an account held", std::unexpected(TransportFailure::Unreachable), true, SignInState::Confirmed,
       "earlier"},
      {"over the cap", std::unexpected(TransportFailure::TooLarge), false, SignInState::AccountUnreachable,
       "verification_failed"},
  };
  for (const Case& c : cases) {
    auto h = make_harness();
    h.tokens->secret = token_a();
    // The held account has the beta channel while kGoodAccount has stable, so the channels seen
    // afterwards tell a kept account from a newly read one. Starting at TokenHeld shows that a
    // final Confirmed was set by the call.
    put_session(*h.store, SignInState::TokenHeld, token_a(),
                c.account_held ? std::optional<AccountProfile>(plain_account({Channel::Beta})) : std::nullopt);
    h.store->lock().state().notice = command_error(ErrorCode::DisconnectUnconfirmed);
    h.transport->answer = [&](const Sent&) {
      if (!c.answer) return TransportResult(std::unexpected(c.answer.error()));
      return reply(c.answer->status, c.answer->body_text());
    };
    fetch_account(*h.store);
    auto sent = h.transport->sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].address, "https://api.example/v1/me");
    EXPECT_EQ(sent[0].bearer, token_a());
    // The limit given to the transport is 64 KiB. The row for an answer over the cap scripts the
    // TooLarge failure directly, so it needs no large body.
    EXPECT_EQ(sent[0].cap, 65'536u);
    SessionState& s = h.store->lock().state();
    EXPECT_EQ(s.state, c.state) << c.name;
    if (!c.notice) {
      EXPECT_EQ(s.notice->code(), "disconnect_unconfirmed") << c.name << ": a usable answer keeps the notice";
    } else if (*c.notice == "earlier") {
      EXPECT_EQ(s.notice->code(), "disconnect_unconfirmed") << c.name;
      EXPECT_EQ(s.account->channels, std::vector<Channel>{Channel::Beta}) << c.name;
    } else {
      ASSERT_TRUE(s.notice) << c.name;
      EXPECT_EQ(s.notice->code(), *c.notice) << c.name;
    }
    // Holds for the usable row alone, as the other Confirmed rows expect the earlier notice.
    if (c.state == SignInState::Confirmed && !c.notice) {
      EXPECT_EQ(s.account, plain_account()) << c.name;
    }
    // Only the 401 row erases the stored token. If the other failures did so, a short outage would
    // cost the user a new sign-in.
    EXPECT_EQ(h.tokens->secret.has_value(), c.state != SignInState::SignedOut) << c.name;
  }
}

TEST(FetchAccount, DoesNothingWithoutATokenOrForAnEndedSession) {
  auto h = make_harness();
  fetch_account(*h.store);
  EXPECT_TRUE(h.transport->sent().empty());

  put_session(*h.store, SignInState::TokenHeld, token_a(), std::nullopt);
  // Ends the session while the request is being made, so the 401 belongs to a session already
  // gone. Handled as a live one, it would leave the sign_in_ended notice and delete a stored token
  // that could by then belong to a newer sign-in.
  h.transport->during = [&](const Sent&) { reset_session(h.store->lock().state(), std::nullopt); };
  h.transport->answer = [](const Sent&) { return reply(401); };
  h.tokens->secret = token_a();
  fetch_account(*h.store);
  SessionState& s = h.store->lock().state();
  EXPECT_EQ(s.state, SignInState::SignedOut);
  EXPECT_FALSE(s.notice);
  EXPECT_EQ(h.tokens->deletes, 0);

  ServiceEnvironment no_api = testing::fake_environment();
  // Without an API base no request can go out, but the call still records an outcome instead of
  // leaving the session at TokenHeld.
  no_api.api_base.reset();
  auto unset = make_harness(no_api);
  put_session(*unset.store, SignInState::TokenHeld, token_a(), std::nullopt);
  fetch_account(*unset.store);
  EXPECT_TRUE(unset.transport->sent().empty());
  EXPECT_EQ(unset.store->lock().state().state, SignInState::AccountUnreachable);
  EXPECT_EQ(unset.store->lock().state().notice->code(), "catalog_not_set");
}

TEST(RestoreSession, TakesAStoredTokenOfTheRightForm) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool read_fails;
    SignInState state;
    std::optional<std::string_view> notice;
    std::size_t requests;
  };
  // A missing or malformed token is passed over in silence: signed out, no notice, no request. A
  // failed read does earn a notice, and that row stores a good token so that the read failure is
  // what decides it.
  const Case cases[] = {
      {"a token", token_a(), false, SignInState::Confirmed, std::nullopt, 1},
      {"no token", std::nullopt, false, SignInState::SignedOut, std::nullopt, 0},
      {"a token of another form", std::string(42, 'A') + "=", false, SignInState::SignedOut, std::nullopt, 0},
      {"not UTF-8", std::string(42, 'A') + "\xff", false, SignInState::SignedOut, std::nullopt, 0},
      {"an unreadable store", token_a(), true, SignInState::SignedOut, "credential_store_unavailable", 0},
  };
  for (const Case& c : cases) {
    auto h = make_harness();
    h.tokens->secret = c.stored;
    h.tokens->read_fails = c.read_fails;
    h.transport->answer = [](const Sent&) { return reply(200, kGoodAccount); };
    restore_session(*h.store);
    SessionSnapshot after = h.store->session_snapshot();
    EXPECT_EQ(after.state, c.state) << c.name;
    EXPECT_EQ(after.notice ? std::optional<std::string_view>(after.notice->code()) : std::nullopt, c.notice) << c.name;
    EXPECT_EQ(h.transport->sent().size(), c.requests) << c.name;
    if (c.requests == 1) {
      EXPECT_EQ(h.transport->sent()[0].bearer, token_a());
    }
  }
}

TEST(SignOut, EndsTheSessionAtOnceAndHandsTheTokenOver) {
  auto h = make_harness();
  confirm(*h.store);
  h.tokens->secret = token_a();
  SignOutResult out = sign_out_session(*h.store);
  EXPECT_TRUE(out.token.held());  // its text goes out only in the revocation (RevokeToken)
  // This number goes back to revoke_token, which uses it to tell whether the session has been
  // reset since the sign-out.
  EXPECT_EQ(out.generation, 1u);
  EXPECT_FALSE(out.warning);
  EXPECT_FALSE(h.tokens->secret);
  SessionSnapshot after = h.store->session_snapshot();
  EXPECT_EQ(after.state, SignInState::SignedOut);
  ASSERT_TRUE(after.notice);
  EXPECT_EQ(after.notice->code(), "disconnect_pending");
  // The token has moved out of the session into the result, so a caller that drops the result can
  // no longer revoke it.
  EXPECT_FALSE(h.store->lock().state().token.held());

  // Without a token (a sign-in waiting, say): the session is still reset and the
  // stored token deleted; a failing delete is the warning.
  h.tokens->delete_fails = true;
  h.store->lock().state().notice = command_error(ErrorCode::LinkUnavailable);
  SignOutResult again = sign_out_session(*h.store);
  EXPECT_FALSE(again.token.held());
  EXPECT_EQ(again.generation, 2u);
  ASSERT_TRUE(again.warning);
  EXPECT_EQ(again.warning->code(), "credential_store_unavailable");
  // A failed attempt counts as well, so this is one delete from each sign-out.
  EXPECT_EQ(h.tokens->deletes, 2);
  // The earlier notice is gone and no disconnect_pending replaces it, since without a token there
  // is nothing to revoke.
  EXPECT_FALSE(h.store->session_snapshot().notice);
}

TEST(RevokeToken, AsksTheIdentityHostAndLeavesItsNotice) {
  struct Case {
    const char* name;
    TransportResult answer;
    bool session_moved_on;
    std::string_view notice;
  };
  const Case cases[] = {
      {"revoked", reply(200), false, "disconnected"},
      {"refused", reply(400, R"({"error":"invalid_request"})"), false, "disconnect_unconfirmed"},
      {"unreachable", std::unexpected(TransportFailure::Unreachable), false, "disconnect_unconfirmed"},
      {"a new sign-in meanwhile", reply(200), true, "sign_in_timed_out"},
  };
  for (const Case& c : cases) {
    auto h = make_harness();
    confirm(*h.store);
    SignOutResult out = sign_out_session(*h.store);
    h.transport->answer = [&](const Sent&) {
      if (!c.answer) return TransportResult(std::unexpected(c.answer.error()));
      return reply(c.answer->status);
    };
    // Has to come between the sign-out and the revocation, so that the generation in the result is
    // out of date. The token is still sent, but the newer notice must not be overwritten with
    // disconnected.
    if (c.session_moved_on) reset_session(h.store->lock().state(), command_error(ErrorCode::SignInTimedOut));
    revoke_token(*h.store, std::move(out.token), out.generation);
    auto sent = h.transport->sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].address, "https://id.example/oauth/revoke");
    EXPECT_EQ(sent[0].host, ServiceHost::Identity);
    EXPECT_EQ(sent[0].kind, RequestKind::PostForm);
    EXPECT_FALSE(sent[0].bearer);
    EXPECT_EQ(sent[0].cap, 65'536u);
    EXPECT_EQ(sent[0].body, "token=" + token_a() + "&token_type_hint=access_token&client_id=brenmar-ui");
    EXPECT_EQ(h.store->session_snapshot().notice->code(), c.notice) << c.name;
  }
  // An identity base that is not https is never sent the token.
  ServiceEnvironment http = testing::fake_environment();
  http.identity_base = "http://id.example";
  auto h = make_harness(http);
  confirm(*h.store);
  SignOutResult out = sign_out_session(*h.store);
  revoke_token(*h.store, std::move(out.token), out.generation);
  EXPECT_TRUE(h.transport->sent().empty());
  // Although nothing was sent, the notice has to move on from disconnect_pending, or it would go
  // on promising an answer that cannot come.
  EXPECT_EQ(h.store->session_snapshot().notice->code(), "disconnect_unconfirmed");
}

}  // namespace
}  // namespace brenmar
