// The floor of the start-up benchmark: the least a GtkApplication with one WebKitGTK
// view can do to show a page that posts one message and gets its reply. It marks the
// reply the way the program does (one byte on the descriptor named by
// BRENMAR_FIRST_REPLY_FD) and then idles.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

#include "floor_view.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body><p>floor</p><script>"
    "window.webkit.messageHandlers.invoke.postMessage({name: 'first', args: {}});"
    "</script></body></html>";

int mark_fd = -1;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (mark_fd >= 0) {
    const char mark = '!';
    if (write(mark_fd, &mark, 1) != 1) std::_Exit(3);
    close(mark_fd);
    mark_fd = -1;
  }
  return TRUE;
}

void activate(GtkApplication* app, gpointer) {
  brenmar::bench::open_floor_view(app, kPage, on_message);
}

}  // namespace

int main(int argc, char** argv) {
  // The program paints its page on the web process's own thread; the floor does the
  // same, so that both are measured with one WebKit configuration.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
  if (const char* fd = std::getenv("BRENMAR_FIRST_REPLY_FD")) mark_fd = std::atoi(fd);
  GtkApplication* app = gtk_application_new("com.brenmar.floor", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
