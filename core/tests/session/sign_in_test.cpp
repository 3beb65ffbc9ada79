/*
 * Checks the browser sign-in, first as separate steps and then as a whole on a store.
 * authorize_address builds the page address from an exchange's state, verifier and port,
 * token_exchange_request builds the form that returns the verifier and redirect with the code, and
 * read_token_answer turns the reply into a token or an error code. The later tests run
 * start_sign_in with a RecordingOpener in place of the browser and follow listener, notice and
 * generation when a sign-in is replaced, refused, failed or cancelled.
 */
#include "session/sign_in.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/error_code.h"
#include "session_fakes.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::confirm;
using testing::make_harness;
using testing::plain_account;
using testing::put_session;
using testing::RecordingOpener;
using testing::reply;
using testing::token_a;

// Fixed values let the address and the form body be compared as whole strings. The fields are the
// state, the verifier and the loopback port, which comes back inside redirect_uri as 54321.
SignInExchange known_exchange() {
  return SignInExchange{SecretText(std::string(43, 's')), SecretText("dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi"),
                        54321};
}

TEST(AuthorizeAddress, CarriesThePkceChallengeAndTheLoopbackRedirect) {
  // The identity base may have a path of its own: /base stays and /oauth/authorize follows it. The
  // API base is left out because this address does not need it.
  const ServiceEnvironment env{"https://id.example/base", "brenmar-ui", std::nullopt};
  auto address = authorize_address(env, known_exchange());
  ASSERT_TRUE(address);
  // The challenge of this verifier is RFC 7636's example.
  EXPECT_EQ(
      address->view(),
      "https://id.example/base/oauth/authorize?response_type=code&client_id=brenmar-ui&state=" + std::string(43, 's') +
          "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
          "&redirect_uri=http%3A%2F%2F127.0.0.1%3A54321%2Fcallback");
  // An empty base, a text without a scheme and a scheme without a host each yield no address.
  for (const char* base : {"", "no address here", "https://"}) {
    EXPECT_FALSE(authorize_address({base, "brenmar-ui", std::nullopt}, known_exchange())) << base;
  }
}

TEST(TokenExchange, PostsTheCodeAndVerifierToTheIdentityHost) {
  const ServiceEnvironment env{"https://id.example", "brenmar-ui", std::string("https://api.example")};
  ServiceRequest request = token_exchange_request(env, std::string(43, 'c'), known_exchange());
  EXPECT_EQ(request.address, "https://id.example/oauth/token");
  EXPECT_EQ(request.host, ServiceHost::Identity);
  EXPECT_EQ(request.kind, RequestKind::PostForm);
  // No bearer token exists yet at this point; the code and the verifier stand for the sign-in
  // instead. The redirect_uri in the body repeats the one in the authorize address, as OAuth
  // requires of the exchange.
  EXPECT_FALSE(request.bearer_token);
  EXPECT_FALSE(request.timeout);
  EXPECT_EQ(request.response_cap, 65'536u);
  ASSERT_TRUE(request.body);
  EXPECT_EQ(std::string(request.body->begin(), request.body->end()),
            "grant_type=authorization_code&code=" + std::string(43, 'c') +
                "&code_verifier=dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi&client_id=brenmar-ui"
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A54321%2Fcallback");
}

TEST(ReadTokenAnswer, MapsEachExchangeOutcome) {
  const std::string token = std::string(43, 'T');
  struct Case {
    const char* name;
    TransportResult answer;
    std::string_view code;  // empty: success
  };
  // Success needs a bearer token type, in any of the three spellings tried, and a token of the
  // accepted form: 43 letters pass, the same text with an equals sign added fails. The error text
  // counts only outside a 200, so invalid_grant gives sign_in_invalid with a 400 but
  // sign_in_failed with a 200.
  const Case cases[] = {
      {"bearer", reply(200, R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":3600})"), ""},
      {"bearer in lower case", reply(200, R"({"token_type":"bearer","access_token":")" + token + "\"}"), ""},
      {"bearer in capitals", reply(200, R"({"token_type":"BEARER","access_token":")" + token + "\"}"), ""},
      {"another token type", reply(200, R"({"access_token":")" + token + R"(","token_type":"mac"})"), "sign_in_failed"},
      {"no token type", reply(200, R"({"access_token":")" + token + "\"}"), "sign_in_failed"},
      {"a token of another form", reply(200, R"({"access_token":")" + token + R"(=","token_type":"Bearer"})"),
       "sign_in_failed"},
      {"a token that is not a text", reply(200, R"({"access_token":5,"token_type":"Bearer"})"), "sign_in_failed"},
      {"not JSON", reply(200, "access_token=" + token), "sign_in_failed"},
      {"an error in a 200", reply(200, R"({"error":"invalid_grant"})"), "sign_in_failed"},
      {"invalid grant", reply(400, R"({"error":"invalid_grant"})"), "sign_in_invalid"},
      {"invalid client", reply(401, R"({"error":"invalid_client"})"), "sign_in_refused"},
      {"unauthorized client", reply(400, R"({"error":"unauthorized_client"})"), "sign_in_refused"},
      {"too many requests", reply(429, R"({"error":"too_many_requests"})"), "sign_in_rate_limited"},
      {"another error", reply(400, R"({"error":"unsupported_grant_type"})"), "sign_in_failed"},
      {"an error that is not a text", reply(400, R"({"error":1})"), "sign_in_failed"},
      {"a server error without a body", reply(500, ""), "sign_in_failed"},
      {"a redirect", reply(302, ""), "sign_in_failed"},
      {"unreachable", std::unexpected(TransportFailure::Unreachable), "identity_unreachable"},
      {"too large", std::unexpected(TransportFailure::TooLarge), "sign_in_failed"},
      {"refused", std::unexpected(TransportFailure::Refused), "sign_in_failed"},
  };
  for (const Case& c : cases) {
    auto got = read_token_answer(c.answer);
    if (c.code.empty()) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->view(), token) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      // The error is the bare code, the same form that fail_sign_in takes, and not a command error
      // with a message.
      EXPECT_EQ(got.error(), c.code) << c.name;
    }
  }
}

