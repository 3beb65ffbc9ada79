/*
 * Runs a browser sign-in from the authorize address to a held token. start_sign_in plants the
 * waiting sign-in in the session and hands out its listener and generation, which
 * run_sign_in_listener needs to serve that same sign-in. The loop polls the session through
 * SignInHooks, takes the secrets out, trades the code and puts the token in, taking the session
 * lock afresh for each step. Between those steps another thread may cancel or restart, so each
 * locked step compares the generation before it changes anything. Helpers without session access
 * build the addresses and the request and read the answer.
 */
#include "session/sign_in.h"

#include <curl/curl.h>

#include <utility>
#include <variant>

#include "errors/error_code.h"
#include "errors/service_error.h"
#include "hash/sha256.h"
#include "json/json_reader.h"
#include "listener/callback_wait.h"
#include "session/account.h"
#include "session/url_safe_token.h"

namespace brenmar {

// The sign-in's reads of a waiting sign-in's secrets; nothing else in the program
// reaches them.
struct SignInSecrets {
  // Whether the callback's state (as its SHA-256 digest) is this sign-in's own; false
  // once the exchange has begun.
  static bool state_matches(const WaitingSignIn& waiting, const Sha256Digest& given) {
    return waiting.exchange_.has_value() && sha256(waiting.exchange_->state.view()) == given;
  }
  // The state and the verifier, taken out for the code exchange; none when taken.
  static std::optional<SignInExchange> take_exchange(WaitingSignIn& waiting) {
    // Moving from an optional leaves it engaged with a moved-from value, so the reset below is
    // what makes finishing() true and a second take come back empty.
    std::optional<SignInExchange> taken = std::move(waiting.exchange_);
    waiting.exchange_.reset();
    return taken;
  }
  // Gives a copy, so the caller can release the lock before the browser opens while the waiting
  // sign-in keeps its own text for another reopening.
  static SecretText authorize_address(const WaitingSignIn& waiting) { return waiting.authorize_address_.copy(); }
};

namespace {

// Whether the identity base reads as an address of a scheme the HTTP library knows.
bool parses_as_address(const std::string& base) {
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  // With flags 0 libcurl refuses a base without a scheme or with one it does not support; nothing
  // is sent, the text is only parsed.
  const CURLUcode rc = curl_url_set(url, CURLUPART_URL, base.c_str(), 0);
  curl_url_cleanup(url);
  return rc == CURLUE_OK;
}

// Overwrites every text of a parsed answer (member names too) before it is released.
void wipe_json_texts(JsonValue& value) {
  if (std::string* text = value.as_string()) {
    // Wipes the capacity rather than the size, so bytes left behind the current end of the text go
    // too.
    wipe_memory(text->data(), text->capacity());
  } else if (JsonArray* array = value.as_array()) {
    for (JsonValue& element : *array) wipe_json_texts(element);
  } else if (JsonObject* object = value.as_object()) {
    for (JsonMember& member : *object) {
      wipe_memory(member.key.data(), member.key.capacity());
      wipe_json_texts(member.value);
    }
  }
}

// Gives a token only when access_token and token_type are both strings, the type is bearer and the
// token passes the URL-safe check. Once parsing has succeeded there is a single way out, past the
// wipe of the parsed tree, so a rejected answer leaves no token text in it either.
std::optional<SecretText> token_of_answer(std::string_view body) {
  if (!is_valid_utf8(body)) return std::nullopt;
  auto parsed = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth, true);
  if (!parsed) return std::nullopt;
  std::optional<SecretText> token;
  const JsonValue* access_token = json_member(*parsed, "access_token");
  const JsonValue* token_type = json_member(*parsed, "token_type");
  if (access_token != nullptr && access_token->is_string() && token_type != nullptr && token_type->is_string()) {
    std::string type = *token_type->as_string();
    // The type is compared without regard to ASCII case: in "Bearer" the 'B' (66) becomes 66 - 65
    // + 97 = 98, 'b', and the text matches.
    for (char& c : type) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (type == "bearer") token = check_url_safe_token(SecretText(*access_token->as_string()));
  }
  wipe_json_texts(*parsed);
  return token;
}

// Lets the callback wait ask about the session without holding its lock between questions. The
// store and the pacing are kept by reference, so both must outlive the wait.
class SignInHooks final : public CallbackWaitHooks {
 public:
  SignInHooks(SessionStore& store, std::uint64_t generation, const ListenerPacing& pacing)
      : store_(store), generation_(generation), pacing_(pacing) {}

