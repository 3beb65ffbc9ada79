// Browser sign-in against the local test service: the test plays the browser, which
// follows the identity host's redirect to the program's real loopback listener.
#include <gtest/gtest.h>

#include <string>

#include "hash/sha256.h"
#include "session/account.h"
#include "session/sign_in.h"
#include "session/url_safe_token.h"
#include "session_e2e_kit.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::browser_get;
using testing::callback_target;
using testing::E2eStore;
using testing::logged_text;
using testing::loopback_exchange;
using testing::loopback_request;
using testing::make_e2e_store;
using testing::query_value;
using testing::RecordingOpener;
using testing::shared_service;
using testing::SignInWait;

// The texts are matched word for word against the listener's answers. The first three come with
// "200 OK", even when the sign-in failed, because the browser's callback itself was well received.
// The other three are for requests that do not count as this sign-in's callback and come with a
// 400 or 404.
const char kSignedIn[] = "You're signed in. You can return to Brenmar UI.";
const char kCancelled[] = "Sign-in cancelled. You can return to Brenmar UI.";
const char kFailed[] = "Sign-in couldn't finish. Return to Brenmar UI to try again.";
const char kNotThisApp[] = "This sign-in isn't from this app.";
const char kBadRequest[] = "This request can't be used.";
const char kNotFound[] = "Nothing is here.";

// The service is shared by the whole binary, so its control and its request log would carry over
// from one test to the next. SetUp empties both, which lets a test count requests from zero.
class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_service().clear_control();
    shared_service().clear_requests();
  }
  void control(std::string_view json) { shared_service().set_control(json); }
  // Compares the "path" field, which has no query; a test that needs the query reads "target" from
  // the entry it gets back. Entries keep the order of the log.
  std::vector<JsonValue> logged(std::string_view path) const {
    std::vector<JsonValue> out;
    for (JsonValue& r : shared_service().requests()) {
      if (logged_text(r, "path") == path) out.push_back(std::move(r));
    }
    return out;
  }
};

// One started sign-in with its wait thread.
struct Flow {
  // Members are destroyed in reverse order, so `wait` goes before the `started` and the store it
  // was given references to. Keep it declared last.
  E2eStore e;
  RecordingOpener opener;
  std::optional<SignInStarted> started;
  std::unique_ptr<SignInWait> wait;

  // A failed start is recorded as a test failure and leaves `started` and `wait` empty. Tests
  // therefore assert `flow.started` before calling port() or deliver(), which dereference it.
  explicit Flow(E2eStore store) : e(std::move(store)) {
    auto s = start_sign_in(*e.store, opener);
    EXPECT_TRUE(s) << (s ? "" : s.error().code());
    if (!s) return;
    started.emplace(std::move(*s));
    // The wait runs on its own thread from here on, so the test thread is free to play the browser
    // and block on the listener's answer.
    wait = std::make_unique<SignInWait>(*e.store, *started);
  }
  std::uint16_t port() const { return started->listener->port(); }
  const std::string link() const { return opener.links().at(0); }
  // The browser at the identity host: the callback address it is sent to.
  std::string authorize() const {
    // browser_get does not follow the redirect, so the callback address comes back to the test.
    // The test can then deliver it, alter it first or hold it back.
    testing::HttpsAnswer a = browser_get(link());
    EXPECT_EQ(a.status, 302) << a.body;
    return a.location;
  }
  std::string deliver(std::string_view target, std::string_view extra_headers = "") const {
    return loopback_exchange(port(), loopback_request(port(), target, extra_headers));
  }
};

// The status line must match in full up to its line end, while the text may stand anywhere in the
// answer, since the page puts markup and headers around it.
bool page_says(const std::string& answer, std::string_view status, std::string_view text) {
  return answer.starts_with("HTTP/1.1 " + std::string(status) + "\r\n") &&
         answer.find(std::string(text)) != std::string::npos;
}

