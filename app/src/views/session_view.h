// The session view: what the account area shows of the session, as one state word, the
// account, its channels, a waiting sign-in and the notice the page may show.
//
// The page never sees the session's state numbers or raw notices: every session
// command answers the SessionReply that session_view makes from a snapshot. Pure.
#pragma once

#include "session/session_store.h"
#include "views/session_records.h"

namespace brenmar {

// The state word of a snapshot:
//   signed out: "sign_in_error" when the pending notice is one of the seven sign-in
//     failures, else "signed_out";
//   waiting for the browser "signing_in", token held "checking", account unreachable
//   "cant_reach", account unusable "unexpected";
//   confirmed: "admin" with the admin role, "supporter" with another, "unexpected"
//     without an account.
SessionWord session_word_of(const SessionSnapshot& snapshot);

// The SessionReply of `snapshot` (consumed). The notice shows except while signing in
// or after a sign-in failure (the word tells it), and while signed out only for
// "credential_store_unavailable" and "disconnect_unconfirmed". Channels only for a
// confirmed account; freeSiteUrl is the maker's site. The settings members stay at
// beta false, autoUpdate false and onClose null (session_state fills them).
SessionReply session_view(SessionSnapshot snapshot);

}  // namespace brenmar
