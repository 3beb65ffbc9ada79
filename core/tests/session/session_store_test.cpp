/*
 * Checks how SessionStore guards a signed-in session, from the reset of its state to the requests
 * sent with its token. A test builds a harness, puts the session into a chosen state, calls the
 * store, then compares the result with the requests its transport fake recorded and with the state
 * read under the lock or through session_snapshot. The generation number ties the parts together:
 * reset_session raises it, and answers or failures that belong to another generation must leave
 * the current session alone. The last tests bring their own transport and sinks to see how a
 * refused piece decides a download.
 */
#include "session/session_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "errors/error_code.h"
#include "listener/loopback_listener.h"
#include "session/pipelined_sink.h"
#include "session_fakes.h"
#include "testing/expected_error.h"

namespace brenmar {
namespace {

using testing::confirm;
using testing::make_harness;
using testing::plain_account;
using testing::put_session;
using testing::reply;
using testing::token_a;

// A byte sink that keeps what it is given.
class StringSink final : public ByteSink {
 public:
  // The bytes land in a std::string so that a test can compare them with a text literal. This
  // write accepts all it gets, so a download that fails with this sink failed for another reason.
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    bytes.append(chunk.begin(), chunk.end());
    return {};
  }
  std::string bytes;
};

// A call to reset_session raises the generation by one, here from 0 to 3 over three calls, and
// replaces the notice with its argument, so std::nullopt clears an earlier one. The first two
// calls run on a fresh session, which shows that the count moves even when there is nothing to
// end.
TEST(ResetSession, EndsEverythingAndMovesTheGenerationOn) {
  auto h = make_harness();
  SessionStore& store = *h.store;
  {
    SessionStore::Lock held = store.lock();
    reset_session(held.state(), command_error(ErrorCode::SignInEnded));
    EXPECT_EQ(held.state().generation, 1u);
    ASSERT_TRUE(held.state().notice);
    EXPECT_EQ(held.state().notice->code(), "sign_in_ended");
    reset_session(held.state(), std::nullopt);
    EXPECT_EQ(held.state().generation, 2u);
    EXPECT_FALSE(held.state().notice);
  }

  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  {
    SessionStore::Lock held = store.lock();
    SessionState& s = held.state();
    s.token = HeldToken(SecretText(token_a()));
    s.account = plain_account();
    s.state = SignInState::Confirmed;
    s.verified_plans.push_back(VerifiedPlan{});
    s.deadline_ms = 1234;
    // The listener is passed as an lvalue, so the test keeps its own pointer and can still ask
    // whether it is closed after the reset has removed the waiting sign-in.
    s.waiting.emplace(SecretText("https://id.example/oauth/authorize?x"),
                      SignInExchange{SecretText(std::string(43, 's')), SecretText(std::string(43, 'v')), 1}, *listener);
    reset_session(s, std::nullopt);
    EXPECT_EQ(s.generation, 3u);
    EXPECT_EQ(s.state, SignInState::SignedOut);
    EXPECT_FALSE(s.token.held());
    EXPECT_FALSE(s.account);
    EXPECT_FALSE(s.waiting);
    EXPECT_TRUE(s.verified_plans.empty());
    // Of the fields set in this block, the deadline is the one a reset leaves as it was. Code that
    // reads it must therefore first look for a waiting sign-in before taking the deadline as
    // current.
    EXPECT_EQ(s.deadline_ms, 1234);
  }
  EXPECT_TRUE((*listener)->is_closed());
}

// The token goes out for one combination alone: state Confirmed with both a token and an account.
// The other rows lack at least one of the three; TokenHeld and AccountUnusable show that holding
// both values is not enough without the state.
TEST(SessionToken, LeavesOnlyAConfirmedSession) {
  struct Case {
    const char* name;
    SignInState state;
    bool token;
    bool account;
    bool handed_out;
  };
  const Case cases[] = {
      {"confirmed", SignInState::Confirmed, true, true, true},
      {"confirmed without an account", SignInState::Confirmed, true, false, false},
      {"confirmed without a token", SignInState::Confirmed, false, true, false},
      {"token held", SignInState::TokenHeld, true, true, false},
      {"account unreachable", SignInState::AccountUnreachable, true, false, false},
      {"account unusable", SignInState::AccountUnusable, true, true, false},
      {"waiting for the browser", SignInState::WaitingForBrowser, false, false, false},
      {"signed out", SignInState::SignedOut, false, false, false},
  };
  for (const Case& c : cases) {
    auto h = make_harness();
    // Both arms of a conditional need a common type, which the explicit std::optional provides
    // next to std::nullopt. put_session leaves the generation at 0, and that is the number
    // send_with_token reports below.
    put_session(*h.store, c.state, c.token ? std::optional<std::string>(token_a()) : std::nullopt,
                c.account ? std::optional<AccountProfile>(plain_account()) : std::nullopt);
    auto sent = h.store->send_with_token(admit_confirmed, RequestKind::Get, "/v1/x", std::nullopt, 10);
    EXPECT_EQ(sent.has_value(), c.handed_out) << c.name;
    if (sent) {
      EXPECT_EQ(sent->generation, 0u) << c.name;
    } else {
      EXPECT_EQ(testing::error_of(sent).code(), "signed_out") << c.name;
      EXPECT_EQ(testing::error_of(sent).message(), "You're signed out.") << c.name;
    }
    // No request leaves a session that does not hand out its token.
    StringSink sink;
    EXPECT_EQ(h.store->service_get("/v1/x", 10).has_value(), c.handed_out) << c.name;
    h.store->service_request("/v1/x", "a=b", 10);
    h.store->service_send_json(RequestKind::PostJson, "/v1/x", secret_bytes_of("{}"), 10);
    h.store->service_download("/v1/x", sink, 10, {});
    const auto requests = h.transport->sent();
    // The five are send_with_token, service_get, service_request, service_send_json and
    // service_download. The results of the last three are ignored because the recorded requests
    // already tell whether they went out.
    EXPECT_EQ(requests.size(), c.handed_out ? 5u : 0u) << c.name;
    for (const auto& request : requests) EXPECT_EQ(request.bearer, token_a()) << c.name;
  }
  // An admission's refusal keeps the request unsent, even from a confirmed session.
  auto h = make_harness();
  confirm(*h.store);
  // The admission looks at the session state and answers with an optional error. A value refuses
  // the request and reaches the caller as its error, here channel_not_allowed, even though token
  // and account are in place.
  auto refused = h.store->send_with_token(
      [](const SessionState&) { return std::optional(command_error(ErrorCode::ChannelNotAllowed)); }, RequestKind::Get,
      "/v1/x", std::nullopt, 10);
  EXPECT_EQ(testing::error_of(refused).code(), "channel_not_allowed");
  EXPECT_TRUE(h.transport->sent().empty());
}

TEST(SessionSnapshot, ShowsTheAccountOnlyWhenConfirmed) {
  auto h = make_harness();
  SessionStore& store = *h.store;
  // A fresh store compares equal to a default SessionSnapshot, so a field added to the snapshot
  // needs a default that fits a session nobody has signed in to.
  EXPECT_EQ(store.session_snapshot(), SessionSnapshot{});

  struct Case {
    const char* name;
    std::optional<std::string> avatar;
    std::optional<std::string> shown;
  };
  // In these rows an avatar is shown when it lies on the identity host or the image host and has
  // no query. A refused one turns into std::nullopt while the rest of the account is still shown.
  const Case cases[] = {
      {"on the service's web site", "https://id.example/a/b.png", "https://id.example/a/b.png"},
      {"on the image host", "https://images.example/u/1.png", "https://images.example/u/1.png"},
      {"with a query", "https://id.example/a.png?x=1", std::nullopt},
      {"on another host", "https://evil.example/a.png", std::nullopt},
      {"none", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The second argument makes the account an admin: the snapshot shows the role Admin with it
    // and User without it. The channels must come out in the order given here, Beta before Stable.
    AccountProfile account = plain_account({Channel::Beta, Channel::Stable}, true);
    account.avatar = c.avatar;
    confirm(store, account);
    SessionSnapshot snapshot = store.session_snapshot();
    ASSERT_TRUE(snapshot.account) << c.name;
    EXPECT_EQ(snapshot.account->login, "tester");
    EXPECT_EQ(snapshot.account->display_name, "Test User");
    EXPECT_EQ(snapshot.account->avatar, c.shown) << c.name;
    EXPECT_EQ(snapshot.channels, (std::vector<Channel>{Channel::Beta, Channel::Stable}));
    EXPECT_EQ(snapshot.role, AccountRole::Admin);
    EXPECT_EQ(snapshot.state, SignInState::Confirmed);
    // The refused address stays in the session.
    EXPECT_EQ(store.lock().state().account->avatar, c.avatar) << c.name;
  }
  confirm(store, plain_account());
  EXPECT_EQ(store.session_snapshot().role, AccountRole::User);

  // A held account is not shown in any other state.
  put_session(store, SignInState::AccountUnusable, token_a(), plain_account());
  // Channels and role are taken from the account, so they have to disappear together with it. The
  // state itself is still reported, which lets a reader tell an unusable account from a signed-out
  // session.
  SessionSnapshot unusable = store.session_snapshot();
  EXPECT_FALSE(unusable.account);
  EXPECT_TRUE(unusable.channels.empty());
  EXPECT_FALSE(unusable.role);
  EXPECT_EQ(unusable.state, SignInState::AccountUnusable);
}

TEST(SessionSnapshot, TellsWhetherAWaitingSignInIsFinishing) {
  auto h = make_harness();
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  {
    SessionStore::Lock held = h.store->lock();
    held.state().notice = command_error(ErrorCode::LinkUnavailable);
    // The deadline lives in the session beside the waiting sign-in, not inside it. The snapshot
    // joins the two into its sign_in part.
    held.state().deadline_ms = 99;
    held.state().state = SignInState::WaitingForBrowser;
    held.state().waiting.emplace(SecretText("https://id.example/oauth/authorize"),
                                 SignInExchange{SecretText("s"), SecretText("v"), 1}, *listener);
  }
  SessionSnapshot waiting = h.store->session_snapshot();
  ASSERT_TRUE(waiting.sign_in);
  EXPECT_EQ(waiting.sign_in->deadline_ms, 99);
  EXPECT_FALSE(waiting.sign_in->finishing);
  ASSERT_TRUE(waiting.notice);
  EXPECT_EQ(waiting.notice->code(), "link_unavailable");
  // Dropping the exchange is what turns a waiting sign-in into a finishing one. The temporary lock
  // lasts until the end of this statement, so it has been given back when the next line asks for a
  // snapshot.
  h.store->lock().state().waiting->drop_exchange();
  EXPECT_TRUE(h.store->session_snapshot().sign_in->finishing);
}

// What a holder of the session lock could read of a waiting sign-in.
template <typename Waiting>
constexpr bool secrets_in_reach = requires(Waiting& w) {
  // Because the operand depends on a template parameter, a member that is missing or private makes
  // the requires-expression false instead of stopping the build. Both spellings of the two names
  // are tried, with and without the trailing underscore, so making either one public turns the
  // test red.
  w.exchange;
}
|| requires(Waiting& w) {
  w.authorize_address;
}
|| requires(Waiting& w) {
  w.exchange_;
}
|| requires(Waiting& w) {
  w.authorize_address_;
};

TEST(SessionState, AWaitingSignInKeepsItsSecretsFromHoldersOfTheLock) {
  EXPECT_FALSE(secrets_in_reach<WaitingSignIn>);
  EXPECT_FALSE(secrets_in_reach<const WaitingSignIn>);
}

TEST(AuthorizedRequests, SendTheTokenToTheApiHostAndMapTheirFailures) {
  auto h = make_harness();
  confirm(*h.store);
  struct Case {
    const char* name;
    TransportResult answer;
    std::string_view code;  // empty: the answer comes through
    std::string_view download_code;
  };
  // A status such as 503 or 302 counts as an answer and goes to the caller with its body; a
  // failure of the transport becomes an error. Two failures read differently on the two paths:
  // TooLarge gives verification_failed for a get but download_too_large for a download, and
  // SinkRefused gives catalog_unreachable or download_refused.
  const Case cases[] = {
      {"ok", reply(200, "{\"a\":1}"), "", ""},
      {"busy", reply(503, "{}"), "", ""},
      {"redirect", reply(302, ""), "", ""},
      {"refused", std::unexpected(TransportFailure::Refused), "catalog_unreachable", "catalog_unreachable"},
      {"unreachable", std::unexpected(TransportFailure::Unreachable), "catalog_unreachable", "catalog_unreachable"},
      {"too large", std::unexpected(TransportFailure::TooLarge), "verification_failed", "download_too_large"},
      {"sink refused", std::unexpected(TransportFailure::SinkRefused), "catalog_unreachable", "download_refused"},
  };
  for (const Case& c : cases) {
    // One harness serves all rows, so the record is emptied to make the count of two below hold
    // for each row. The session, confirmed once before the loop, has to survive the failures of
    // the earlier rows.
    h.transport->clear();
    // The same function answers both the get and the download of a row, so it builds a new
    // response per call and leaves the row's own answer whole for the comparisons below.
    h.transport->answer = [&](const testing::ScriptedTransport::Sent&) {
      if (!c.answer) return TransportResult(std::unexpected(c.answer.error()));
      ServiceResponse copy;
      copy.status = c.answer->status;
      copy.body = c.answer->body;
      return TransportResult(std::move(copy));
    };
    auto got = h.store->service_get("/v1/me", 777);
    StringSink sink;
    auto downloaded = h.store->service_download("/v1/plan/files/x", sink, 888, {});
    if (c.code.empty()) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->status, c.answer->status) << c.name;
      EXPECT_EQ(got->body, c.answer->body) << c.name;
      ASSERT_TRUE(downloaded) << c.name;
      if (c.answer->status == 200) {
        EXPECT_EQ(sink.bytes, "{\"a\":1}") << c.name;
      }
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().code(), c.code) << c.name;
      ASSERT_FALSE(downloaded) << c.name;
      EXPECT_EQ(downloaded.error().code(), c.download_code) << c.name;
    }
    auto sent = h.transport->sent();
    ASSERT_EQ(sent.size(), 2u) << c.name;
    // The path is put after the API base, and the caller's cap travels with the request unchanged:
    // 777 for the get and 888 for the download.
    EXPECT_EQ(sent[0].address, "https://api.example/v1/me");
    EXPECT_EQ(sent[0].host, ServiceHost::Api);
    EXPECT_EQ(sent[0].kind, RequestKind::Get);
    EXPECT_EQ(sent[0].bearer, token_a());
    EXPECT_EQ(sent[0].cap, 777u);
    EXPECT_FALSE(sent[0].download);
    EXPECT_EQ(sent[1].address, "https://api.example/v1/plan/files/x");
    EXPECT_EQ(sent[1].cap, 888u);
    EXPECT_TRUE(sent[1].download);
    EXPECT_EQ(h.store->session_snapshot().state, SignInState::Confirmed) << c.name;
  }
}

