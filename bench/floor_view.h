// The floor's window: a bare WebKitGTK view that loads one page from its own scheme and
// hands each message of the page's "invoke" handler to the given callback. The floor
// programs measure WebKit itself, so this is all the set-up they share with nothing
// of the program's in it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace brenmar::bench {

using FloorMessage = gboolean (*)(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);

// Opens the window over `page` (a static text that outlives the view) and shows it.
inline GtkWidget* open_floor_view(GtkApplication* app, const char* page, FloorMessage on_message) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, "floor",
      [](WebKitURISchemeRequest* request, gpointer data) {
        const char* text = static_cast<const char*>(data);
        GInputStream* stream =
            g_memory_input_stream_new_from_data(text, static_cast<gssize>(std::strlen(text)), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(text)), "text/html");
        g_object_unref(stream);
      },
      const_cast<char*>(page), nullptr);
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
  return window;
}

}  // namespace brenmar::bench
