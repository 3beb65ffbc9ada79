// The floor of the soak benchmark: a bare GtkApplication with one WebKitGTK view whose
// page makes the program's idle calls through a reply-capable script-message handler,
// answered at once by a program that does no work. Every second it posts the four
// polls (window_asks, app_update_state, session_state, game_list) as four messages,
// and when its last read started more than 4 s ago one read whose reply is as long as
// the install view (--view-bytes N); like the program's page it parses each reply.
// SIGUSR2 hides its window or shows it again; its page goes on polling.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "floor_view.h"

namespace {

constexpr const char* kPage = R"(<!doctype html><html><body><p>floor</p><script>
const handler = window.webkit.messageHandlers.invoke;
const call = (name) => handler.postMessage({name, args: {}}).then((text) => JSON.parse(text));
let lastRead = -Infinity;
setInterval(() => {
  for (const name of ["window_asks", "app_update_state", "session_state", "game_list"]) call(name);
  if (Date.now() - lastRead > 4000) {
    lastRead = Date.now();
    call("install_state");
  }
}, 1000);
</script></body></html>)";

// Replies of about the program's sizes; the view is a list of rows as long as asked.
std::string session_reply;
std::string games_reply;
std::string view_reply;

std::string padded_rows(std::size_t bytes) {
  std::string text = R"({"ok":{"rows":[)";
  const std::string row =
      R"({"key":"BenchAddon","name":"Bench AddOn","status":"up_to_date","installedVersion":"1.0.0","selected":true},)";
  while (text.size() + row.size() < bytes) text += row;
  if (text.back() == ',') text.pop_back();
  return text + "]}}";
}

GtkWidget* window = nullptr;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* name = jsc_value_object_get_property(value, "name");
  char* text = jsc_value_to_string(name);
  const std::string called = text != nullptr ? text : "";
  g_free(text);
  g_object_unref(name);
  const std::string* answer = &session_reply;
  static const std::string none = R"({"ok":null})";
  if (called == "window_asks" || called == "app_update_state") answer = &none;
  if (called == "game_list") answer = &games_reply;
  if (called == "install_state") answer = &view_reply;
  JSCValue* string = jsc_value_new_string(jsc_value_get_context(value), answer->c_str());
  webkit_script_message_reply_return_value(reply, string);
  g_object_unref(string);
  return TRUE;
}

void activate(GtkApplication* app, gpointer) {
  window = brenmar::bench::open_floor_view(app, kPage, on_message);
  g_application_hold(G_APPLICATION(app));
}

}  // namespace

int main(int argc, char** argv) {
  // The program's painting setting, so that both run one WebKit configuration.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
  std::size_t view_bytes = 60'000;
  if (argc == 3 && std::strcmp(argv[1], "--view-bytes") == 0) view_bytes = std::strtoul(argv[2], nullptr, 10);
  session_reply = R"({"ok":{"state":"supporter","account":{"login":"floor","displayName":"Floor","avatar":null},)"
                  R"("channels":["stable"],"signIn":null,"notice":null,"freeSiteUrl":"https://example.invalid/",)"
                  R"("beta":false,"autoUpdate":true,"onClose":"keep"}})";
  games_reply = R"({"ok":{"games":[{"id":"retail","label":"Retail","folder":"/home/floor/.wine/drive_c/)"
                R"(Program Files (x86)/World of Warcraft/_retail_","pending":0}],"selected":{"id":"retail"}}})";
  view_reply = padded_rows(view_bytes);
  // Not SIGUSR1: JavaScriptCore suspends its threads with it.
  g_unix_signal_add(
      SIGUSR2,
      +[](gpointer) -> gboolean {
        if (window != nullptr) gtk_widget_set_visible(window, !gtk_widget_get_visible(window));
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  GtkApplication* app = gtk_application_new("com.brenmar.soakfloor", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