TEST(NewSignInExchange, NeedsBothRandomTexts) {
  int calls = 0;
  auto second_fails = [&](std::span<std::uint8_t> out) {
    for (auto& b : out) b = 7;
    // The counter is raised before the comparison, so the first call gives 1 < 2 and succeeds
    // while the second gives 2 < 2 and fails. One good text must not be enough for an exchange.
    return ++calls < 2;
  };
  EXPECT_FALSE(new_sign_in_exchange(1, second_fails));
  EXPECT_EQ(calls, 2);
  auto exchange = new_sign_in_exchange(4242, system_random_bytes);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->port, 4242);
  // Unpadded base64url turns 32 bytes into 43 characters, which is also the shortest verifier that
  // PKCE allows.
  EXPECT_EQ(exchange->state.size(), 43u);
  EXPECT_EQ(exchange->verifier.size(), 43u);
  EXPECT_NE(exchange->state.view(), exchange->verifier.view());
}

TEST(StartSignIn, WaitsForTheBrowserWithANewListener) {
  auto h = make_harness();
  RecordingOpener opener;
  // An old notice is planted here to show that a new start clears it.
  h.store->lock().state().notice = command_error(ErrorCode::Disconnected);
  auto started = start_sign_in(*h.store, opener);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->generation, 1u);
  ASSERT_TRUE(started->listener);
  EXPECT_FALSE(started->listener->is_closed());
  EXPECT_EQ(started->snapshot.state, SignInState::WaitingForBrowser);
  ASSERT_TRUE(started->snapshot.sign_in);
  // The limit is 600,000 ms, ten minutes, counted from the harness clock.
  EXPECT_EQ(started->snapshot.sign_in->deadline_ms, h.clock->now_ms() + 600'000);
  EXPECT_FALSE(started->snapshot.sign_in->finishing);
  EXPECT_FALSE(started->snapshot.notice);
  ASSERT_EQ(opener.links().size(), 1u);
  const std::string link = opener.links()[0];
  EXPECT_TRUE(link.starts_with("https://id.example/oauth/authorize?response_type=code&client_id=brenmar-ui&state="));
  EXPECT_NE(
      link.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(started->listener->port()) + "%2Fcallback"),
      std::string::npos);
  {
    SessionStore::Lock held = h.store->lock();
    ASSERT_TRUE(held.state().waiting);
    EXPECT_FALSE(held.state().waiting->finishing());
  }
  // The address kept for the waiting sign-in is the one the browser was given.
  ASSERT_TRUE(reopen_sign_in_page(*h.store, opener));
  ASSERT_EQ(opener.links().size(), 2u);
  EXPECT_EQ(opener.links()[1], link);

  // A second start replaces the first: its listener is closed.
  auto again = start_sign_in(*h.store, opener);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->generation, 2u);
  EXPECT_TRUE(started->listener->is_closed());
  // Index 2 is the second start, since the reopen took index 1. A new exchange and a new listener
  // give it an address of its own.
  EXPECT_NE(opener.links()[2], link);
  cancel_sign_in(*h.store);
  EXPECT_TRUE(again->listener->is_closed());
}

TEST(StartSignIn, IsRefusedWhileATokenIsHeld) {
  for (SignInState state : {SignInState::TokenHeld, SignInState::AccountUnreachable, SignInState::AccountUnusable,
                            SignInState::Confirmed}) {
    auto h = make_harness();
    RecordingOpener opener;
    put_session(*h.store, state, token_a(), plain_account());
    auto started = start_sign_in(*h.store, opener);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code(), "sign_in_busy");
    // The refusal has to come before the session is reset: the generation is still 0, the held
    // state is untouched and no page was opened.
    EXPECT_EQ(h.store->lock().state().generation, 0u);
    EXPECT_EQ(h.store->lock().state().state, state);
    EXPECT_TRUE(opener.links().empty());
  }
}