// The status the service answers a "/v1/me" request with `token` (0 for no answer).
std::uint16_t account_status(const SessionStore& store, std::string_view token) {
  ServiceRequest me;
  me.address = shared_service().info().api_base + "/v1/me";
  me.bearer_token = token;
  me.response_cap = 65'536;
  // Goes straight to the transport with the caller's token in place of the session's, so it can
  // still ask about a token after the session has dropped it.
  auto answer = store.transport().send(me);
  return answer ? answer->status : std::uint16_t{0};
}

// An empty string stands for no notice, which lets the tests compare with "" in place of checking
// an optional.
std::string sign_in_notice(SessionStore& store) {
  auto n = store.session_snapshot().notice;
  return n ? std::string(n->code()) : std::string();
}

TEST_F(SignInTest, TheBrowserSignsInAndTheSessionIsConfirmed) {
  Flow flow(make_e2e_store());
  ASSERT_TRUE(flow.started);
  const std::string location = flow.authorize();
  // The redirect must name the port this sign-in's listener was given, or the browser would bring
  // the code to some other place.
  ASSERT_TRUE(location.starts_with("http://127.0.0.1:" + std::to_string(flow.port()) + "/callback?code=")) << location;
  const std::string page = flow.deliver(callback_target(location));
  EXPECT_TRUE(page_says(page, "200 OK", kSignedIn)) << page;
  // result() blocks until the wait loop has ended, so the snapshot below shows the outcome and not
  // a step on the way.
  ASSERT_TRUE(flow.wait->result());

  SessionSnapshot after = flow.e.store->session_snapshot();
  EXPECT_EQ(after.state, SignInState::Confirmed);
  ASSERT_TRUE(after.account);
  EXPECT_EQ(after.account->login, "tester");
  EXPECT_EQ(after.account->display_name, "Test User");
  EXPECT_EQ(after.role, AccountRole::User);
  EXPECT_EQ(after.channels, std::vector<Channel>{Channel::Stable});
  EXPECT_FALSE(after.notice);
  EXPECT_FALSE(after.sign_in);
  EXPECT_TRUE(flow.started->listener->is_closed());
  ASSERT_TRUE(flow.e.tokens->secret);
  // Copied now because signing out empties the token store, and the checks after the revoke still
  // need the value.
  const std::string token = *flow.e.tokens->secret;
  EXPECT_TRUE(is_url_safe_token(token));

  // The service saw the challenge of the verifier that the exchange carried.
  auto authorize = logged("/oauth/authorize");
  auto exchange = logged("/oauth/token");
  ASSERT_EQ(authorize.size(), 1u);
  ASSERT_EQ(exchange.size(), 1u);
  // query_value looks for a query inside an address. The form body has none of its own, so a
  // leading "?" makes the body read as one.
  const std::string verifier = query_value("?" + logged_text(exchange[0], "body"), "code_verifier");
  EXPECT_TRUE(is_url_safe_token(verifier));
  // This is the S256 rule of PKCE: the challenge sent through the browser is the base64url text of
  // the verifier's SHA-256. Computing it here from the logged verifier shows that both requests
  // belong to the same secret.
  EXPECT_EQ(query_value(logged_text(authorize[0], "target"), "code_challenge"), base64url_text(sha256(verifier)));
  EXPECT_EQ(testing::logged_header_count(exchange[0], "authorization"), 0u);
  // Counted before account_status runs, since that sends a "/v1/me" request of its own.
  EXPECT_EQ(logged("/v1/me").size(), 1u);

  // Signing out revokes the token at the identity host: it is no use afterwards.
  EXPECT_EQ(account_status(*flow.e.store, token), 200);
  // Signing out takes two steps. sign_out_session ends the local session, empties the token store
  // and hands the token to the caller, with the notice "disconnect_pending". revoke_token then
  // takes that token to the identity host and turns the notice into "disconnected".
  SignOutResult out = sign_out_session(*flow.e.store);
  ASSERT_TRUE(out.token.held());
  EXPECT_EQ(sign_in_notice(*flow.e.store), "disconnect_pending");
  EXPECT_FALSE(flow.e.tokens->secret);
  revoke_token(*flow.e.store, std::move(out.token), out.generation);
  EXPECT_EQ(sign_in_notice(*flow.e.store), "disconnected");
  auto revoke = logged("/oauth/revoke");
  ASSERT_EQ(revoke.size(), 1u);
  EXPECT_EQ(logged_text(revoke[0], "body"),
            "token=" + token + "&token_type_hint=access_token&client_id=" + shared_service().info().client_id);
  // The same token got 200 before the sign-out, so the 401 comes from the revoke and not from a
  // token that never worked.
  EXPECT_EQ(account_status(*flow.e.store, token), 401);
}

