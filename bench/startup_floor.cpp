// The floor of the start-up benchmark: the least a GtkApplication with one WebKitGTK
// view can do to show a page that posts one message and gets its reply. It marks the
// reply the way the program does (one byte on the descriptor named by
// BRENMAR_FIRST_REPLY_FD) and then idles.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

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

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::invoke", G_CALLBACK(on_message), nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 840);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://page/index.html");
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
