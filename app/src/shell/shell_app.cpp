/*
 * Wraps one GtkApplication whose "activate" signal drives the work: the first activation runs the
 * setup step, later ones the second-start callback. register_instance() comes first and tells the
 * caller whether to go on with run() or hand_over(). g_application_quit() carries no result, so a
 * setup error or exit code waits in a member until run() reads it after the loop.
 */
#include "shell/shell_app.h"

#include <utility>

namespace brenmar {

struct ShellApp::Callbacks {
  static void activate(GApplication*, gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    if (self->set_up_) {
      if (self->on_second_start_) self->on_second_start_();
      return;
    }
    // Set before setup_ runs, so an activation arriving meanwhile cannot start a second setup.
    self->set_up_ = true;
    g_application_hold(G_APPLICATION(self->app_));
    auto done = self->setup_ ? self->setup_() : std::expected<void, std::string>();
    if (!done) {
      // run() detects a failed setup by non-empty text, so an empty error must be replaced.
      self->setup_error_ = done.error().empty() ? "the setup step failed" : done.error();
      g_application_quit(G_APPLICATION(self->app_));
    }
  }
};

void name_program_after_application() {
  g_set_prgname(kApplicationId);
  gdk_set_program_class(kApplicationId);
}

ShellApp::ShellApp(bool unique) {
  const auto flags = unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  app_ = gtk_application_new(kApplicationId, flags);
  g_signal_connect(app_, "activate", G_CALLBACK(Callbacks::activate), this);
}

ShellApp::~ShellApp() {
  g_object_unref(app_);
}

std::expected<bool, std::string> ShellApp::register_instance() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    // No session bus: there is no guard to hold, so this start runs on its own.
    g_clear_error(&error);
    // Flags can change only before registration succeeds, so this must precede the second attempt.
    g_application_set_flags(G_APPLICATION(app_), G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "the application could not be registered";
      g_clear_error(&error);
      return std::unexpected(std::move(text));
    }
  }
  return !g_application_get_is_remote(G_APPLICATION(app_));
}

// In a remote instance, g_application_run() forwards the activation to the primary one and
// returns.
int ShellApp::hand_over() {
  char name[] = "brenmar-ui";
  char* argv[] = {name, nullptr};
  return g_application_run(G_APPLICATION(app_), 1, argv);
}

std::expected<int, std::string> ShellApp::run(std::function<std::expected<void, std::string>()> setup,
                                              std::function<void()> on_second_start) {
  setup_ = std::move(setup);
  on_second_start_ = std::move(on_second_start);
  char name[] = "brenmar-ui";
  char* argv[] = {name, nullptr};
  const int status = g_application_run(G_APPLICATION(app_), 1, argv);
  if (!setup_error_.empty()) return std::unexpected(setup_error_);
  // A non-zero loop status wins; with status 0, request_exit(3) makes this 3.
  return status != 0 ? status : exit_code_;
}

void ShellApp::request_exit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_));
}

}  // namespace brenmar
