// Browser sign-in: OAuth 2 authorization code with PKCE (S256) over a loopback
// listener of the program's own.
//
// start_sign_in resets the session, opens a listener on 127.0.0.1, makes a new state
// and PKCE verifier from the random source, and opens the authorize address in the
// browser; the sign-in then waits (at most 600,000 ms by the session's clock) in
// run_sign_in_listener on a thread of its own. That loop answers every request the
// browser sends, takes only a callback whose state is this sign-in's own (compared by
// their SHA-256 digests), exchanges its code for a token at the identity host without
// the session lock, stores the token, answers the browser with the final page and
// then fetches the account. Whatever replaces or ends the sign-in meanwhile (a
// cancel, a new sign-in, a sign-out) moves the generation on, and the loop ends
// without touching the session; a token exchanged for a sign-in that is gone is
// revoked. The state, the verifier, the code and the token are wiped on every path.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/command_error.h"
#include "http/service_environment.h"
#include "http/service_transport.h"
#include "listener/loopback_listener.h"
#include "platform/opener.h"
#include "secrets/random.h"
#include "secrets/secret.h"
#include "session/session_store.h"

namespace brenmar {

// How long a sign-in waits for the browser.
inline constexpr std::int64_t kSignInWaitMs = 600'000;

struct SignInStarted {
  SessionSnapshot snapshot;
  std::shared_ptr<LoopbackListener> listener;
  std::uint64_t generation = 0;
};

// Starts a browser sign-in. "sign_in_busy" while a token is held (nothing changes);
// "sign_in_unavailable" (also left as the notice) when the listener, the sign-in texts
// or the authorize address cannot be made. A browser that does not open leaves the
// notice "link_unavailable" and the sign-in waiting.
std::expected<SignInStarted, CommandError> start_sign_in(SessionStore& store, Opener& opener);

// The loop's monotonic clock and its pause after an idle pass; the product's are
// steady_clock milliseconds and a 10 ms sleep.
struct ListenerPacing {
  std::function<std::int64_t()> now_ms;
  std::function<void()> pause;
};

// Serves the browser's redirect until the sign-in ends; true when a token was stored
// (the account has then been fetched too). The listener is closed when it returns.
bool run_sign_in_listener(SessionStore& store, std::shared_ptr<LoopbackListener> listener, std::uint64_t generation,
                          const ListenerPacing& pacing = {});

// Ends a waiting sign-in (no notice); with none waiting and signed out, clears the
// notice.
void cancel_sign_in(SessionStore& store);

// Opens the waiting sign-in's authorize address again: "no_sign_in_waiting" when none
// waits or it is finishing, "link_unavailable" when the browser does not open.
std::expected<void, CommandError> reopen_sign_in_page(SessionStore& store, Opener& opener);

// A new state and verifier for a listener on `port`; none when the random source
// fails (a text already made is wiped).
std::optional<SignInExchange> new_sign_in_exchange(std::uint16_t port, const RandomSource& random);

// "http://127.0.0.1:<port>/callback".
std::string sign_in_redirect_address(std::uint16_t port);

// The identity base's "/oauth/authorize" with response_type, client_id, state,
// code_challenge (base64url of the verifier's SHA-256), code_challenge_method S256 and
// redirect_uri, form-encoded in that order; none when the identity base is no address.
std::optional<SecretText> authorize_address(const ServiceEnvironment& environment, const SignInExchange& exchange);

// The code-exchange request: a form POST to the identity base's "/oauth/token".
ServiceRequest token_exchange_request(const ServiceEnvironment& environment, std::string_view code,
                                      const SignInExchange& exchange);

// The token of the identity host's answer to the code exchange, or the error code of
// the failed exchange: "sign_in_invalid", "sign_in_refused", "sign_in_rate_limited",
// "identity_unreachable" or "sign_in_failed".
std::expected<SecretText, std::string_view> read_token_answer(const TransportResult& answer);

}  // namespace brenmar
