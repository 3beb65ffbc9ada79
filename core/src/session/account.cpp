/*
 * Moves the session between sign-in states by talking to the service and the identity host.
 * Start-up puts a stored token into the session under the lock, lets the lock go, then asks for
 * the account and applies the answer under a new lock. Signing out takes two steps: the token is
 * taken out and the session reset, and the result carries that token and the new generation to the
 * later revocation. Comparing generations keeps a late answer from touching a session that has
 * changed since.
 */
#include "session/account.h"

#include <utility>

#include "errors/error_code.h"
#include "errors/service_error.h"
#include "json/json_reader.h"
#include "session/service_request.h"
#include "session/url_safe_token.h"

namespace brenmar {

namespace {

// A failure that may pass: a held account stays confirmed, else the session cannot
// reach the account and says why.
void apply_passing_failure(SessionState& state, const CommandError& error) {
  // With an account held, the error is dropped and the existing notice stays as it was.
  if (state.account) {
    state.state = SignInState::Confirmed;
    return;
  }
  state.state = SignInState::AccountUnreachable;
  state.notice = error;
}

// Changes the state and notice alone; the token and any account already held stay in the session.
void apply_unusable(SessionState& state) {
  state.state = SignInState::AccountUnusable;
  state.notice = command_error(ErrorCode::CatalogUnexpected);
}

}  // namespace

std::optional<AccountProfile> read_account_profile(std::string_view body) {
  if (body.size() > kJsonDocumentBytes || !is_valid_utf8(body)) return std::nullopt;
  auto parsed = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth, true);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const JsonValue* account = json_member(*parsed, "account");
  const JsonValue* access = json_member(*parsed, "access");
  if (account == nullptr || !account->is_object() || access == nullptr || !access->is_object()) return std::nullopt;
  const std::string* login = member_text(*account, "login");
  if (login == nullptr || login->empty()) return std::nullopt;
  const JsonValue* channels = json_member(*access, "channels");
  const JsonValue* creator = json_member(*access, "creator");
  // These type checks are what allow the as_array and as_bool results to be dereferenced below.
  if (channels == nullptr || !channels->is_array() || creator == nullptr || !creator->is_bool()) return std::nullopt;

  AccountProfile profile;
  profile.login = *login;
  const std::string* display_name = member_text(*account, "displayName");
  profile.display_name = display_name != nullptr && !display_name->empty() ? *display_name : *login;
  // An avatar of 512 bytes is kept; one of 513 is left out without failing the profile.
  if (const std::string* avatar = member_text(*account, "avatar"); avatar != nullptr && avatar->size() <= 512) {
    profile.avatar = *avatar;
  }
  profile.channels = read_channel_list(*channels->as_array());
  profile.creator = *creator->as_bool();
  return profile;
}

void fetch_account(SessionStore& store) {
  // Any held token, confirmed or not: this is what confirms it.
  auto sent = store.send_with_token([](const SessionState&) { return std::optional<CommandError>(); }, RequestKind::Get,
                                    "/v1/me", std::nullopt, kAccountAnswerCap);
  if (!sent) return;
  const ServiceOutcome& outcome = sent->outcome;

  SessionStore::Lock held = store.lock();
  SessionState& state = held.state();
  // The exchange ran without the lock, so the session may have been replaced meanwhile; its answer
  // then belongs to nobody and is discarded.
  if (state.generation != sent->generation) return;
  if (!outcome) {
    apply_passing_failure(state, outcome.error());
    return;
  }
  const ServiceResponse& answer = *outcome;
  switch (answer.status) {
    case 200:
      if (auto profile = read_account_profile(answer.body_text())) {
        state.account = std::move(*profile);
        state.state = SignInState::Confirmed;
      } else {
        apply_unusable(state);
      }
      return;
    case 401:
      // The held lock is passed on, so the session ended is the very one whose generation was just
      // compared.
      end_session_on_401(held, answer.status);
      return;
    case 429:
    case 503: {
      // The status alone does not pick the code: a 429 or 503 without the error text "busy" counts
      // as unreachable.
      const auto error = service_error_field(answer.body_text(), "error");
      apply_passing_failure(
          state, command_error(error && *error == "busy" ? ErrorCode::CatalogBusy : ErrorCode::CatalogUnreachable));
      return;
    }
    default:
      apply_unusable(state);
      return;
  }
}

void restore_session(SessionStore& store) {
  {
    // The inner block ends this lock before fetch_account, which takes the lock itself and must
    // not hold it during its exchange.
    SessionStore::Lock held = store.lock();
    TokenRead read = held.token_store().read_token();
    if (!read) {
      held.state().notice = command_error(ErrorCode::CredentialStoreUnavailable);
      return;
    }
    // An empty store is no failure: no notice is set and no request is sent.
    if (!read->has_value()) return;
    held.state().token = HeldToken(std::move(**read));
    held.state().state = SignInState::TokenHeld;
  }
  fetch_account(store);
}

SignOutResult sign_out_session(SessionStore& store) {
  SignOutResult result;
  SessionStore::Lock held = store.lock();
  SessionState& state = held.state();
  // Taken out before the reset so that the token survives it, inside the result, and can still be
  // revoked.
  result.token = std::exchange(state.token, HeldToken());
  std::optional<SessionNotice> notice;
  if (result.token.held()) notice = command_error(ErrorCode::DisconnectPending);
  reset_session(state, notice);
  // A failed delete does not undo the sign-out; it is reported as a warning beside the normal
  // result.
  if (!held.token_store().delete_token()) result.warning = command_error(ErrorCode::CredentialStoreUnavailable);
  // Read after the reset and under the same lock, so that revoke_token compares against the
  // signed-out session.
  result.generation = state.generation;
  return result;
}

bool send_revocation(const SessionStore& store, std::string_view token) {
  const ServiceEnvironment& environment = store.environment();
  std::string address = environment.identity_base + "/oauth/revoke";
  // Checked before the form is built, so the token is not even copied for an address that is
  // refused.
  if (!address.starts_with("https://")) return false;
  SecretText form;
  append_form_pair(form, "token", token);
  append_form_pair(form, "token_type_hint", "access_token");
  append_form_pair(form, "client_id", environment.client_id);
  ServiceRequest request;
  request.address = std::move(address);
  request.body = secret_bytes_of(form.view());
  request.response_cap = kIdentityAnswerCap;
  request.host = ServiceHost::Identity;
  request.kind = RequestKind::PostForm;
  auto answer = store.transport().send(request);
  return answer && answer->status == 200;
}

void revoke_token(SessionStore& store, HeldToken token, std::uint64_t generation) {
  // Without a token text nothing is sent, and the outcome counts as unconfirmed.
  const bool revoked = token.text_ && send_revocation(store, token.text_->view());
  // Dropped before waiting for the lock, and also when the generation no longer matches.
  token.drop();
  SessionStore::Lock held = store.lock();
  if (held.state().generation == generation) {
    held.state().notice = command_error(revoked ? ErrorCode::Disconnected : ErrorCode::DisconnectUnconfirmed);
  }
}

}  // namespace brenmar
