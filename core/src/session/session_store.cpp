/*
 * Keeps one sign-in session behind a mutex and sends requests in its name. A request copies the
 * token and the session's generation under the lock, travels without it, and takes it again to
 * compare generations before the answer counts. Resetting the session raises the generation, which
 * makes the answers of requests still under way void. The plain requests and the download differ
 * in how they send but end in the same finish_service_request(), where a 401 ends the session.
 */
#include "session/session_store.h"

#include <stdexcept>
#include <utility>

#include "config/build_constants.h"
#include "errors/error_code.h"
#include "session/avatar_url.h"
#include "session/pipelined_sink.h"
#include "session/service_request.h"

namespace brenmar {

namespace {

// Maps failures differently from service_request_error(): a body over the cap is a download error
// here, not a failed verification. Refused and Unreachable share the answer after the switch.
CommandError download_error(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::TooLarge:
      return command_error(ErrorCode::DownloadTooLarge);
    case TransportFailure::SinkRefused:
      return command_error(ErrorCode::DownloadRefused);
    case TransportFailure::Refused:
    case TransportFailure::Unreachable:
      break;
  }
  return command_error(ErrorCode::CatalogUnreachable);
}

// Tells `arrived` of each piece the pipeline takes, on the receiving thread, so a
// count of the download moves as the bytes come in rather than as the pipeline's
// helper hands its gathered slots on.
class ArrivalCount final : public ByteSink {
 public:
  // Both arguments are kept as references, so they must outlive this object; in service_download()
  // all three live until the transfer is over.
  ArrivalCount(ByteSink& pipeline, const DownloadArrivals& arrived) : pipeline_(pipeline), arrived_(arrived) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    auto taken = pipeline_.write(chunk);
    // Counted after the pipeline has accepted the piece, so refused bytes do not show as progress.
    // The callback may be empty.
    if (taken && arrived_) arrived_(chunk.size());
    return taken;
  }

 private:
  ByteSink& pipeline_;
  const DownloadArrivals& arrived_;
};

}  // namespace

WaitingSignIn::~WaitingSignIn() {
  // Closing here means that whoever resets `waiting`, be it a session reset or the store's
  // destructor, also ends the listening.
  if (listener_) close_listener(*listener_);
}

bool SessionState::confirmed() const {
  return state == SignInState::Confirmed && account.has_value() && token.held();
}

std::optional<CommandError> admit_confirmed(const SessionState& state) {
  if (!state.confirmed()) return command_error(ErrorCode::SignedOut);
  return std::nullopt;
}

void reset_session(SessionState& state, std::optional<SessionNotice> notice) {
  // Requests remember the number they started with. One sent at generation 5 finds 6 after a reset
  // and is answered as signed out, even if the user has signed in again by then.
  ++state.generation;
  state.state = SignInState::SignedOut;
  state.token.drop();
  state.account.reset();
  state.waiting.reset();  // closes its listener under the listener's own lock
  state.verified_plans.clear();
  state.notice = notice;
}

SessionStore::SessionStore(SessionParts parts) : parts_(std::move(parts)) {
  // Transport and token store have no default and are required; the clock, the file name rules and
  // the image origin are filled in below when left out.
  if (!parts_.transport || !parts_.token_store) throw std::invalid_argument("a session store needs its transport");
  if (!parts_.clock) parts_.clock = std::make_unique<SystemClock>();
  if (!parts_.file_name_rules) parts_.file_name_rules = std::make_unique<WindowsFileNameRules>();
  if (parts_.image_origin.empty()) parts_.image_origin = std::string(build::kImageOrigin);
}

SessionStore::~SessionStore() {
  std::lock_guard hold(mutex_);
  state_.waiting.reset();
}

// Token and generation are copied under one lock, so they belong to the same session. The held()
// test comes before the caller's admission and before text_ is read, whatever that admission
// checks itself.
std::expected<SessionStore::TokenCopy, CommandError> SessionStore::admitted_token(const TokenAdmission& admit) {
  std::lock_guard hold(mutex_);
  if (!state_.token.held()) return std::unexpected(command_error(ErrorCode::SignedOut));
  if (auto refused = admit(state_)) return std::unexpected(*refused);
  return TokenCopy{state_.token.text_->copy(), state_.generation};
}

// Leaves the answer unjudged: the caller must take the lock and compare the returned generation
// before using it, as finish_service_request() and the document fetches do. An error returned
// directly means nothing was sent; a failed exchange is inside the answer.
std::expected<TokenAnswer, CommandError> SessionStore::send_with_token(const TokenAdmission& admit, RequestKind kind,
                                                                       std::string_view path,
                                                                       std::optional<SecretBytes> body,
                                                                       std::uint64_t cap) {
  auto token = admitted_token(admit);
  if (!token) return std::unexpected(token.error());
  TokenAnswer answer{send_service_request(*parts_.transport, parts_.environment, kind, path, std::move(body),
                                          token->token.view(), cap),
                     token->generation};
  // The request held a view of this copy, so it can be cleared once the send has returned.
  token->token.clear();
  return answer;
}