TEST_F(SignInTest, EveryOutcomeOfTheCallbackAndTheExchange) {
  // What the test does with the redirect. Follow delivers it as it is. UnknownCode puts in a
  // well-formed code of 43 characters that was never issued, and ShortCode one of 42 characters.
  // OtherVerifier leaves the callback alone and changes the exchange request instead.
  enum class Browser { Follow, UnknownCode, ShortCode, OtherVerifier };
  struct Case {
    const char* name;
    std::string control;
    Browser browser;
    // Makes the fake token store refuse the write. The sign-in still succeeds, with the token held
    // in memory and a notice that it was not kept.
    bool write_fails;
    std::string accept_language;
    std::string_view status;
    std::string_view page;
    bool signed_in;
    std::string_view notice;
    // Requests expected at "/oauth/token". Zero means the callback was turned down before any
    // exchange, one that the exchange was tried and not repeated.
    std::size_t exchanges;
  };
  // An unfinished piece of JSON: each case adds the rest of the rule and the closing "}]}". The
  // rule names the token path, so the authorize step before it still works as usual.
  const std::string token_rule = R"({"rules":[{"host":"identity","path":"/oauth/token",)";
  // Has the length of a real token, so the case that uses it can fail for its token type alone.
  const std::string long_token = std::string(43, 'L');
  // Cases next to each other separate causes that look alike. Two of them answer with status 400,
  // for example: "unauthorized_client" gives "sign_in_refused" and "invalid_scope" gives
  // "sign_in_failed", so the error name decides and not the status. In the same way
  // "access_denied" has a page and notice of its own, while "server_error" gets the general
  // failure.
  const Case cases[] = {
      {"signed in", "{}", Browser::Follow, false, "", "200 OK", kSignedIn, true, "", 1},
      {"signed in, in French", "{}", Browser::Follow, false, "Accept-Language: fr-CA,fr;q=0.9,en\r\n", "200 OK",
       "Vous êtes connecté. Vous pouvez retourner dans Brenmar UI.", true, "", 1},
      {"the keyring cannot keep the token", "{}", Browser::Follow, true, "", "200 OK", kSignedIn, true,
       "credential_store_unavailable", 1},
      {"the user refused", R"({"authorize":{"error":"access_denied"}})", Browser::Follow, false, "", "200 OK",
       kCancelled, false, "sign_in_denied", 0},
      {"another error at the identity host", R"({"authorize":{"error":"server_error"}})", Browser::Follow, false, "",
       "200 OK", kFailed, false, "sign_in_failed", 0},
      {"a code the identity host never gave", "{}", Browser::UnknownCode, false, "", "200 OK", kFailed, false,
       "sign_in_invalid", 1},
      {"a verifier that does not match the challenge", "{}", Browser::OtherVerifier, false, "", "200 OK", kFailed,
       false, "sign_in_invalid", 1},
      {"a code of another form", "{}", Browser::ShortCode, false, "", "200 OK", kFailed, false, "sign_in_failed", 0},
      {"the client is refused", token_rule + R"("status":401,"json":{"error":"invalid_client"}}]})", Browser::Follow,
       false, "", "200 OK", kFailed, false, "sign_in_refused", 1},
      {"the client is not allowed", token_rule + R"("status":400,"json":{"error":"unauthorized_client"}}]})",
       Browser::Follow, false, "", "200 OK", kFailed, false, "sign_in_refused", 1},
      {"too many attempts", token_rule + R"("status":429,"json":{"error":"too_many_requests"}}]})", Browser::Follow,
       false, "", "200 OK", kFailed, false, "sign_in_rate_limited", 1},
      {"another exchange error", token_rule + R"("status":400,"json":{"error":"invalid_scope"}}]})", Browser::Follow,
       false, "", "200 OK", kFailed, false, "sign_in_failed", 1},
      {"the identity host is unreachable", token_rule + R"("closeWithoutAnswer":true}]})", Browser::Follow, false, "",
       "200 OK", kFailed, false, "identity_unreachable", 1},
      {"another token type",
       token_rule + R"("status":200,"json":{"access_token":")" + long_token + R"(","token_type":"mac"}}]})",
       Browser::Follow, false, "", "200 OK", kFailed, false, "sign_in_failed", 1},
      {"a token of another form",
       token_rule + R"("status":200,"json":{"access_token":"short","token_type":"Bearer"}}]})", Browser::Follow, false,
       "", "200 OK", kFailed, false, "sign_in_failed", 1},
      {"an answer over its cap", token_rule + R"("status":200,"bodySize":65537}]})", Browser::Follow, false, "",
       "200 OK", kFailed, false, "sign_in_failed", 1},
      {"a redirect in place of the token", token_rule + R"("status":302,"body":"","location":"https://x/"}]})",
       Browser::Follow, false, "", "200 OK", kFailed, false, "sign_in_failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control(c.control);
    // Without this the count of exchanges at the end of the round would include those of earlier
    // cases.
    shared_service().clear_requests();
    E2eStore e = make_e2e_store();
    e.tokens->write_fails = c.write_fails;
    if (c.browser == Browser::OtherVerifier) {
      // Set before the sign-in starts, so the hook is in place when the exchange goes out.
      // `e.transport` points into the store, and moving `e` into the flow later does not move the
      // transport itself.
      e.transport->before = [](ServiceRequest& r) {
        if (!r.body) return;
        std::string body(r.body->begin(), r.body->end());
        const std::size_t at = body.find("code_verifier=");
        if (at == std::string::npos) return;
        // "code_verifier=" is 14 characters long, so the value starts at `at + 14`. Its 43
        // characters become 43 times "Z": still a well-formed verifier, but one whose hash is not
        // the challenge that the identity host was given.
        body.replace(at + 14, 43, std::string(43, 'Z'));
        r.body = secret_bytes_of(body);
      };
    }
    Flow flow(std::move(e));
    ASSERT_TRUE(flow.started);
    std::string target = callback_target(flow.authorize());
    ASSERT_FALSE(target.empty());
    if (c.browser == Browser::UnknownCode || c.browser == Browser::ShortCode) {
      // The real state is kept, so the callback is accepted as this sign-in's and the outcome
      // depends on the code alone.
      const std::string state = query_value(target, "state");
      const std::string code = c.browser == Browser::UnknownCode ? std::string(43, 'Q') : std::string(42, 'Q');
      target = "/callback?code=" + code + "&state=" + state;
    }
    const std::string page = flow.deliver(target, c.accept_language);
    EXPECT_TRUE(page_says(page, c.status, c.page)) << page;
    EXPECT_EQ(flow.wait->result(), c.signed_in);
    SessionSnapshot after = flow.e.store->session_snapshot();
    EXPECT_EQ(after.state, c.signed_in ? SignInState::Confirmed : SignInState::SignedOut);
    EXPECT_EQ(sign_in_notice(*flow.e.store), c.notice);
    EXPECT_FALSE(after.sign_in);
    EXPECT_TRUE(flow.started->listener->is_closed());
    EXPECT_EQ(logged("/oauth/token").size(), c.exchanges);
    // The token in memory and the one in the token store are checked apart. They differ when the
    // write fails: the session holds its token while the store stays empty.
    EXPECT_EQ(flow.e.store->lock().state().token.held(), c.signed_in);
    EXPECT_EQ(flow.e.tokens->secret.has_value(), c.signed_in && !c.write_fails);
  }
}

TEST_F(SignInTest, HostileRequestsAreAnsweredAndTheSignInGoesOn) {
  Flow flow(make_e2e_store());
  ASSERT_TRUE(flow.started);
  const std::uint16_t port = flow.port();
  const std::string target = callback_target(flow.authorize());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Code and state both have the right length, so the request fails for its state and gets the
  // page about another app, not the one for an unusable request.
  const std::string foreign = "/callback?code=" + std::string(43, 'c') + "&state=" + std::string(43, 'f');
  struct Case {
    const char* name;
    std::string request;
    std::string_view status;
    std::string_view page;
  };
  // Apart from the foreign state and the favicon, the cases carry the real callback target, so
  // each refusal comes from the one thing that is wrong with the request. The eight of them stay
  // below the twenty bad requests that end a sign-in. The oversized one names French but expects
  // the English page.
  const Case cases[] = {
      {"a second Host header", "GET " + target + " HTTP/1.1\r\n" + host + host + "\r\n", "400 Bad Request",
       kBadRequest},
      {"another port",
       "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port == 1 ? 2 : port - 1) + "\r\n\r\n",
       "400 Bad Request", kBadRequest},
      {"localhost", "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n",
       "400 Bad Request", kBadRequest},
      {"a body", "GET " + target + " HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nabcd", "400 Bad Request",
       kBadRequest},
      {"a post", "POST " + target + " HTTP/1.1\r\n" + host + "\r\n", "400 Bad Request", kBadRequest},
      {"a foreign state", loopback_request(port, foreign), "400 Bad Request", kNotThisApp},
      {"8,192 bytes without an end",
       ("GET " + target + " HTTP/1.1\r\n" + host + "Accept-Language: fr\r\nX-Pad: ").append(8192, 'p'),
       "400 Bad Request", kBadRequest},
      {"a favicon", loopback_request(port, "/favicon.ico"), "404 Not Found", kNotFound},
  };
  for (const Case& c : cases) {
    // The padded request is longer than 8,192 bytes and is cut to exactly that, which leaves it
    // without the blank line that ends the headers. The other requests are shorter and pass whole.
    const std::string answer = loopback_exchange(port, c.request.substr(0, 8192));
    EXPECT_TRUE(page_says(answer, c.status, c.page)) << c.name << ": " << answer;
    EXPECT_EQ(flow.e.store->session_snapshot().state, SignInState::WaitingForBrowser) << c.name;
  }
  // Most of the refused requests carried the real code. No exchange may have been made with it, or
  // the genuine callback below would come too late.
  EXPECT_TRUE(logged("/oauth/token").empty());
  // The browser's own callback still signs in.
  EXPECT_TRUE(page_says(flow.deliver(target), "200 OK", kSignedIn));
  EXPECT_TRUE(flow.wait->result());
  EXPECT_EQ(flow.e.store->session_snapshot().state, SignInState::Confirmed);
}

TEST_F(SignInTest, TwentyBadRequestsEndTheSignIn) {
  Flow flow(make_e2e_store());
  ASSERT_TRUE(flow.started);
  // The twentieth request still gets its normal 404 page; the sign-in ends after that answer, not
  // in place of it.
  for (int i = 0; i < 20; ++i) {
    const std::string answer = flow.deliver("/favicon.ico");
    EXPECT_TRUE(page_says(answer, "404 Not Found", kNotFound)) << i << ": " << answer;
  }
  EXPECT_FALSE(flow.wait->result());
  EXPECT_EQ(sign_in_notice(*flow.e.store), "sign_in_failed");
  EXPECT_EQ(flow.e.store->session_snapshot().state, SignInState::SignedOut);
  // The identity host still redirects, as it knows nothing of the ended sign-in. The listener is
  // gone, so the connection itself is refused and no page comes back.
  EXPECT_EQ(flow.deliver(callback_target(flow.authorize())), "<refused>");
}

TEST_F(SignInTest, TheDeadlineEndsTheWait) {
  Flow flow(make_e2e_store());
  ASSERT_TRUE(flow.started);
  // The clock is the real time plus this offset, so the sign-in is now at least 600,000 ms (ten
  // minutes) old. No request is sent: the wait loop has to notice the passed deadline by itself.
  flow.e.clock->advance(600'000);
  EXPECT_FALSE(flow.wait->result());
  EXPECT_EQ(sign_in_notice(*flow.e.store), "sign_in_timed_out");
  EXPECT_EQ(flow.e.store->session_snapshot().state, SignInState::SignedOut);
  EXPECT_TRUE(flow.started->listener->is_closed());
  EXPECT_EQ(flow.deliver(callback_target(flow.authorize())), "<refused>");
}

TEST_F(SignInTest, ACancelDuringTheExchangeRevokesTheNewToken) {
  E2eStore e = make_e2e_store();
  // A plain pointer taken before `e` is moved into the flow. The move hands over ownership but
  // leaves the store where it is, so the hook can go on using it.
  SessionStore* store = e.store.get();
  // Filled by the hook while the test thread waits in deliver(), and read after result() has
  // returned. These variables are declared before the flow so that they outlive the hook that
  // refers to them.
  std::optional<SessionSnapshot> during;
  std::optional<CommandError> reopen_during;
  RecordingOpener reopener;
  e.transport->before = [&](ServiceRequest& r) {
    // The sign-in sends other requests too, such as the revoke checked below; those pass without a
    // second cancel.
    if (!r.address.ends_with("/oauth/token")) return;
    during = store->session_snapshot();
    auto reopened = reopen_sign_in_page(*store, reopener);
    if (!reopened) reopen_during = reopened.error();
    // Comes last because it ends the finishing state that the snapshot and the reopen attempt look
    // at. The exchange still goes out after the hook returns, so the identity host issues a token
    // that nobody wants any more.
    cancel_sign_in(*store);
  };
  Flow flow(std::move(e));
  ASSERT_TRUE(flow.started);
  const std::string page = flow.deliver(callback_target(flow.authorize()));
  EXPECT_TRUE(page_says(page, "200 OK", kFailed)) << page;
  EXPECT_FALSE(flow.wait->result());

  // While the exchange ran the sign-in was finishing, and nothing could be reopened.
  ASSERT_TRUE(during && during->sign_in);
  EXPECT_TRUE(during->sign_in->finishing);
  ASSERT_TRUE(reopen_during);
  EXPECT_EQ(reopen_during->code(), "no_sign_in_waiting");
  EXPECT_TRUE(reopener.links().empty());

  SessionSnapshot after = flow.e.store->session_snapshot();
  EXPECT_EQ(after.state, SignInState::SignedOut);
  // The user asked for the cancel, so there is nothing to report, unlike a timeout or a refusal.
  EXPECT_FALSE(after.notice);
  EXPECT_FALSE(flow.e.tokens->secret);
  // The token the identity host gave was revoked at once.
  auto issued = logged("/oauth/token");
  auto revoked = logged("/oauth/revoke");
  ASSERT_EQ(issued.size(), 1u);
  ASSERT_EQ(revoked.size(), 1u);
  // The token never reached the token store, so the body of the revoke request is where the test
  // can learn it.
  const std::string token = query_value("?" + logged_text(revoked[0], "body"), "token");
  EXPECT_TRUE(is_url_safe_token(token));
  EXPECT_EQ(account_status(*flow.e.store, token), 401);
}

TEST_F(SignInTest, TheDeadlinePassingDuringTheExchangeChangesNothing) {
  E2eStore e = make_e2e_store();
  testing::OffsetClock* clock = e.clock;
  e.transport->before = [clock](ServiceRequest& r) {
    // One millisecond past the ten minutes, but after the browser has come back. The deadline
    // limits the wait for the callback and not the exchange that follows, so the sign-in completes
    // without a notice.
    if (r.address.ends_with("/oauth/token")) clock->advance(600'001);
  };
  Flow flow(std::move(e));
  ASSERT_TRUE(flow.started);
  EXPECT_TRUE(page_says(flow.deliver(callback_target(flow.authorize())), "200 OK", kSignedIn));
  EXPECT_TRUE(flow.wait->result());
  EXPECT_EQ(flow.e.store->session_snapshot().state, SignInState::Confirmed);
  EXPECT_EQ(sign_in_notice(*flow.e.store), "");
}

TEST_F(SignInTest, ANewSignInReplacesTheWaitingOne) {
  E2eStore e = make_e2e_store();
  // Both sign-ins share one store and one opener, which is why Flow is not used here. The opener
  // keeps the links in order: [0] is the first sign-in's and [1] the second's.
  RecordingOpener opener;
  auto first = start_sign_in(*e.store, opener);
  ASSERT_TRUE(first);
  SignInWait first_wait(*e.store, *first);
  auto second = start_sign_in(*e.store, opener);
  ASSERT_TRUE(second);
  SignInWait second_wait(*e.store, *second);
  // Being replaced ends the first wait without success, yet leaves no notice, because a newer
  // sign-in is already under way.
  EXPECT_FALSE(first_wait.result());
  EXPECT_TRUE(first->listener->is_closed());
  EXPECT_FALSE(e.store->session_snapshot().notice);

  // The first sign-in's callback cannot reach the program any more.
  testing::HttpsAnswer old_browser = browser_get(opener.links()[0]);
  ASSERT_EQ(old_browser.status, 302);
  EXPECT_EQ(loopback_exchange(first->listener->port(),
                              loopback_request(first->listener->port(), callback_target(old_browser.location))),
            "<refused>");
  // A second browser tab with the first link's state is not this sign-in's.
  const std::string crossed = "/callback?code=" + query_value(old_browser.location, "code") +
                              "&state=" + query_value(old_browser.location, "state");
  const std::uint16_t port = second->listener->port();
  EXPECT_TRUE(page_says(loopback_exchange(port, loopback_request(port, crossed)), "400 Bad Request", kNotThisApp));

  testing::HttpsAnswer browser = browser_get(opener.links()[1]);
  ASSERT_EQ(browser.status, 302);
  EXPECT_TRUE(page_says(loopback_exchange(port, loopback_request(port, callback_target(browser.location))), "200 OK",
                        kSignedIn));
  EXPECT_TRUE(second_wait.result());
  EXPECT_EQ(e.store->session_snapshot().state, SignInState::Confirmed);
  // Signed in, a new sign-in is refused.
  EXPECT_EQ(testing::error_of(start_sign_in(*e.store, opener)).code(), "sign_in_busy");
}

TEST_F(SignInTest, AnAdminAccountSignsInWithTheAdminRole) {
  // The account is chosen at the authorize step, so this must be set before the browser opens the
  // link.
  control(R"({"authorize":{"account":"admin"}})");
  Flow flow(make_e2e_store());
  ASSERT_TRUE(flow.started);
  EXPECT_TRUE(page_says(flow.deliver(callback_target(flow.authorize())), "200 OK", kSignedIn));
  ASSERT_TRUE(flow.wait->result());
  SessionSnapshot after = flow.e.store->session_snapshot();
  EXPECT_EQ(after.role, AccountRole::Admin);
  // The plain account in the first test gets Stable alone; the admin account gets Beta as well.
  EXPECT_EQ(after.channels, (std::vector<Channel>{Channel::Stable, Channel::Beta}));
}

}  // namespace
}  // namespace brenmar
