// SessionStore: the program's one connection to the maker's service, and the session
// of the signed-in user behind one lock.
//
// The store owns the service environment, the transport, the token store, a clock,
// the file-name rules handed to the plan reader, the random source of the sign-in
// texts and the program's version. Its SessionState (token, waiting sign-in,
// generation, notice, sign-in state, account, kept plans) is guarded by the session
// lock, which is never held across a network call or while the browser opens: work
// that must leave the lock copies what it needs together with the generation, does
// its work without the lock, and applies its result only when the generation is
// unchanged. Every end of a session or of a sign-in goes through reset_session, which
// increments the generation, so a result for a session that is gone is dropped.
// Token-store calls do run under the lock (the keyring never prompts).
//
// The token's text leaves the store only inside a request: send_with_token carries it
// for the account fetch, the document fetches and the authorized requests (which only
// a confirmed session sends; the store offers them as ServiceCalls), service_download
// for the downloads, revoke_token in its revocation. Holders of the lock see only
// whether a token is held. A 401 from the service ends the session, with the notice
// "sign_in_ended", and deletes the stored token. Secrets (the token, the sign-in
// texts, answer bodies) live in wiping buffers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "file_names/file_name_rules.h"
#include "http/service_calls.h"
#include "http/service_environment.h"
#include "http/service_transport.h"
#include "listener/loopback_listener.h"
#include "platform/token_store.h"
#include "secrets/random.h"
#include "secrets/secret.h"
#include "session/clock.h"
#include "signed_documents/document_fields.h"
#include "signed_documents/plan_documents.h"
#include "signed_documents/trust_keys.h"

namespace brenmar {

// The session's one pending message for the page: a code of the error table and its
// message (both static texts).
using SessionNotice = CommandError;

enum class SignInState : std::uint8_t {
  SignedOut = 0,           // no token, no sign-in waiting
  WaitingForBrowser = 1,   // a browser sign-in waits for its callback
  TokenHeld = 2,           // a token is held; the account is not confirmed yet
  AccountUnreachable = 3,  // the account fetch failed for a passing reason, no account held
  AccountUnusable = 4,     // the account answer was unusable
  Confirmed = 5,           // the account is confirmed; only this state hands out the token
};

struct AccountProfile {
  std::string login;
  std::string display_name;
  std::optional<std::string> avatar;  // as the service gave it; checked when shown
  std::vector<Channel> channels;      // allowed release channels, in answer order
  bool creator = false;               // the admin role

  friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

// The secret part of a waiting sign-in, taken out when the code exchange begins.
struct SignInExchange {
  SecretText state;     // a URL-safe token
  SecretText verifier;  // the PKCE verifier, a URL-safe token
  std::uint16_t port = 0;
};

// The sign-in's own access to a waiting sign-in's secrets (session/sign_in.cpp).
struct SignInSecrets;

// A browser sign-in from its start until it ends. Dropping it closes its listener.
// Holders of the session lock see whether its code exchange has begun and may end the
// exchange; only the sign-in itself reads the authorize address (which carries the
// state), the state and the verifier.
class WaitingSignIn {
 public:
  WaitingSignIn(SecretText address, SignInExchange secret, std::shared_ptr<LoopbackListener> listener)
      : authorize_address_(std::move(address)), exchange_(std::move(secret)), listener_(std::move(listener)) {}
  ~WaitingSignIn();
  WaitingSignIn(const WaitingSignIn&) = delete;
  WaitingSignIn& operator=(const WaitingSignIn&) = delete;

  // The code exchange has begun: the state and the verifier are no longer here.
  bool finishing() const { return !exchange_.has_value(); }
  // Wipes the state and the verifier; the sign-in is finishing from then on.
  void drop_exchange() { exchange_.reset(); }
  const std::shared_ptr<LoopbackListener>& listener() const { return listener_; }

