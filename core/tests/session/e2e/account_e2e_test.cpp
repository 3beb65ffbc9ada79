// The account fetch, the restore at start-up and the sign-out against the local test
// service.
#include <gtest/gtest.h>

#include <string>

#include "session/account.h"
#include "session/sign_in.h"
#include "session_e2e_kit.h"

namespace brenmar {
namespace {

using testing::E2eStore;
using testing::logged_text;
using testing::make_e2e_store;
using testing::RecordingOpener;
using testing::shared_service;

// The tests share one service that outlives them, so each test starts by wiping the answers and
// the request log that the one before it may have left.
class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_service().clear_control();
    shared_service().clear_requests();
  }
  void control(std::string_view json) { shared_service().set_control(json); }
  // The paths come in the order of the service's own log and without their query, so a test can
  // compare the whole list and notice a request too many as well as one missing.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const JsonValue& r : shared_service().requests()) out.push_back(logged_text(r, "path"));
    return out;
  }
};

// No notice and an empty code both give an empty string, so comparing with "" is how the tests say
// that nothing is shown to the user.
std::string notice_of(SessionStore& store) {
  auto n = store.session_snapshot().notice;
  return n ? std::string(n->code()) : std::string();
}

TEST_F(AccountTest, EveryOutcomeOfTheAccountFetch) {
  // This is the unfinished start of a rule. Each case appends the rest of the rule and the
  // brackets that close the rule, the list and the object.
  const std::string me = R"({"rules":[{"host":"api","path":"/v1/me",)";
  const std::string access = R"("access":{"channels":["beta","gamma","stable"],"creator":false})";
  struct Case {
    const char* name;
    std::string control;
    std::string stored;  // "user", or a token the service never gave
    SignInState state;
    std::string_view notice;
    bool token_kept;
  };
  // The statuses split into two states: 429, 503 and a closed connection count as unreachable,
  // while 500 and a redirect count as an unusable account. Only a token the service rejects is
  // deleted; every other failure keeps it. The last body is 65537 bytes, one more than 64 KiB.
  const Case cases[] = {
      {"confirmed", "{}", "user", SignInState::Confirmed, "", true},
      {"a token the service does not know", "{}", std::string(43, 'x'), SignInState::SignedOut, "sign_in_ended", false},
      {"an unusable account", R"({"accounts":{"user":{"account":{"login":""},)" + access + "}}}", "user",
       SignInState::AccountUnusable, "catalog_unexpected", true},
      {"busy", me + R"("status":429,"json":{"error":"busy"}}]})", "user", SignInState::AccountUnreachable,
       "catalog_busy", true},
      {"unavailable", me + R"("status":503,"json":{"error":"maintenance"}}]})", "user", SignInState::AccountUnreachable,
       "catalog_unreachable", true},
      {"a server error", me + R"("status":500,"body":"oops"}]})", "user", SignInState::AccountUnusable,
       "catalog_unexpected", true},
      {"a redirect", me + R"("status":302,"body":"","location":"https://127.0.0.1:1/v1/me"}]})", "user",
       SignInState::AccountUnusable, "catalog_unexpected", true},
      {"no answer", me + R"("closeWithoutAnswer":true}]})", "user", SignInState::AccountUnreachable,
       "catalog_unreachable", true},
      {"an answer over its cap", me + R"("status":200,"bodySize":65537}]})", "user", SignInState::AccountUnreachable,
       "verification_failed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control(c.control);
    shared_service().clear_requests();
    E2eStore e = make_e2e_store();
    // The word "user" is swapped for the token the service issued at its start; any other text
    // goes into the token store as it stands. This has to happen before the restore, which takes
    // its token from there.
    e.tokens->secret = c.stored == "user" ? shared_service().info().user_token : c.stored;
    restore_session(*e.store);
    EXPECT_EQ(e.store->session_snapshot().state, c.state);
    EXPECT_EQ(notice_of(*e.store), c.notice);
    EXPECT_EQ(e.tokens->secret.has_value(), c.token_kept);
    // The log was cleared for this case, so the list must hold exactly one entry. A repeated fetch
    // would fail here too.
    EXPECT_EQ(paths(), std::vector<std::string>{"/v1/me"}) << "a redirect is not followed";
  }
}

TEST_F(AccountTest, TheAccountAnswerIsReadMemberByMember) {
  const std::string site = shared_service().info().identity_base;
  // One setting covers both accounts, so the two sign-ins below need no change in between. The
  // user has an empty displayName, and the admin has none at all.
  control(R"({"accounts":{"user":{"account":{"login":"ann","displayName":"","avatar":")" + site +
          R"(/avatars/ann.png"},"access":{"channels":["beta","gamma","stable"],"creator":false}},)"
          R"("admin":{"account":{"login":"bo","avatar":")" +
          site + R"(/a.png?size=64"},"access":{"channels":[],"creator":true}}}})");
  E2eStore user = testing::signed_in_store("user");
  SessionSnapshot u = user.store->session_snapshot();
  ASSERT_TRUE(u.account);
  EXPECT_EQ(u.account->login, "ann");
  // An empty display name is replaced by the login, so "" becomes "ann".
  EXPECT_EQ(u.account->display_name, "ann");
  EXPECT_EQ(u.account->avatar, site + "/avatars/ann.png");
  // Three channel names go in and two come out: the unknown "gamma" is skipped and does not make
  // the account unusable.
  EXPECT_EQ(u.channels, (std::vector<Channel>{Channel::Beta, Channel::Stable}));
  EXPECT_EQ(u.role, AccountRole::User);

  E2eStore admin = testing::signed_in_store("admin");
  SessionSnapshot a = admin.store->session_snapshot();
  ASSERT_TRUE(a.account);
  EXPECT_FALSE(a.account->avatar) << "an address with a query is not shown";
  EXPECT_TRUE(a.channels.empty());
  // The role follows the creator flag alone here, as this account has no channels and is still an
  // admin.
  EXPECT_EQ(a.role, AccountRole::Admin);
}

