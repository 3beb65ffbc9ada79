/*
 * Wraps each task in a one-shot GLib source that owns it and deletes it once it has run or is
 * dropped.
 */
#include "shell/glib_poster.h"

#include <glib.h>

#include <utility>

namespace brenmar {

void GlibPoster::post(Task task) {
  using Held = MainLoopPoster::Task;
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where steady events or redraws could hold completions
  // back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        try {
          (*static_cast<Held*>(data))();
        } catch (...) {
          // A completion that throws must not end the main loop.
        }
        return G_SOURCE_REMOVE;
      },
      new Held(std::move(task)), +[](gpointer data) { delete static_cast<Held*>(data); });
  g_source_attach(source, g_main_context_default());
  // The context holds its own reference after the attach.
  g_source_unref(source);
}

}  // namespace brenmar