TEST(StartSignIn, ReportsWhatCannotBeMade) {
  auto no_random = make_harness(testing::fake_environment(), {}, [](std::span<std::uint8_t>) { return false; });
  RecordingOpener opener;
  auto started = start_sign_in(*no_random.store, opener);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), "sign_in_unavailable");
  SessionSnapshot after = no_random.store->session_snapshot();
  EXPECT_EQ(after.state, SignInState::SignedOut);
  EXPECT_EQ(after.notice->code(), "sign_in_unavailable");
  EXPECT_FALSE(after.sign_in);

  ServiceEnvironment bad = testing::fake_environment();
  bad.identity_base = "not an address";
  auto no_address = make_harness(bad);
  EXPECT_EQ(testing::error_of(start_sign_in(*no_address.store, opener)).code(), "sign_in_unavailable");
  // Both failed starts used this opener, so its empty list shows that neither got as far as the
  // browser.
  EXPECT_TRUE(opener.links().empty());

  // A browser that does not open leaves a notice; the sign-in waits all the same.
  auto h = make_harness();
  opener.succeeds = false;
  auto waiting = start_sign_in(*h.store, opener);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->snapshot.state, SignInState::WaitingForBrowser);
  ASSERT_TRUE(waiting->snapshot.notice);
  EXPECT_EQ(waiting->snapshot.notice->code(), "link_unavailable");

  // A sign-in cancelled while the browser was being opened gets no notice from it.
  auto cancelled = make_harness();
  // The cancel runs inside the opener's call and changes the session, so start_sign_in must not
  // hold the session lock while it opens the page. The opener still fails here, so a notice would
  // appear if the start did not notice that its sign-in is gone.
  opener.on_link = [&](const std::string&) { cancel_sign_in(*cancelled.store); };
  auto gone = start_sign_in(*cancelled.store, opener);
  // The start still returns a value after the cancel, so a caller has to read the snapshot to
  // learn that nothing is waiting any more.
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->snapshot.state, SignInState::SignedOut);
  EXPECT_FALSE(gone->snapshot.notice);
  EXPECT_FALSE(gone->snapshot.sign_in);
  EXPECT_TRUE(gone->listener->is_closed());
}

TEST(CancelAndReopen, ActOnlyOnAWaitingSignIn) {
  auto h = make_harness();
  RecordingOpener opener;
  EXPECT_EQ(testing::error_of(reopen_sign_in_page(*h.store, opener)).code(), "no_sign_in_waiting");

  // Nothing waits: a signed-out session loses its notice, the generation stays.
  h.store->lock().state().notice = command_error(ErrorCode::SignInFailed);
  cancel_sign_in(*h.store);
  EXPECT_FALSE(h.store->session_snapshot().notice);
  EXPECT_EQ(h.store->lock().state().generation, 0u);
  confirm(*h.store);
  h.store->lock().state().notice = command_error(ErrorCode::Disconnected);
  // With no sign-in waiting, a cancel clears the notice of a signed-out session but leaves a
  // confirmed session and its notice alone.
  cancel_sign_in(*h.store);
  EXPECT_EQ(h.store->session_snapshot().state, SignInState::Confirmed);
  EXPECT_TRUE(h.store->session_snapshot().notice);

  auto w = make_harness();
  auto started = start_sign_in(*w.store, opener);
  ASSERT_TRUE(started);
  ASSERT_TRUE(reopen_sign_in_page(*w.store, opener));
  ASSERT_EQ(opener.links().size(), 2u);
  EXPECT_EQ(opener.links()[1], opener.links()[0]);
  opener.succeeds = false;
  EXPECT_EQ(testing::error_of(reopen_sign_in_page(*w.store, opener)).code(), "link_unavailable");
  EXPECT_FALSE(w.store->session_snapshot().notice) << "a failed reopen sets no notice";
  // Once the exchange has begun there is nothing to reopen.
  w.store->lock().state().waiting->drop_exchange();
  EXPECT_EQ(testing::error_of(reopen_sign_in_page(*w.store, opener)).code(), "no_sign_in_waiting");
  // A sign-in can still be cancelled after its exchange was dropped, although it can no longer be
  // reopened.
  cancel_sign_in(*w.store);
  EXPECT_TRUE(started->listener->is_closed());
  SessionSnapshot after = w.store->session_snapshot();
  EXPECT_EQ(after.state, SignInState::SignedOut);
  EXPECT_FALSE(after.sign_in);
  EXPECT_FALSE(after.notice);
  // The start moved the generation to 1 and the cancel to 2. Reopening the page and dropping the
  // exchange do not count.
  EXPECT_EQ(w.store->lock().state().generation, 2u);
}

}  // namespace
}  // namespace brenmar
