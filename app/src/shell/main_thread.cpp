#include "shell/main_thread.h"

#include <glib.h>

#include <memory>
#include <utility>

namespace brenmar {
namespace {

gboolean run_once(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    // Nothing that a window act throws may end the main loop.
  }
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void run_on_main_thread(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  auto* held = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_once, held, drop);
}

}  // namespace brenmar
