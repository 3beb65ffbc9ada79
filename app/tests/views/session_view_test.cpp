/*
 * Runs session_view over hand-built snapshots and checks the reply it makes for the page. A table
 * pairs sign-in state, role and pending notice with the expected state word and whether the notice
 * gets through. Two further tests cover what the table leaves out: the account and channel values,
 * and the sign-in progress. Each snapshot is built afresh, so no state passes between cases.
 */
#include "views/session_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/build_constants.h"

namespace brenmar {
namespace {

// `want` and `shown` are checked separately, because a notice can change the state word and still
// be withheld from the reply.
struct Case {
  SignInState state;
  std::optional<AccountRole> role;
  const char* notice;  // nullptr: none pending
  SessionWord want;
  bool shown;  // the pending notice reaches the page
};

// The role decides whether there is an account and a channel list. A Confirmed row without a role
// therefore has neither, and the table expects Unexpected for it.
SessionSnapshot snapshot_of(const Case& c) {
  SessionSnapshot s;
  s.state = c.state;
  s.role = c.role;
  if (c.role) {
    s.account = SessionSnapshot::Account{"login", "Name", std::nullopt};
    s.channels = {Channel::Stable};
  }
  if (c.notice) s.notice = error_message_for_code(c.notice);
  return s;
}

TEST(SessionView, StateWordAndNotice) {
  using W = SessionWord;
  using St = SignInState;
  // Two signed-out rows show the split: "sign_in_failed" turns the word into SignInError and is
  // itself withheld, while "disconnect_unconfirmed" leaves the word at SignedOut and is passed on.
  const Case cases[] = {
      {St::SignedOut, std::nullopt, nullptr, W::SignedOut, false},
      {St::SignedOut, std::nullopt, "sign_in_failed", W::SignInError, false},
      {St::SignedOut, std::nullopt, "sign_in_invalid", W::SignInError, false},
      {St::SignedOut, std::nullopt, "sign_in_refused", W::SignInError, false},
      {St::SignedOut, std::nullopt, "sign_in_timed_out", W::SignInError, false},
      {St::SignedOut, std::nullopt, "sign_in_unavailable", W::SignInError, false},
      {St::SignedOut, std::nullopt, "sign_in_rate_limited", W::SignInError, false},
      {St::SignedOut, std::nullopt, "identity_unreachable", W::SignInError, false},
      // Withheld while signed out: the revocation running, done, a denied or ended sign-in.
      {St::SignedOut, std::nullopt, "disconnect_pending", W::SignedOut, false},
      {St::SignedOut, std::nullopt, "disconnected", W::SignedOut, false},
      {St::SignedOut, std::nullopt, "sign_in_denied", W::SignedOut, false},
      {St::SignedOut, std::nullopt, "sign_in_ended", W::SignedOut, false},
      {St::SignedOut, std::nullopt, "disconnect_unconfirmed", W::SignedOut, true},
      {St::SignedOut, std::nullopt, "credential_store_unavailable", W::SignedOut, true},
      {St::WaitingForBrowser, std::nullopt, "link_unavailable", W::SigningIn, false},
      {St::TokenHeld, std::nullopt, "catalog_busy", W::Checking, true},
      {St::AccountUnreachable, std::nullopt, "catalog_busy", W::CantReach, true},
      {St::AccountUnusable, std::nullopt, "catalog_busy", W::Unexpected, true},
      {St::Confirmed, AccountRole::Admin, "catalog_busy", W::Admin, true},
      {St::Confirmed, AccountRole::User, nullptr, W::Supporter, false},
      {St::Confirmed, std::nullopt, nullptr, W::Unexpected, false},
  };
  for (const Case& c : cases) {
    const SessionSnapshot s = snapshot_of(c);
    const SessionReply r = session_view(s);
    // Names the failing row, since all rows share the same checks. The "-" is needed because
    // appending a null char pointer to a string is undefined.
    SCOPED_TRACE(std::string(session_word(c.want)) + " " + (c.notice ? c.notice : "-"));
    EXPECT_EQ(session_word(r.state), session_word(c.want));
    EXPECT_EQ(r.notice.has_value(), c.shown);
    if (c.shown) {
      // ASSERT leaves the test here, so an empty optional is not dereferenced below; the EXPECT
      // above would carry on.
      ASSERT_TRUE(r.notice.has_value());
      EXPECT_EQ(r.notice->code(), c.notice);
    }
    // The settings members are session_state's.
    EXPECT_FALSE(r.beta);
    EXPECT_FALSE(r.auto_update);
    EXPECT_FALSE(r.on_close.has_value());
    EXPECT_EQ(r.free_site_url, build::kMakerSite);
  }
}

TEST(SessionView, ConfirmedAccountWithChannelsInOrder) {
  SessionSnapshot s;
  s.state = SignInState::Confirmed;
  s.role = AccountRole::User;
  // The escape \xBC ends at "n", which is no hex digit. A letter from a to f there would be read
  // as part of it.
  s.account = SessionSnapshot::Account{"brunhild", "Br\xC3\xBCnhild", "https://images.brenmar.example/a.png"};
  s.channels = {Channel::Beta, Channel::Stable};
  const SessionReply r = session_view(s);
  ASSERT_TRUE(r.account.has_value());
  EXPECT_EQ(*r.account, (AccountView{"brunhild", "Br\xC3\xBCnhild", "https://images.brenmar.example/a.png"}));
  // Vector equality also checks the order: Beta, Stable in must give "beta", "stable" out.
  EXPECT_EQ(r.channels, (std::vector<std::string>{"beta", "stable"}));
  EXPECT_FALSE(r.sign_in.has_value());
}

TEST(SessionView, WaitingSignInShowsOnlyWhetherItIsFinishing) {
  for (bool finishing : {false, true}) {
    SessionSnapshot s;
    s.state = SignInState::WaitingForBrowser;
    s.sign_in = SessionSnapshot::SignInProgress{1234, finishing};
    const SessionReply r = session_view(s);
    EXPECT_EQ(r.state, SessionWord::SigningIn);
    ASSERT_TRUE(r.sign_in.has_value());
    EXPECT_EQ(r.sign_in->finishing, finishing);
    // Searching the whole written reply finds the number under whatever key it might appear.
    EXPECT_EQ(write_reply(r).find("1234"), std::string::npos);  // the deadline stays inside
  }
}

}  // namespace
}  // namespace brenmar