TEST(AuthorizedRequests, ChooseTheKindFromTheBody) {
  auto h = make_harness();
  confirm(*h.store);
  h.transport->answer = [](const testing::ScriptedTransport::Sent&) { return reply(200); };
  ASSERT_TRUE(h.store->service_request("/v1/a", std::nullopt, 10));
  // An empty body is not the same as no body. std::nullopt makes a Get, while an empty text makes
  // a PostForm whose body is empty.
  ASSERT_TRUE(h.store->service_request("/v1/b", "", 10));
  ASSERT_TRUE(h.store->service_request("/v1/c", "values=1,2", 10));
  ASSERT_TRUE(h.store->service_send_json(RequestKind::PutJson, "/v1/d", secret_bytes_of("{\"release\":1}"), 10));
  ASSERT_TRUE(h.store->service_send_json(RequestKind::PostJson, "/v1/e", secret_bytes_of("{}"), 10));
  // service_send_json does not accept Get as a kind and refuses it before the transport sees
  // anything, which is why six calls leave five requests.
  auto refused = h.store->service_send_json(RequestKind::Get, "/v1/f", secret_bytes_of("{}"), 10);
  EXPECT_FALSE(refused);
  auto sent = h.transport->sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].kind, RequestKind::Get);
  EXPECT_EQ(sent[1].kind, RequestKind::PostForm);
  EXPECT_EQ(sent[1].body, "");
  EXPECT_EQ(sent[2].kind, RequestKind::PostForm);
  EXPECT_EQ(sent[2].body, "values=1,2");
  EXPECT_EQ(sent[3].kind, RequestKind::PutJson);
  EXPECT_EQ(sent[3].body, "{\"release\":1}");
  EXPECT_EQ(sent[4].kind, RequestKind::PostJson);
}

