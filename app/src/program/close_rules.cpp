#include "program/close_rules.h"

#include <memory>
#include <optional>
#include <string>

#include "program/detached_thread.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

void show_window(Core& core) {
  if (auto window = core.main_window.get()) window->show();
}

void hide_window(Core& core) {
  if (auto window = core.main_window.get()) window->hide();
}

// The quit step shared by the close rule, the close choice and the tray: the exit is
// requested with the install lock kept held, or nothing happens while it is held.
CloseAnswer quit_unless_installing(Core& core) {
  auto held = core.install_lock.try_take();
  if (!held) return CloseAnswer::Busy;
  held->keep();
  if (auto window = core.main_window.get()) window->request_exit(0);
  return CloseAnswer::Quitting;
}

std::optional<OnClose> close_choice(std::string_view choice) {
  if (choice == "keep") return OnClose::Keep;
  if (choice == "quit") return OnClose::Quit;
  return std::nullopt;
}

bool store_close_setting(Core& core, OnClose choice) {
  return core.settings != nullptr && settings_set_on_close(*core.settings, choice).has_value();
}

}  // namespace

std::string_view close_answer_word(CloseAnswer answer) {
  switch (answer) {
    case CloseAnswer::Ask:
      return "ask";
    case CloseAnswer::Hidden:
      return "hidden";
    case CloseAnswer::Busy:
      return "busy";
    case CloseAnswer::Quitting:
      return "quitting";
  }
  return "ask";
}

void set_pending_ask(Core& core, std::string_view word) {
  core.pending_ask.set(std::string(word));
}

CloseAnswer window_close_rule(Core& core) {
  if (core.settings == nullptr) return CloseAnswer::Ask;
  const auto setting = settings_on_close(*core.settings);
  if (!setting) return CloseAnswer::Ask;
  if (*setting == OnClose::Keep) {
    hide_window(core);
    return CloseAnswer::Hidden;
  }
  return quit_unless_installing(core);
}

void on_close_requested(Core& core) {
  switch (window_close_rule(core)) {
    case CloseAnswer::Busy:
      set_pending_ask(core, "quit_busy");
      break;
    case CloseAnswer::Ask:
      set_pending_ask(core, "close");
      break;
    case CloseAnswer::Hidden:
    case CloseAnswer::Quitting:
      break;
  }
}

std::expected<CloseAnswer, CommandError> window_close_choose(Core& core, std::string_view choice, bool remember) {
  const auto chosen = close_choice(choice);
  if (!chosen) return std::unexpected(CommandError::invalid_request());
  // Without an app-data folder (no HOME and no XDG folder) nothing can be remembered:
  // the choice is carried out for this run only.
  if (remember && core.settings != nullptr && !store_close_setting(core, *chosen)) {
    return std::unexpected(CommandError::internal());
  }
  if (*chosen == OnClose::Keep) {
    hide_window(core);
    return CloseAnswer::Hidden;
  }
  return quit_unless_installing(core);
}

std::expected<void, CommandError> on_close_set(Core& core, std::string_view choice) {
  const auto chosen = close_choice(choice);
  if (!chosen) return std::unexpected(CommandError::invalid_request());
  if (!store_close_setting(core, *chosen)) return std::unexpected(CommandError::internal());
  return {};
}

std::expected<void, CommandError> quit_when_done(const CoreHandle& core) {
  hide_window(*core);
  const bool started = start_detached([owner = core] {
    // Waiting takes the lock whatever its last holder did; it is never given back.
    auto hold = owner->install_lock.wait();
    hold.keep();
    if (auto window = owner->main_window.get()) window->request_exit(0);
  });
  if (!started) {
    show_window(*core);
    return std::unexpected(CommandError::internal());
  }
  // A run still waiting for another program's game-folder lock has written nothing:
  // it ends now rather than hold the quit.
  core->quit.request_stop();
  return {};
}

void quit_on_signal(const CoreHandle& core) {
  if (quit_unless_installing(*core) == CloseAnswer::Quitting) return;
  // A thread that cannot start leaves the program running; nothing is cut short.
  (void)quit_when_done(core);
}

void on_tray_menu(Core& core, std::string_view id) {
  if (id == "open") {
    show_window(core);
  } else if (id == "check") {
    show_window(core);
    set_pending_ask(core, "check");
  } else if (id == "quit") {
    if (quit_unless_installing(core) == CloseAnswer::Busy) {
      show_window(core);
      set_pending_ask(core, "quit_busy");
    }
  }
}

}  // namespace brenmar