  // This clock only paces the wait; the sign-in's deadline is judged in keep_waiting by the
  // store's clock. Either pacing function may be left empty and then falls back on its own.
  std::int64_t now_ms() override { return pacing_.now_ms ? pacing_.now_ms() : monotonic_now_ms(); }
  void pause() override {
    if (pacing_.pause) {
      pacing_.pause();
    } else {
      pause_between_passes();
    }
  }
  bool keep_waiting() override {
    SessionStore::Lock held = store_.lock();
    SessionState& state = held.state();
    // Comes before the deadline check: the deadline in the state may already belong to a newer
    // sign-in, which an old loop must not time out.
    if (!state.waiting || state.generation != generation_) return false;
    // The deadline itself counts as expired: a sign-in started at 1,000 ms has the deadline
    // 601,000, still waits at 600,999 and ends at 601,000.
    if (store_.clock().now_ms() >= state.deadline_ms) {
      reset_session(state, command_error(ErrorCode::SignInTimedOut));
      return false;
    }
    return true;
  }
  bool state_matches(std::string_view callback_state) override {
    // Hashing the browser's text needs no session data, so it is done before the lock is taken.
    const Sha256Digest given = sha256(callback_state);
    SessionStore::Lock held = store_.lock();
    SessionState& state = held.state();
    if (!state.waiting || state.generation != generation_) return false;
    return SignInSecrets::state_matches(*state.waiting, given);
  }

 private:
  SessionStore& store_;
  std::uint64_t generation_;
  const ListenerPacing& pacing_;
};

// Closes the listener when the sign-in loop returns, whichever way.
class ListenerCloser {
 public:
  explicit ListenerCloser(std::shared_ptr<LoopbackListener> listener) : listener_(std::move(listener)) {}
  ~ListenerCloser() {
    if (listener_) close_listener(*listener_);
  }
  ListenerCloser(const ListenerCloser&) = delete;
  ListenerCloser& operator=(const ListenerCloser&) = delete;

 private:
  std::shared_ptr<LoopbackListener> listener_;
};

}  // namespace