TEST(AuthorizedRequests, WithoutAnApiBaseNothingIsSent) {
  ServiceEnvironment env = testing::fake_environment();
  // The base has to be removed before the environment goes into make_harness. A confirmed session
  // then still fails with catalog_not_set, so being signed in is not enough to send a request.
  env.api_base.reset();
  auto h = make_harness(env);
  confirm(*h.store);
  StringSink sink;
  auto got = h.store->service_get("/v1/me", 10);
  auto downloaded = h.store->service_download("/v1/x", sink, 10, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "catalog_not_set");
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().code(), "catalog_not_set");
  EXPECT_TRUE(h.transport->sent().empty());
}

TEST(AuthorizedRequests, A401EndsTheSessionAndDeletesTheStoredToken) {
  auto h = make_harness();
  confirm(*h.store);
  // The stored copy matches the token the session holds, so the 401 that ends the session must
  // remove both.
  h.tokens->secret = token_a();
  {
    SessionStore::Lock held = h.store->lock();
    held.state().verified_plans.push_back(VerifiedPlan{});
  }
  h.transport->answer = [](const testing::ScriptedTransport::Sent&) { return reply(401, "{\"error\":\"x\"}"); };
  auto got = h.store->service_get("/v1/admin/releases/retail", 10);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "sign_in_ended");
  EXPECT_EQ(got.error().message(), "Your sign-in has ended. Sign in again.");
  // The 401 is reported twice: as the error of this call and as the session's notice, so a reader
  // that did not make the call also learns why the sign-in is gone.
  SessionSnapshot after = h.store->session_snapshot();
  EXPECT_EQ(after.state, SignInState::SignedOut);
  ASSERT_TRUE(after.notice);
  EXPECT_EQ(after.notice->code(), "sign_in_ended");
  EXPECT_FALSE(h.tokens->secret);
  EXPECT_EQ(h.tokens->deletes, 1);
  EXPECT_TRUE(h.store->lock().state().verified_plans.empty());
  // The download path ends the session the same way, and a failing delete changes
  // nothing of that.
  confirm(*h.store);
  h.tokens->delete_fails = true;
  StringSink sink;
  auto downloaded = h.store->service_download("/v1/plan/files/x", sink, 10, {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().code(), "sign_in_ended");
  EXPECT_EQ(h.store->session_snapshot().state, SignInState::SignedOut);
}

