/*
 * Turns GLib's default main context for gui tests, and keeps one application for the whole process
 * that is never destroyed.
 */
#include "gui_loop.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace brenmar::testing {

ShellApp& gui_app() {
  static ShellApp* app = [] {
    auto* made = new ShellApp(/*unique=*/false);
    if (!made->register_instance()) std::abort();
    return made;
  }();
  return *app;
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  bool expired = false;
  const guint deadline = g_timeout_add(
      static_cast<guint>(limit.count()),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  bool answer = done();
  while (!answer && !expired) {
    g_main_context_iteration(nullptr, TRUE);
    answer = done();
  }
  // A timeout that fired has removed itself; one still pending points at the local flag and must
  // go before this returns.
  if (!expired) g_source_remove(deadline);
  return answer;
}

void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace brenmar::testing