std::string sign_in_redirect_address(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::optional<SignInExchange> new_sign_in_exchange(std::uint16_t port, const RandomSource& random) {
  auto state = random_url_safe_token(random);
  if (!state) return std::nullopt;
  auto verifier = random_url_safe_token(random);
  if (!verifier) return std::nullopt;  // the state wipes itself
  return SignInExchange{std::move(*state), std::move(*verifier), port};
}

std::optional<SecretText> authorize_address(const ServiceEnvironment& environment, const SignInExchange& exchange) {
  if (!parses_as_address(environment.identity_base)) return std::nullopt;
  // Only the verifier's digest goes into the address the browser sees; the verifier itself follows
  // in the token request, where the identity host can hash it and compare.
  const Sha256Digest challenge = sha256(exchange.verifier.view());
  SecretText query;
  append_form_pair(query, "response_type", "code");
  append_form_pair(query, "client_id", environment.client_id);
  append_form_pair(query, "state", exchange.state.view());
  append_form_pair(query, "code_challenge", base64url_text(challenge));
  append_form_pair(query, "code_challenge_method", "S256");
  append_form_pair(query, "redirect_uri", sign_in_redirect_address(exchange.port));
  SecretText address(environment.identity_base);
  address.append("/oauth/authorize?");
  address.append(query.view());
  return address;
}

ServiceRequest token_exchange_request(const ServiceEnvironment& environment, std::string_view code,
                                      const SignInExchange& exchange) {
  SecretText form;
  append_form_pair(form, "grant_type", "authorization_code");
  append_form_pair(form, "code", code);
  append_form_pair(form, "code_verifier", exchange.verifier.view());
  append_form_pair(form, "client_id", environment.client_id);
  append_form_pair(form, "redirect_uri", sign_in_redirect_address(exchange.port));
  ServiceRequest request;
  request.address = environment.identity_base + "/oauth/token";
  request.body = secret_bytes_of(form.view());
  request.response_cap = kIdentityAnswerCap;
  request.host = ServiceHost::Identity;
  request.kind = RequestKind::PostForm;
  return request;
}

// Every error code returned here is a string literal, so the caller may use it after the answer
// has been destroyed. The error field is read only when the status is not 200; a 200 without a
// usable token is plain "sign_in_failed".
std::expected<SecretText, std::string_view> read_token_answer(const TransportResult& answer) {
  if (!answer) {
    if (answer.error() == TransportFailure::Unreachable) return std::unexpected("identity_unreachable");
    return std::unexpected("sign_in_failed");
  }
  if (answer->status == 200) {
    if (auto token = token_of_answer(answer->body_text())) return std::move(*token);
    return std::unexpected("sign_in_failed");
  }
  const auto error = service_error_field(answer->body_text(), "error");
  if (error) {
    if (*error == "invalid_grant") return std::unexpected("sign_in_invalid");
    if (*error == "invalid_client" || *error == "unauthorized_client") return std::unexpected("sign_in_refused");
    if (*error == "too_many_requests") return std::unexpected("sign_in_rate_limited");
  }
  return std::unexpected("sign_in_failed");
}

std::expected<SignInStarted, CommandError> start_sign_in(SessionStore& store, Opener& opener) {
  const CommandError unavailable = command_error(ErrorCode::SignInUnavailable);
  SecretText address_copy;
  std::shared_ptr<LoopbackListener> listener;
  std::uint64_t generation = 0;
  {
    SessionStore::Lock held = store.lock();
    SessionState& state = held.state();
    // Must precede the reset, which would drop the held token.
    if (state.token.held()) return std::unexpected(command_error(ErrorCode::SignInBusy));
    // Moves the generation on, so the loop of an earlier sign-in stops at its next check. The
    // failures below therefore leave a signed-out session with just the notice.
    reset_session(state, std::nullopt);
    auto opened = LoopbackListener::open();
    if (!opened) {
      state.notice = unavailable;
      return std::unexpected(unavailable);
    }
    listener = std::move(*opened);
    auto exchange = new_sign_in_exchange(listener->port(), store.random());
    std::optional<SecretText> address;
    if (exchange) address = authorize_address(store.environment(), *exchange);
    if (!address) {
      // No waiting sign-in owns the listener yet, so it is closed by hand here.
      close_listener(*listener);
      state.notice = unavailable;
      return std::unexpected(unavailable);
    }
    state.deadline_ms = store.clock().now_ms() + kSignInWaitMs;
    // Copied before the move below: the session keeps the original for reopen_sign_in_page, the
    // copy serves the browser call made without the lock.
    address_copy = address->copy();
    state.waiting.emplace(std::move(*address), std::move(*exchange), listener);
    state.state = SignInState::WaitingForBrowser;
    // Read after the reset, so it is the new sign-in's own number: a session at 7 gives 8 here.
    generation = state.generation;
  }
  if (!opener.open_web_link(address_copy.view())) {
    SessionStore::Lock held = store.lock();
    // The browser call ran unlocked; if the sign-in was cancelled or replaced meanwhile, the
    // notice would land on a session it does not concern.
    if (held.state().generation == generation) held.state().notice = command_error(ErrorCode::LinkUnavailable);
  }
  SignInStarted started{store.session_snapshot(), std::move(listener), generation};
  address_copy.clear();
  return started;
}

bool run_sign_in_listener(SessionStore& store, std::shared_ptr<LoopbackListener> listener, std::uint64_t generation,
                          const ListenerPacing& pacing) {
  if (!listener) return false;
  ListenerCloser closer(listener);
  SignInHooks hooks(store, generation, pacing);
  CallbackWaitResult waited = wait_for_callback(*listener, hooks);
  if (waited.end == CallbackWaitResult::End::TooManyBadRequests) {
    store.fail_sign_in(generation, "sign_in_failed");
    return false;
  }
  // The wait ended because keep_waiting said no. A timeout has already left its notice there, and
  // any other end belongs to whoever moved the generation on.
  if (waited.end != CallbackWaitResult::End::Delivered || !waited.callback) return false;

  Socket connection = std::move(waited.connection);
  Callback callback = std::move(*waited.callback);
  const bool french = std::visit([](const auto& cb) { return cb.french; }, callback);

  std::optional<SignInExchange> exchange;
  {
    SessionStore::Lock held = store.lock();
    SessionState& state = held.state();
    // The state was matched under an earlier hold of the lock, so the sign-in is checked again.
    // Taking the exchange turns it into a finishing one: reopening is refused from here on, while
    // a cancel still works.
    if (state.generation == generation && state.waiting) exchange = SignInSecrets::take_exchange(*state.waiting);
  }
  if (!exchange) {
    send_callback_page(std::move(connection), CallbackPage::Failed, french);
    return false;
  }

  if (const auto* error = std::get_if<ErrorCallback>(&callback)) {
    // For example "access_denied" gives "sign_in_denied" and the cancelled page, while
    // "server_error" gives "sign_in_failed" and the failed page.
    const bool denied = error->error == "access_denied";
    store.fail_sign_in(generation, denied ? "sign_in_denied" : "sign_in_failed");
    send_callback_page(std::move(connection), denied ? CallbackPage::Cancelled : CallbackPage::Failed, french);
    return false;
  }
  auto code = check_url_safe_token(std::move(std::get<CodeCallback>(callback).code));
  if (!code) {
    store.fail_sign_in(generation, "sign_in_failed");
    send_callback_page(std::move(connection), CallbackPage::Failed, french);
    return false;
  }

  // Starts as a failure because a default-constructed expected would hold an empty token as a
  // success. The block below ends the life of the request and the answer before the result is
  // applied.
  std::expected<SecretText, std::string_view> token = std::unexpected("sign_in_failed");
  {
    const ServiceRequest request = token_exchange_request(store.environment(), code->view(), *exchange);
    // The request body already carries its own copy of the code and the verifier, so these are
    // wiped before the network call instead of lingering through it.
    code->clear();
    exchange.reset();
    const TransportResult answer = store.transport().send(request);
    token = read_token_answer(answer);
  }
  if (!token) {
    store.fail_sign_in(generation, token.error());
    send_callback_page(std::move(connection), CallbackPage::Failed, french);
    return false;
  }

  bool current = false;
  {
    SessionStore::Lock held = store.lock();
    SessionState& state = held.state();
    if (state.generation == generation) {
      current = true;
      state.waiting.reset();
      // Written before the token is moved into the session, which would empty the text. A failed
      // write does not undo the sign-in: the session holds the token and shows the notice.
      if (held.token_store().write_token(token->view())) {
        state.notice.reset();
      } else {
        state.notice = command_error(ErrorCode::CredentialStoreUnavailable);
      }
      state.token = HeldToken(std::move(*token));
      state.state = SignInState::TokenHeld;
    }
  }
  if (!current) {
    // The sign-in was cancelled or replaced during the exchange: the new token must
    // not outlive it.
    static_cast<void>(send_revocation(store, token->view()));
    // The revocation reads the text through a view, so the wipe has to follow it.
    token->clear();
    send_callback_page(std::move(connection), CallbackPage::Failed, french);
    return false;
  }
  // Sent before the account fetch, so the browser does not wait for another network call; the
  // session stays at TokenHeld until the fetch settles it.
  send_callback_page(std::move(connection), CallbackPage::SignedIn, french);
  fetch_account(store);
  return true;
}

// Resetting also covers a sign-in whose code exchange is under way: the loop then finds another
// generation and gives up its token. With a token held, neither branch applies and nothing
// changes.
void cancel_sign_in(SessionStore& store) {
  SessionStore::Lock held = store.lock();
  SessionState& state = held.state();
  if (state.waiting) {
    reset_session(state, std::nullopt);
  } else if (state.state == SignInState::SignedOut) {
    state.notice.reset();
  }
}

std::expected<void, CommandError> reopen_sign_in_page(SessionStore& store, Opener& opener) {
  SecretText address;
  {
    SessionStore::Lock held = store.lock();
    SessionState& state = held.state();
    // A finishing sign-in has given up its state, so a callback from a reopened page could no
    // longer match.
    if (!state.waiting || state.waiting->finishing()) {
      return std::unexpected(command_error(ErrorCode::NoSignInWaiting));
    }
    address = SignInSecrets::authorize_address(*state.waiting);
  }
  const bool opened = opener.open_web_link(address.view()).has_value();
  address.clear();
  if (!opened) return std::unexpected(command_error(ErrorCode::LinkUnavailable));
  return {};
}

}  // namespace brenmar