// The answer belongs to a session that is over by the time it arrives, so it must not touch the
// one that took its place. A 200 is withheld from the caller, and a 401 for the old token neither
// ends the new session nor deletes the new stored token.
TEST(AuthorizedRequests, AnAnswerForAnEndedSessionIsDropped) {
  struct Case {
    const char* name;
    TransportResult answer;
  };
  const Case cases[] = {
      {"200", reply(200, "{}")},
      {"401", reply(401, "{}")},
      {"unreachable", std::unexpected(TransportFailure::Unreachable)},
  };
  for (const Case& c : cases) {
    auto h = make_harness();
    confirm(*h.store);
    h.tokens->secret = std::string(43, 'N');
    // While the request is on the wire the user signs out and signs in again.
    h.transport->during = [&](const testing::ScriptedTransport::Sent&) {
      // This hook takes the session lock while a request is under way, so the store must not hold
      // that lock during a send, or the two would wait for each other.
      SessionStore::Lock held = h.store->lock();
      reset_session(held.state(), std::nullopt);
      held.state().token = HeldToken(SecretText(std::string(43, 'N')));
      held.state().account = plain_account();
      held.state().state = SignInState::Confirmed;
    };
    h.transport->answer = [&](const testing::ScriptedTransport::Sent&) {
      if (!c.answer) return TransportResult(std::unexpected(c.answer.error()));
      return reply(c.answer->status);
    };
    auto got = h.store->service_get("/v1/me", 10);
    ASSERT_FALSE(got) << c.name;
    // The caller sees signed_out although the session is confirmed again, because the session it
    // asked under has ended. The transport's own failure in the third row is hidden behind the
    // same code.
    EXPECT_EQ(got.error().code(), "signed_out") << c.name;
    EXPECT_EQ(h.store->session_snapshot().state, SignInState::Confirmed) << c.name;
    EXPECT_EQ(h.tokens->deletes, 0) << c.name;
    // The new session's token is the one the next request carries.
    h.transport->during = nullptr;
    h.store->service_get("/v1/me", 10);
    EXPECT_EQ(h.transport->sent().back().bearer, std::string(43, 'N')) << c.name;
  }
}

