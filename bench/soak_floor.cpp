// The floor of the soak benchmark: a bare GtkApplication with one WebKitGTK view whose
// page makes the program's idle calls through a reply-capable script-message handler,
// answered at once by a program that does no work. Every second it asks the four polls
// (window_asks, app_update_state, session_state, game_list), and when its last read
// started more than 4 s ago it reads a reply as long as the install view
// (--view-bytes N). With --batch it carries them as the program's bridge does: the
// four polls in one message, each call sent as one text (whether an answer is held,
// the document, the kind of call and the call's JSON), and for an answer the page
// already holds (the same text as the last one sent for that kind of call) the mark
// "=" back instead, which the page takes for the answer it holds without reading it
// again. Without it, each poll
// is a message of its own and every reply comes whole and is parsed.
// SIGUSR2 hides its window or shows it again; its page goes on polling.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <map>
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

// The program's bridge traffic: one batch a tick, the mark for an answer held.
constexpr const char* kBatchPage = R"(<!doctype html><html><body><p>floor</p><script>
const handler = window.webkit.messageHandlers.invoke;
const held = new Map();
const call = (kind, message) => {
  return handler.postMessage(`${held.has(kind) ? 1 : 0} floor ${kind} ${JSON.stringify(message)}`).then((text) => {
    if (text === "=" && held.has(kind)) return held.get(kind);
    const value = JSON.parse(text);
    held.set(kind, value);
    return value;
  });
};
const polls = ["window_asks", "app_update_state", "session_state", "game_list"].map((name) => ({name, args: {}}));
let lastRead = -Infinity;
setInterval(() => {
  call("batch", {batch: polls});
  if (Date.now() - lastRead > 4000) {
    lastRead = Date.now();
    call("install_state", {name: "install_state", args: {}});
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

std::string batch_reply;
// The last text sent for each kind of call ("batch" or the command's name).
std::map<std::string, const std::string*> sent;

gboolean on_batch_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // The call as the program's bridge relays it: "<held> <document> <kind> <call>".
  char* relayed = jsc_value_to_string(value);
  const std::string text = relayed != nullptr ? relayed : "";
  g_free(relayed);
  const std::size_t document_end = text.find(' ', 2);
  const std::size_t kind_end = text.find(' ', document_end + 1);
  const std::string kind = text.substr(document_end + 1, kind_end - document_end - 1);
  const std::string* answer = kind == "batch" ? &batch_reply : &view_reply;
  const bool holds = text.starts_with('1');
  const auto last = sent.find(kind);
  const bool repeat = holds && last != sent.end() && *last->second == *answer;
  sent[kind] = answer;
  JSCValue* string = jsc_value_new_string(jsc_value_get_context(value), repeat ? "=" : answer->c_str());
  webkit_script_message_reply_return_value(reply, string);
  g_object_unref(string);
  return TRUE;
}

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

bool batched = false;

void activate(GtkApplication* app, gpointer) {
  window = batched ? brenmar::bench::open_floor_view(app, kBatchPage, on_batch_message)
                   : brenmar::bench::open_floor_view(app, kPage, on_message);
  g_application_hold(G_APPLICATION(app));
}

}  // namespace

int main(int argc, char** argv) {
  // The program's painting setting, so that both run one WebKit configuration.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
  std::size_t view_bytes = 60'000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--view-bytes") == 0 && i + 1 < argc) {
      view_bytes = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--batch") == 0) {
      batched = true;
    } else {
      return 2;
    }
  }
  session_reply = R"({"ok":{"state":"supporter","account":{"login":"floor","displayName":"Floor","avatar":null},)"
                  R"("channels":["stable"],"signIn":null,"notice":null,"freeSiteUrl":"https://example.invalid/",)"
                  R"("beta":false,"autoUpdate":true,"onClose":"keep"}})";
  games_reply = R"({"ok":{"games":[{"id":"retail","label":"Retail","folder":"/home/floor/.wine/drive_c/)"
                R"(Program Files (x86)/World of Warcraft/_retail_","pending":0}],"selected":{"id":"retail"}}})";
  view_reply = padded_rows(view_bytes);
  batch_reply = R"([{"ok":null},{"ok":null},)" + session_reply + "," + games_reply + "]";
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