 private:
  friend struct SignInSecrets;
  SecretText authorize_address_;
  std::optional<SignInExchange> exchange_;
  std::shared_ptr<LoopbackListener> listener_;
};

class SessionStore;

// The session's access token. Holders of the session lock may put one in, see whether
// one is held, drop it or move it out to revoke it; only the store reads its text.
class HeldToken {
 public:
  HeldToken() = default;
  explicit HeldToken(SecretText text) : text_(std::move(text)) {}

  bool held() const { return text_.has_value(); }
  void drop() { text_.reset(); }  // the text wipes itself

 private:
  friend class SessionStore;
  friend void revoke_token(SessionStore& store, HeldToken token, std::uint64_t generation);
  std::optional<SecretText> text_;
};

struct SessionState {
  HeldToken token;
  std::optional<WaitingSignIn> waiting;
  std::int64_t deadline_ms = 0;  // end of the waiting sign-in; read only while one waits
  std::uint64_t generation = 0;
  std::optional<SessionNotice> notice;
  SignInState state = SignInState::SignedOut;
  std::optional<AccountProfile> account;
  std::vector<VerifiedPlan> verified_plans;  // at most one per flavor and channel

  // State Confirmed with an account and a token held.
  bool confirmed() const;
};

// Ends whatever the session holds: generation + 1, signed out, the token wiped and
// dropped, the account dropped, a waiting sign-in dropped (its listener closed), the
// kept plans emptied, and the notice replaced by `notice`. The deadline stays. The
// caller holds the session lock.
void reset_session(SessionState& state, std::optional<SessionNotice> notice);

enum class AccountRole : std::uint8_t { User, Admin };

// A copy of the session for the page and for the callers that need the role and the
// channels.
struct SessionSnapshot {
  struct SignInProgress {
    std::int64_t deadline_ms = 0;
    bool finishing = false;  // the code exchange has begun
    friend bool operator==(const SignInProgress&, const SignInProgress&) = default;
  };
  struct Account {
    std::string login;
    std::string display_name;
    std::optional<std::string> avatar;  // only an address the page may show
    friend bool operator==(const Account&, const Account&) = default;
  };

  std::optional<SignInProgress> sign_in;
  std::optional<Account> account;  // only when confirmed
  std::vector<Channel> channels;   // only when confirmed
  std::optional<SessionNotice> notice;
  std::optional<AccountRole> role;  // only when confirmed
  SignInState state = SignInState::SignedOut;

  friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
};

using ServiceOutcome = std::expected<ServiceResponse, CommandError>;

// An answer to a request sent with the token, and the generation the token belonged to.
struct TokenAnswer {
  ServiceOutcome outcome;
  std::uint64_t generation = 0;
};

// Looks at the session under the lock before a request leaves with its token: an error
// keeps the request unsent.
using TokenAdmission = std::function<std::optional<CommandError>(const SessionState&)>;

// The admission of the authorized requests: "signed_out" unless the session is confirmed.
std::optional<CommandError> admit_confirmed(const SessionState& state);

// Everything a store is built from.
struct SessionParts {
  TrustKeys trust_keys;
  ServiceEnvironment environment;
  std::unique_ptr<ServiceTransport> transport;
  std::unique_ptr<TokenStore> token_store;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<FileNameRules> file_name_rules;
  std::string version;
  RandomSource random = system_random_bytes;
  // The origin of the outside image host whose avatars the page may show.
  std::string image_origin;
};

class SessionStore final : public ServiceCalls {
 public:
  // Missing parts are filled with the product's: the system clock, the Windows
  // file-name rules, the build's image origin. Without a transport or a token store
  // it throws std::invalid_argument.
  explicit SessionStore(SessionParts parts);
  ~SessionStore() override;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  const TrustKeys& trust_keys() const { return parts_.trust_keys; }
  const ServiceEnvironment& environment() const { return parts_.environment; }
  const ServiceTransport& transport() const { return *parts_.transport; }
  const Clock& clock() const { return *parts_.clock; }
  const FileNameRules& file_name_rules() const { return *parts_.file_name_rules; }
  const std::string& version() const { return parts_.version; }
  const RandomSource& random() const { return parts_.random; }
  std::string_view image_origin() const { return parts_.image_origin; }