TEST(FailSignIn, ResetsOnlyTheSignInItWasGiven) {
  auto h = make_harness();
  // The first argument names the generation the failure belongs to. The session is at 0, so 5
  // changes nothing, while 0 matches: the session is reset to generation 1 and keeps a notice for
  // the given code.
  h.store->fail_sign_in(5, "sign_in_failed");
  EXPECT_EQ(h.store->lock().state().generation, 0u);
  h.store->fail_sign_in(0, "sign_in_rate_limited");
  SessionSnapshot after = h.store->session_snapshot();
  ASSERT_TRUE(after.notice);
  EXPECT_EQ(after.notice->code(), "sign_in_rate_limited");
  EXPECT_EQ(after.notice->message(), "Too many sign-in attempts. Wait a minute and try again.");
  EXPECT_EQ(h.store->lock().state().generation, 1u);
}

}  // namespace
}  // namespace brenmar

namespace brenmar {
namespace {

// Refuses everything.
class RefusingSink final : public ByteSink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t>) override {
    return std::unexpected(IoError::other("no"));
  }
};

// Hands its pieces to the sink one by one, then ends as it was told; the pieces the
// sink accepted are counted.
class PieceTransport final : public ServiceTransport {
 public:
  PieceTransport(std::vector<std::string> pieces, TransportResult end) : pieces_(std::move(pieces)), end_(end) {}
  TransportResult send(const ServiceRequest&) const override { return std::unexpected(TransportFailure::Refused); }
  // The sink passed in is the store's pipeline, not the caller's sink, so a piece counted as
  // handed may not have reached the caller's sink yet. A refusal returns SinkRefused at once and
  // the configured end is skipped.
  TransportResult download(const ServiceRequest&, DownloadSink& sink) const override {
    for (const std::string& piece : pieces_) {
      auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
      if (!sink.write(bytes)) return std::unexpected(TransportFailure::SinkRefused);
      ++handed;
    }
    if (!end_) return std::unexpected(end_.error());
    ServiceResponse copy;
    copy.status = end_->status;
    return copy;
  }
  TransportResult upload(const ServiceRequest&, std::span<const std::uint8_t>) const override {
    return std::unexpected(TransportFailure::Refused);
  }
  mutable int handed = 0;

