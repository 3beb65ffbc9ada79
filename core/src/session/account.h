// The signed-in account: who the service says the token belongs to ("/v1/me"), the
// restore of a stored token at start-up, and the sign-out with the revocation of the
// token at the identity host.
//
// None of these fail towards their callers: every outcome ends in a sign-in state and
// a notice of the session. The network exchanges run without the session lock; the
// token-store calls run under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "errors/command_error.h"
#include "secrets/secret.h"
#include "session/session_store.h"

namespace brenmar {

// The largest account answer read.
inline constexpr std::uint64_t kAccountAnswerCap = 65'536;
// The largest answer of the identity host's token and revocation requests.
inline constexpr std::uint64_t kIdentityAnswerCap = 65'536;

// The account of a "/v1/me" answer: {"account": {"login", "displayName", "avatar"},
// "access": {"channels", "creator"}}. The login must be a non-empty text; a missing,
// empty or non-text display name gives the login; an avatar that is not a text or is
// over 512 bytes gives none; the channels keep each "stable" and "beta" in order and
// skip everything else; "creator" must be a boolean. Members are read by their first
// occurrence. None for a body over 2 MiB, not UTF-8, not a JSON object or breaking a
// rule.
std::optional<AccountProfile> read_account_profile(std::string_view body);

// Asks the service for the account of the held token and applies the answer, unless
// the session changed meanwhile: 200 with a usable account confirms it; no answer, 429
// or 503 keeps a held account confirmed and otherwise leaves "can't reach" with the
// failure's notice; 401 ends the session; anything else is "unusable".
void fetch_account(SessionStore& store);

// At start-up: a stored token is taken into the session and the account fetched; an
// unreadable token store leaves the notice "credential_store_unavailable".
void restore_session(SessionStore& store);

struct SignOutResult {
  HeldToken token;                      // the token taken out, for revoke_token
  std::uint64_t generation = 0;         // the generation after the reset
  std::optional<CommandError> warning;  // "credential_store_unavailable" when the delete failed
};

// Signs out at once: the token is taken out, the session reset (notice
// "disconnect_pending" when a token was held) and the stored token deleted.
SignOutResult sign_out_session(SessionStore& store);

// Asks the identity host to revoke `token`; when the session is still the one of
// `generation`, the notice becomes "disconnected" or "disconnect_unconfirmed". The
// token is wiped.
void revoke_token(SessionStore& store, HeldToken token, std::uint64_t generation);

// The revocation request alone (without the lock): true when the identity host
// answered 200. Not sent when the revocation address is not https.
bool send_revocation(const SessionStore& store, std::string_view token);

}  // namespace brenmar
