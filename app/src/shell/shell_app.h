// ShellApp: the GtkApplication "com.brenmar.ui", which is also the single-instance
// guard.
//
// register_instance() claims the name on the session bus. The first process to claim
// it is the running instance; a later start is told so, hands over (the running
// instance's window comes to the front) and exits 0 without building anything. Without
// a session bus every start runs on its own. Tests that run several applications in
// one session make theirs with `unique` false: it claims no name.
//
// run() runs the event loop: `setup` once, on the first activation; `on_second_start`
// for each start handed over later. The application holds itself, so a hidden window
// never ends it; only request_exit() does.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>

namespace brenmar {

inline constexpr const char* kApplicationId = "com.brenmar.ui";

// Names the program after the application id, once GTK is initialised and before any
// window is made: the windows' class (X11's WM_CLASS, both halves) and the Wayland app
// id are then "com.brenmar.ui", the name of the desktop entry, so docks and
// compositors match the window to the entry.
void name_program_after_application();

class ShellApp {
 public:
  explicit ShellApp(bool unique);
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  GtkApplication* app() const { return app_; }

  // True for the running instance, false when another one runs; the shell's error
  // when the application cannot be registered.
  std::expected<bool, std::string> register_instance();
  // For a start that is not the running instance: brings the running instance's
  // window to the front. The exit code (0).
  int hand_over();

  // The exit code, or the error of a setup that failed (the loop then ends at once).
  std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> setup,
                                      std::function<void()> on_second_start);
  // Ends the event loop; run() then answers `code`. Main thread only.
  void request_exit(int code);

 private:
  struct Callbacks;
  GtkApplication* app_ = nullptr;
  std::function<std::expected<void, std::string>()> setup_;
  std::function<void()> on_second_start_;
  bool set_up_ = false;
  std::string setup_error_;
  int exit_code_ = 0;
};

}  // namespace brenmar