 private:
  std::vector<std::string> pieces_;
  TransportResult end_;
};

// Refuses from its `accepted`-th call on; counts its calls.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(int accepted) : accepted_(accepted) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t>) override {
    // The count is raised on a refusing call too. With accepted_ at 2, the calls that see 0 and 1
    // pass, the one that sees 2 refuses, and calls ends at 3.
    if (calls++ >= accepted_) return std::unexpected(IoError::other("no"));
    return {};
  }
  // This is a plain int without synchronization, so the test reads it only after service_download
  // has returned.
  int calls = 0;

 private:
  int accepted_;
};

// The rows pair the behaviour of the caller's sink with the way the transport ends. A refusal wins
// over what follows it, be it a 200, TooLarge or Unreachable; without one, the transport's end
// decides. An accepted count of 1000 lies above the 40 pieces, so that sink does not refuse.
TEST(AuthorizedRequests, ARefusedPieceDecidesTheDownloadWhateverFollows) {
  struct Case {
    const char* name;
    TransportResult end;
    int accepted;           // pieces the sink takes before it refuses
    std::string_view code;  // empty: downloaded
  };
  const Case cases[] = {
      {"whole", reply(200), 1000, ""},
      {"refused, then the end of the body", reply(200), 2, "download_refused"},
      {"refused, then over the cap", std::unexpected(TransportFailure::TooLarge), 0, "download_refused"},
      {"refused, then a broken connection", std::unexpected(TransportFailure::Unreachable), 5, "download_refused"},
      {"over the cap", std::unexpected(TransportFailure::TooLarge), 1000, "download_too_large"},
      {"a broken connection", std::unexpected(TransportFailure::Unreachable), 1000, "catalog_unreachable"},
  };
  for (const Case& c : cases) {
    // Pieces of a slot each, so each reaches the sink on its own.
    std::vector<std::string> pieces(40, std::string(PipelinedSink::kSlotBytes, 'p'));
    auto transport = std::make_unique<PieceTransport>(pieces, c.end);
    // The store takes ownership of the transport, so a raw pointer is kept to read the count
    // afterwards. It stays valid as long as the store, which lives to the end of this loop pass.
    PieceTransport* seen = transport.get();
    SessionParts parts;
    parts.environment = testing::fake_environment();
    parts.transport = std::move(transport);
    parts.token_store = std::make_unique<testing::FakeTokenStore>();
    SessionStore store(std::move(parts));
    confirm(store);
    CountingSink sink(c.accepted);
    // PieceTransport does not look at this cap. The rows named for the cap get TooLarge from their
    // configured end, not from the number of bytes.
    auto got = store.service_download("/v1/plan/files/x", sink, 100 << 20, {});
    if (c.code.empty()) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(sink.calls, 40) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().code(), c.code) << c.name;
    }
    // A refusal stops the transport within the pieces the pipeline holds, and the
    // sink is never called after it refused.
    if (c.accepted < 40) {
      // With 2 accepted pieces the sink is called a third time, refuses and is then left alone,
      // which makes 3 calls. The transport may have run ahead by what the pipeline buffers, so its
      // count is only held below 40.
      EXPECT_EQ(sink.calls, c.accepted + 1) << c.name;
      EXPECT_LT(seen->handed, 40) << c.name;
    }
  }
}

TEST(AuthorizedRequests, ASinkThatRefusesLateStillFailsTheDownload) {
  auto h = make_harness();
  confirm(*h.store);
  // The transport hands the whole body over and sees success; the sink's refusal
  // arrives from the helper thread afterwards.
  h.transport->answer = [](const testing::ScriptedTransport::Sent&) { return reply(200, "some bytes"); };
  RefusingSink sink;
  // A 200 from the transport is not enough to report success: the store has to learn the outcome
  // of the sink's last write first, or a body that was never kept would pass as downloaded.
  auto downloaded = h.store->service_download("/v1/plan/files/x", sink, 100, {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().code(), "download_refused");
  EXPECT_EQ(downloaded.error().message(), "The download couldn't be verified, so nothing was installed.");
}

}  // namespace
}  // namespace brenmar
