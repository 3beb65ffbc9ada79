/*
 * Turns account requests into operations on the session store and answers with a view of the
 * session. Sign-in and sign-out do their immediate part on the calling thread and hand the slow
 * part to a thread obtained from the starter. The session's generation number ties that later work
 * to the session it began with, so a failed start does not disturb a newer session.
 */
#include "commands/session_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "errors/error_code.h"
#include "install/install_plan_refresh.h"
#include "session/account.h"
#include "session/sign_in.h"
#include "settings/settings_store.h"
#include "state/core.h"
#include "views/session_view.h"

namespace brenmar::commands {
namespace {

CommandOutcome session_reply(SessionReply reply) {
  return CommandOutcome::reply(reply_json(reply));
}

}  // namespace

CommandOutcome session_state(const CommandCall& call) {
  Core& core = *call.core;
  const SessionSnapshot session = core.session.session_snapshot();
  SessionReply reply = session_view(session);
  // The page asks every second: one read of the settings file answers its three members.
  if (core.settings != nullptr) {
    const Settings settings = core.settings->load();
    // Without a stored choice, on_close keeps whatever session_view gave it.
    if (settings.on_close) reply.on_close = *settings.on_close == OnClose::Keep ? "keep" : "quit";
    reply.beta = effective_beta(settings.beta, session);
    reply.auto_update = settings.auto_update;
  }
  return session_reply(std::move(reply));
}

CommandOutcome sign_in_cancel(const CommandCall& call) {
  cancel_sign_in(call.core->session);
  // The snapshot is taken after the cancel, so the reply shows its result.
  return session_reply(session_view(call.core->session.session_snapshot()));
}

CommandOutcome sign_in_open_browser(const CommandCall& call) {
  const auto opened = reopen_sign_in_page(call.core->session, *call.core->opener);
  if (!opened) return opened.error();
  return CommandOutcome::reply_null();
}

CommandOutcome sign_out(const CommandCall& call) {
  return sign_out_with(call, start_detached);
}

CommandOutcome sign_out_with(const CommandCall& call, const ThreadStarter& start) {
  Core& core = *call.core;
  core.apply_hint.set(std::nullopt);
  core.apply_pending.set(false);
  SignOutResult result = sign_out_session(core.session);
  if (result.token.held()) {
    const std::uint64_t generation = result.generation;
    // The token is moved into the closure, so a failed start leaves nothing here to revoke with;
    // only the notice below remains. The captured core handle serves the thread after this command
    // has returned.
    const bool started = start([owner = call.core, token = std::move(result.token), generation]() mutable {
      revoke_token(owner->session, std::move(token), generation);
    });
    if (!started) {
      SessionStore::Lock held = core.session.lock();
      // Comparison and write happen under one lock, so the session cannot change between them and
      // the notice cannot land on a later one.
      if (held.state().generation == generation) {
        held.state().notice = command_error(ErrorCode::DisconnectUnconfirmed);
      }
    }
  }
  return CommandOutcome::reply(reply_json(SignOutReply{result.warning}));
}

CommandOutcome sign_in_start(const CommandCall& call) {
  return sign_in_start_with(call, start_detached);
}

CommandOutcome sign_in_start_with(const CommandCall& call, const ThreadStarter& start) {
  auto started = start_sign_in(call.core->session, *call.core->opener);
  if (!started) return started.error();
  // Listener and generation are copied into the closure because `started` is still needed below,
  // by the failure branch and by the reply.
  const bool waiting = start([owner = call.core, listener = started->listener, generation = started->generation] {
    if (!run_sign_in_listener(owner->session, listener, generation)) return;
    // Brought forward even from the tray: the user has just signed in in the browser.
    if (auto window = owner->main_window.get()) window->show();
  });
  if (!waiting) {
    // Ends this sign-in only: a newer one that replaced it meanwhile keeps waiting.
    SessionStore::Lock held = call.core->session.lock();
    if (held.state().generation == started->generation && held.state().waiting) {
      reset_session(held.state(), std::nullopt);
    }
    return CommandError::internal();
  }
  // Answers from the snapshot start_sign_in returned, not a fresh one, so a listener that finishes
  // quickly does not alter this reply.
  return session_reply(session_view(std::move(started->snapshot)));
}

}  // namespace brenmar::commands
