/*
 * Answers the page's requests about its window: title bar acts, closing, quitting and pending
 * questions. Handlers check their arguments first, then call the window or the close rules in the
 * outer namespace, and answer with a word, a boolean or null. The window is fetched from the core
 * for each request and may be absent.
 */
#include "commands/window_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "json/json_value.h"
#include "program/close_rules.h"
#include "state/core.h"

namespace brenmar::commands {
namespace {

CommandOutcome word_reply(std::string_view word) {
  return CommandOutcome::reply(JsonValue(word));
}

// The window acts of the page's title bar, by their exact names.
bool run_act(MainWindow& window, std::string_view act) {
  if (act == "drag") return window.start_drag();
  if (act == "minimize") return window.minimize();
  if (act == "close") return window.request_close();
  // A maximized state that cannot be read counts as not maximized, so the toggle then maximizes.
  if (act == "toggle_maximize") return window.is_maximized().value_or(false) ? window.unmaximize() : window.maximize();
  return true;  // "state": no request
}

}  // namespace

CommandOutcome window_asks(const CommandCall& call) {
  const std::optional<std::string> word = call.core->pending_ask.take();
  return word ? word_reply(*word) : CommandOutcome::reply_null();
}

CommandOutcome window_close(const CommandCall& call) {
  return word_reply(close_answer_word(window_close_rule(*call.core)));
}

CommandOutcome window_close_choose(const CommandCall& call) {
  auto choice = text_arg(call.args, call.name, "choice");
  if (!choice) return choice.error();
  auto remember = bool_arg(call.args, call.name, "remember");
  if (!remember) return remember.error();
  // Both arguments have been read by now, so a bad `remember` stops the request before the choice
  // takes effect. The qualifier names the outer function, not this handler.
  const auto answer = brenmar::window_close_choose(*call.core, *choice, *remember);
  if (!answer) return answer.error();
  return word_reply(close_answer_word(*answer));
}

CommandOutcome window_control(const CommandCall& call) {
  auto act = text_arg(call.args, call.name, "act");
  if (!act) return act.error();
  // run_act answers true to a word it does not know, so this list is what refuses one; a new act
  // must be added in both places. Checking before the window lookup makes an unknown act
  // invalid_request even when there is no window.
  if (*act != "drag" && *act != "close" && *act != "state" && *act != "minimize" && *act != "toggle_maximize") {
    return CommandError::invalid_request();
  }
  // The local shared_ptr keeps the window alive through the act and the state query after it.
  const std::shared_ptr<MainWindow> window = call.core->main_window.get();
  if (window == nullptr) return CommandError::internal();
  if (!run_act(*window, *act)) return CommandError::internal();
  // Read after the act; an unreadable state is reported as false.
  return CommandOutcome::reply(JsonValue(window->is_maximized().value_or(false)));
}

CommandOutcome quit_when_done(const CommandCall& call) {
  const auto started = brenmar::quit_when_done(call.core);
  if (!started) return started.error();
  return CommandOutcome::reply_null();
}

CommandOutcome on_close_set(const CommandCall& call) {
  auto choice = text_arg(call.args, call.name, "choice");
  if (!choice) return choice.error();
  const auto stored = brenmar::on_close_set(*call.core, *choice);
  if (!stored) return stored.error();
  return CommandOutcome::reply_null();
}

}  // namespace brenmar::commands