TEST_F(AccountTest, ARestoreWithoutAUsableStoredTokenStaysSignedOut) {
  // The empty text stands for a store without an entry, and the other for an entry that does not
  // have the form of a token. Neither leaves a notice, unlike the well-formed but unknown token of
  // the first test, which is sent and ends in sign_in_ended.
  for (const char* stored : {"", "not a token"}) {
    E2eStore e = make_e2e_store();
    if (*stored != '\0') e.tokens->secret = std::string(stored);
    restore_session(*e.store);
    EXPECT_EQ(e.store->session_snapshot().state, SignInState::SignedOut) << stored;
    EXPECT_EQ(notice_of(*e.store), "") << stored;
  }
  E2eStore locked = make_e2e_store();
  // A token store that cannot be read differs from an empty one: the user is told, because a token
  // may still be in there.
  locked.tokens->read_fails = true;
  restore_session(*locked.store);
  EXPECT_EQ(notice_of(*locked.store), "credential_store_unavailable");
  // The log has not been cleared since the test began, so this covers all the restores above.
  EXPECT_TRUE(shared_service().requests().empty());
}

// Signing out takes two steps. sign_out_session deletes the stored token at once and hands it to
// the caller, and revoke_token then tells the service. Between the two the notice is
// disconnect_pending, and the answer to the revocation settles it.
TEST_F(AccountTest, EveryOutcomeOfTheSignOut) {
  struct Case {
    const char* name;
    std::string control;
    std::string_view notice;
  };
  const std::string revoke = R"({"rules":[{"host":"identity","path":"/oauth/revoke",)";
  const Case cases[] = {
      {"revoked", "{}", "disconnected"},
      {"refused", revoke + R"("status":503,"json":{"error":"busy"}}]})", "disconnect_unconfirmed"},
      {"unreachable", revoke + R"("closeWithoutAnswer":true}]})", "disconnect_unconfirmed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2eStore e = testing::browser_signed_in_store("user");
    // The control must be set after the browser sign-in, which sets and clears the control itself.
    // The log is cleared next so that it holds only the revocation.
    control(c.control);
    shared_service().clear_requests();
    SignOutResult out = sign_out_session(*e.store);
    ASSERT_TRUE(out.token.held());
    EXPECT_FALSE(e.tokens->secret);
    EXPECT_EQ(notice_of(*e.store), "disconnect_pending");
    // The generation from the sign-out goes along with the token, so that a late answer can be
    // matched to the session it belongs to. The second half of this test depends on that.
    revoke_token(*e.store, std::move(out.token), out.generation);
    EXPECT_EQ(notice_of(*e.store), c.notice);
    // (The HTTP client may send once more over a new connection when a kept one was
    // closed without an answer.)
    const auto sent = paths();
    EXPECT_FALSE(sent.empty());
    for (const std::string& p : sent) EXPECT_EQ(p, "/oauth/revoke");
    // A failed revocation changes only the notice. The session is signed out either way.
    EXPECT_EQ(e.store->session_snapshot().state, SignInState::SignedOut);
  }
  shared_service().clear_control();

  // A sign-in started before the revocation answered keeps its own (empty) notice.
  E2eStore e = testing::browser_signed_in_store("admin");
  SignOutResult out = sign_out_session(*e.store);
  RecordingOpener opener;
  // The hook runs inside revoke_token, just before the request goes out. That puts the new sign-in
  // between the sign-out and the answer every time, without a second thread or a wait.
  e.transport->before = [&](ServiceRequest& r) {
    if (r.address.ends_with("/oauth/revoke")) {
      EXPECT_TRUE(start_sign_in(*e.store, opener));
    }
  };
  revoke_token(*e.store, std::move(out.token), out.generation);
  EXPECT_EQ(notice_of(*e.store), "");
  EXPECT_EQ(e.store->session_snapshot().state, SignInState::WaitingForBrowser);
  // The hook started this sign-in and nothing here completes it, so it is cancelled before the
  // test goes on.
  cancel_sign_in(*e.store);

  // Without a token nothing is revoked, and the stored entry is still deleted.
  E2eStore waiting = make_e2e_store();
  ASSERT_TRUE(start_sign_in(*waiting.store, opener));
  // The entry is placed after the sign-in has started, so the session itself holds no token while
  // the token store does.
  waiting.tokens->secret = std::string(43, 'o');
  shared_service().clear_requests();
  SignOutResult none = sign_out_session(*waiting.store);
  EXPECT_FALSE(none.token.held());
  EXPECT_FALSE(waiting.tokens->secret);
  EXPECT_EQ(notice_of(*waiting.store), "");
  EXPECT_EQ(waiting.store->session_snapshot().state, SignInState::SignedOut);
  EXPECT_TRUE(shared_service().requests().empty());
}

}  // namespace
}  // namespace brenmar