SessionSnapshot SessionStore::session_snapshot() {
  std::lock_guard hold(mutex_);
  SessionSnapshot snapshot;
  // Account, channels and role are filled in for a confirmed session; otherwise they keep their
  // defaults, while state and notice are set in either case.
  if (state_.state == SignInState::Confirmed && state_.account) {
    const AccountProfile& account = *state_.account;
    SessionSnapshot::Account shown{account.login, account.display_name, std::nullopt};
    if (account.avatar) {
      // An address that fails the check leaves the avatar empty, and the rest of the account is
      // still shown.
      shown.avatar = is_allowed_avatar_url(*account.avatar, parts_.environment.identity_base, parts_.image_origin);
    }
    snapshot.account = std::move(shown);
    snapshot.channels = account.channels;
    snapshot.role = account.creator ? AccountRole::Admin : AccountRole::User;
  }
  snapshot.notice = state_.notice;
  snapshot.state = state_.state;
  if (state_.waiting) {
    snapshot.sign_in = SessionSnapshot::SignInProgress{state_.deadline_ms, state_.waiting->finishing()};
  }
  return snapshot;
}

void SessionStore::fail_sign_in(std::uint64_t generation, std::string_view code) {
  std::lock_guard hold(mutex_);
  // A late failure of an earlier attempt carries an old generation and leaves a newer sign-in
  // alone.
  if (state_.generation == generation) reset_session(state_, error_message_for_code(code));
}

std::optional<CommandError> end_session_on_401(SessionStore::Lock& held, std::uint16_t status) {
  if (status != 401) return std::nullopt;
  const CommandError ended = command_error(ErrorCode::SignInEnded);
  // Takes the held lock as an argument so that the reset happens in the same locked stretch as the
  // caller's generation check. The result of deleting the stored token is ignored: the session in
  // memory has ended either way.
  reset_session(held.state(), ended);
  static_cast<void>(held.token_store().delete_token());
  return ended;
}

ServiceOutcome SessionStore::finish_service_request(std::uint64_t generation, ServiceOutcome outcome) {
  Lock held = lock();
  // Comes before the status is looked at, since a 401 for an old token says nothing about the
  // session that replaced it.
  if (held.state().generation != generation) {
    outcome = std::unexpected(command_error(ErrorCode::SignedOut));  // drops (and wipes) the answer
    return outcome;
  }
  if (!outcome) return outcome;
  if (auto ended = end_session_on_401(held, outcome->status)) {
    outcome = std::unexpected(*ended);
    return outcome;
  }
  return outcome;
}

ServiceOutcome SessionStore::send_authorized(RequestKind kind, std::string_view path, std::optional<SecretBytes> body,
                                             std::uint64_t cap) {
  auto sent = send_with_token(admit_confirmed, kind, path, std::move(body), cap);
  if (!sent) return std::unexpected(sent.error());
  return finish_service_request(sent->generation, std::move(sent->outcome));
}

ServiceOutcome SessionStore::service_get(std::string_view path, std::uint64_t cap) {
  return send_authorized(RequestKind::Get, path, std::nullopt, cap);
}

ServiceOutcome SessionStore::service_send_json(RequestKind kind, std::string_view path, SecretBytes body,
                                               std::uint64_t cap) {
  // Other kinds are turned away before the token is copied, and the body is dropped unsent.
  if (kind != RequestKind::PostJson && kind != RequestKind::PutJson) {
    return std::unexpected(command_error(ErrorCode::CatalogUnreachable));
  }
  return send_authorized(kind, path, std::move(body), cap);
}

ServiceOutcome SessionStore::service_request(std::string_view path, std::optional<std::string_view> form_body,
                                             std::uint64_t cap) {
  // An absent body means GET; a present but empty one still goes out as a form POST.
  if (!form_body) return send_authorized(RequestKind::Get, path, std::nullopt, cap);
  return send_authorized(RequestKind::PostForm, path, secret_bytes_of(*form_body), cap);
}

ServiceOutcome SessionStore::service_download(std::string_view path, ByteSink& sink, std::uint64_t cap,
                                              const DownloadArrivals& arrived) {
  auto token = admitted_token(admit_confirmed);
  if (!token) return std::unexpected(token.error());
  // Stands as the result when there is no API base, so that case too passes through the generation
  // check at the end.
  ServiceOutcome outcome = std::unexpected(command_error(ErrorCode::CatalogNotSet));
  if (parts_.environment.api_base) {
    ServiceRequest request;
    request.address = *parts_.environment.api_base;
    request.address.append(path);
    request.bearer_token = token->token.view();
    request.response_cap = cap;
    request.host = ServiceHost::Api;
    request.kind = RequestKind::Get;
    // Bytes go from the transport through the counter into the pipeline, whose helper thread calls
    // the caller's sink. The sink must therefore accept calls from a thread other than the
    // caller's.
    PipelinedSink pipeline(sink);
    ArrivalCount counted(pipeline, arrived);
    auto answer = parts_.transport->download(request, counted);
    // A piece the sink refused after the transport handed it over ends the download
    // the same way as a refusal the transport saw.
    const bool refused = !pipeline.finish();
    // A refusal outranks the transport's own result: a complete answer with status 200 is still a
    // failed download if the sink refused its last piece. What the sink threw leaves through
    // finish() as an exception.
    if (refused) {
      outcome = std::unexpected(download_error(TransportFailure::SinkRefused));
    } else if (answer) {
      outcome = std::move(*answer);
    } else {
      outcome = std::unexpected(download_error(answer.error()));
    }
  }
  // The transfer is over and the request, which viewed this token, is gone.
  token->token.clear();
  return finish_service_request(token->generation, std::move(outcome));
}

}  // namespace brenmar
