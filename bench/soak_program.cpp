// brenmar-ui-soak: the program as the soak benchmark runs it. The product's own start-up,
// with the command host's environment overrides (tests/host/test_overrides.h): the
// local test service's hosts, CA and trust keys, the sign-in token in memory and the
// links it would open written to a file. SIGWINCH does what the window's close button
// does and SIGUSR2 what the tray's "Open Brenmar UI" does, so the benchmark can hide
// the window and show it again (SIGHUP, SIGINT and SIGTERM quit the program). Built
// only with the benchmarks; the product reads none of these variables.
#include <glib-unix.h>

#include <csignal>

#include "overridden_startup.h"
#include "program/close_rules.h"
#include "shell/startup.h"

namespace {

brenmar::CoreHandle* shown_core = nullptr;

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  brenmar::StartupParts parts = brenmar::overridden_startup_parts(argc, argv);
  // Not SIGUSR1: JavaScriptCore suspends its threads with it.
  parts.on_ready = [](brenmar::RunningProgram& running) {
    shown_core = new brenmar::CoreHandle(running.core);
    g_unix_signal_add(
        SIGWINCH,
        +[](gpointer) -> gboolean {
          brenmar::on_close_requested(**shown_core);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
    g_unix_signal_add(
        SIGUSR2,
        +[](gpointer) -> gboolean {
          brenmar::on_tray_menu(**shown_core, "open");
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  };
  return brenmar::run_program(std::move(parts));
}
