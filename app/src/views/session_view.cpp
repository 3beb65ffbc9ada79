/*
 * Maps a snapshot of the sign-in to the reply for the page. session_word_of picks the state word
 * first; session_view then lets that word decide whether the notice goes along, and fills the
 * account, channels and sign-in from the snapshot. The members beta, auto_update and on_close are
 * not set here and keep their defaults.
 */
#include "views/session_view.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "config/build_constants.h"
#include "signed_documents/document_fields.h"

namespace brenmar {

namespace {

// In the signed-out state, a notice with one of these codes selects SignInError; with another code
// or no notice the word is SignedOut.
constexpr std::array<std::string_view, 7> kSignInFailures = {
    "sign_in_failed",      "sign_in_invalid",      "sign_in_refused",      "sign_in_timed_out",
    "sign_in_unavailable", "sign_in_rate_limited", "identity_unreachable",
};

bool notice_is(const SessionSnapshot& snapshot, std::span<const std::string_view> codes) {
  if (!snapshot.notice) return false;
  return std::find(codes.begin(), codes.end(), snapshot.notice->code()) != codes.end();
}

}  // namespace

SessionWord session_word_of(const SessionSnapshot& snapshot) {
  switch (snapshot.state) {
    case SignInState::SignedOut:
      return notice_is(snapshot, kSignInFailures) ? SessionWord::SignInError : SessionWord::SignedOut;
    case SignInState::WaitingForBrowser:
      return SessionWord::SigningIn;
    case SignInState::TokenHeld:
      return SessionWord::Checking;
    case SignInState::AccountUnreachable:
      return SessionWord::CantReach;
    case SignInState::AccountUnusable:
      return SessionWord::Unexpected;
    case SignInState::Confirmed:
      // The check also guards the dereference of the role on the next line.
      if (!snapshot.account || !snapshot.role) return SessionWord::Unexpected;
      return *snapshot.role == AccountRole::Admin ? SessionWord::Admin : SessionWord::Supporter;
  }
  return SessionWord::Unexpected;
}

SessionReply session_view(SessionSnapshot snapshot) {
  static constexpr std::array<std::string_view, 2> kSignedOutNotices = {"credential_store_unavailable",
                                                                        "disconnect_unconfirmed"};
  SessionReply reply;
  reply.state = session_word_of(snapshot);
  switch (reply.state) {
    // For these two words the notice is left out, so the page gets the word alone.
    case SessionWord::SigningIn:
    case SessionWord::SignInError:
      break;
    case SessionWord::SignedOut:
      // A notice of "disconnect_unconfirmed" goes along with SignedOut; a code outside this list
      // is dropped.
      if (notice_is(snapshot, kSignedOutNotices)) reply.notice = snapshot.notice;
      break;
    default:
      reply.notice = snapshot.notice;
  }
  if (snapshot.account) {
    reply.account = AccountView{std::move(snapshot.account->login), std::move(snapshot.account->display_name),
                                std::move(snapshot.account->avatar)};
  }
  // Tests the snapshot's state, not the word: a Confirmed snapshot without a role gives Unexpected
  // and still lists its channels.
  if (snapshot.state == SignInState::Confirmed) {
    for (Channel c : snapshot.channels) reply.channels.emplace_back(channel_name(c));
  }
  if (snapshot.sign_in) reply.sign_in = SignInView{snapshot.sign_in->finishing};
  reply.free_site_url = std::string(build::kMakerSite);
  return reply;
}

}  // namespace brenmar
