// Brenmar UI: the launcher (see launcher.h).
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "launcher/automation_option.h"
#include "launcher/launcher.h"

namespace {

// The start-up failure the window program would give: its text on the standard error
// stream and exit code 101.
[[noreturn]] void stop(const std::string& reason) {
  const std::string line = "Brenmar UI could not start: " + reason + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  std::_Exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is written to the console: GLib's own messages are dropped too.
  g_log_set_writer_func(
      +[](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }, nullptr, nullptr);
  if (!brenmar::asks_for_automation(argc, argv) && brenmar::hand_over(std::getenv("DESKTOP_STARTUP_ID"))) return 0;
  const auto program = brenmar::window_program();
  if (!program) stop(program.error());
  stop(brenmar::run_window_program(*program, argv));
}