  // The session lock held, with what it guards. The token store is reached only
  // through it, so its calls always run under the lock.
  class Lock {
   public:
    SessionState& state() { return *state_; }
    TokenStore& token_store() { return *store_->parts_.token_store; }
    SessionStore& store() { return *store_; }

   private:
    friend class SessionStore;
    explicit Lock(SessionStore& store) : lock_(store.mutex_), store_(&store), state_(&store.state_) {}
    std::unique_lock<std::mutex> lock_;
    SessionStore* store_;
    SessionState* state_;
  };
  Lock lock() { return Lock(*this); }

  // Sends a request on the API host with the held token as its bearer, once `admit`
  // lets it (under the lock; without a token held it is refused with "signed_out").
  // The lock is not held while it is on the wire; the answer is the caller's to apply,
  // against the generation it comes back with. A refusal is the error.
  std::expected<TokenAnswer, CommandError> send_with_token(const TokenAdmission& admit, RequestKind kind,
                                                           std::string_view path, std::optional<SecretBytes> body,
                                                           std::uint64_t cap);

  // A copy of the session; the avatar only when is_allowed_avatar_url accepts it.
  SessionSnapshot session_snapshot();

  // Resets the session with the error table's notice for `code`, unless the
  // generation has moved on since `generation`.
  void fail_sign_in(std::uint64_t generation, std::string_view code);

  // The outcome of an authorized exchange for the caller: "signed_out" when the
  // session changed since `generation` (the answer is wiped and dropped, failures
  // too), failures unchanged, a 401 ends the session ("sign_in_ended"), any other
  // answer as it is.
  ServiceOutcome finish_service_request(std::uint64_t generation, ServiceOutcome outcome);

  // The authorized requests on the API host. A path begins with "/".
  ServiceOutcome service_get(std::string_view path, std::uint64_t cap) override;
  // `kind` is PostJson or PutJson; the body is consumed (and dropped unsent when the
  // session is not confirmed).
  ServiceOutcome service_send_json(RequestKind kind, std::string_view path, SecretBytes body, std::uint64_t cap);
  // Without a body a GET, with one (even empty) a form POST.
  ServiceOutcome service_request(std::string_view path, std::optional<std::string_view> form_body,
                                 std::uint64_t cap) override;
  // A GET whose 200 body streams into `sink`: over the cap "download_too_large", a
  // refused write "download_refused". The sink is called on a helper thread (one call
  // at a time, in order), so its work overlaps the receiving; every call has ended
  // when this returns, and an exception the sink threw is thrown again here.
  // `arrived` is told of each piece on the calling thread as soon as it is received.
  ServiceOutcome service_download(std::string_view path, ByteSink& sink, std::uint64_t cap,
                                  const DownloadArrivals& arrived) override;

 private:
  ServiceOutcome send_authorized(RequestKind kind, std::string_view path, std::optional<SecretBytes> body,
                                 std::uint64_t cap);
  // A copy of the token and the generation when `admit` lets it; the text wipes itself.
  struct TokenCopy {
    SecretText token;
    std::uint64_t generation = 0;
  };
  std::expected<TokenCopy, CommandError> admitted_token(const TokenAdmission& admit);

  SessionParts parts_;
  std::mutex mutex_;
  SessionState state_;
};

// For holders of the lock that applied a service answer themselves: a 401 resets the
// session with "sign_in_ended", deletes the stored token (its result ignored) and gives
// that error; any other status gives none.
std::optional<CommandError> end_session_on_401(SessionStore::Lock& held, std::uint16_t status);

}  // namespace brenmar
