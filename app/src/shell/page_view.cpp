#include "shell/page_view.h"

#include <libsoup/soup.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "commands/answer_repeats.h"
#include "shell/main_thread.h"
#include "shell/page_origin.h"
#include "shell/page_scripts.h"

namespace brenmar {
namespace {

// The view that a content manager serves, held weakly on the manager: each view has a
// manager of its own, so a message tells which view's page sent it.
constexpr const char* kSenderKey = "brenmar-sender";
// How often the web process measures its memory (WebKit's default is 30 s).
constexpr double kMemoryPollSeconds = 300;

void set_sender(WebKitUserContentManager* content, WebKitWebView* view) {
  auto* sender = g_new0(GWeakRef, 1);
  g_weak_ref_init(sender, view);
  g_object_set_data_full(
      G_OBJECT(content), kSenderKey, sender, +[](gpointer held) {
        g_weak_ref_clear(static_cast<GWeakRef*>(held));
        g_free(held);
      });
}

constexpr const char* kRepeatsKey = "brenmar-answer-repeats";

// The answers last sent to the page that `content` serves.
AnswerRepeats& answer_repeats(WebKitUserContentManager* content) {
  auto* repeats = static_cast<AnswerRepeats*>(g_object_get_data(G_OBJECT(content), kRepeatsKey));
  if (repeats == nullptr) {
    repeats = new AnswerRepeats();
    g_object_set_data_full(
        G_OBJECT(content), kRepeatsKey, repeats, +[](gpointer held) { delete static_cast<AnswerRepeats*>(held); });
  }
  return *repeats;
}

// True when the view that `content` serves shows the page's own origin.
bool sender_shows_page(WebKitUserContentManager* content) {
  auto* sender = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(content), kSenderKey));
  if (sender == nullptr) return false;
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(sender));
  if (view == nullptr) return false;
  const char* shown = webkit_web_view_get_uri(view);
  const bool own = shown != nullptr && is_page_origin(shown);
  g_object_unref(view);
  return own;
}

}  // namespace

struct PageView::Callbacks {
  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* self = static_cast<PageView*>(data);
    const auto path = page_asset_path(webkit_uri_scheme_request_get_uri(request));
    std::optional<ServedAsset> asset;
    if (path) asset = self->config_.assets(*path);
    guint status = 200;
    if (!asset) {
      status = 404;
      asset = ServedAsset{"text/plain; charset=utf-8", "Not found"};
    }
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, bytes);
    const auto length = static_cast<gint64>(g_bytes_get_size(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", self->config_.content_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean call(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                       gpointer data) {
    auto* self = static_cast<PageView*>(data);
    JSCContext* js = jsc_value_get_context(message);
    // The script world relays each call as one text (read_relayed_call); anything else
    // is read as no call and refused.
    std::optional<RelayedCall> relayed;
    if (jsc_value_is_string(message)) {
      char* text = jsc_value_to_string(message);
      if (text != nullptr) relayed = read_relayed_call(text);
      g_free(text);
    }
    auto answer = [reply = webkit_script_message_reply_ref(reply), js = JSC_CONTEXT(g_object_ref(js)),
                   content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)),
                   call = relayed ? std::move(relayed->repeat) : RepeatCall{}](std::string envelope) mutable {
      run_on_main_thread([reply, js, content, call = std::move(call), envelope = std::move(envelope)] {
        // The envelope crosses as its text: an object reply would reach the page with
        // its members reordered, and the page compares replies by their text.
        const std::string& text = answer_repeats(content).text_to_send(call, std::move(envelope));
        JSCValue* value = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
        g_object_unref(content);
      });
    };
    const bool own_page = sender_shows_page(content);
    self->config_.invoke(relayed ? std::move(relayed->call) : std::string("null"), own_page, std::move(answer));
    return TRUE;
  }

  static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // The page may not be placed in a frame, not even by itself: WebKit applies no
      // frame-ancestors to this scheme, and a framed copy would run the page again.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* address = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) || address == nullptr ||
          !is_page_origin(address)) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string_view target = address != nullptr ? address : "";
      // Frames the page makes for itself (about:blank, about:srcdoc) stay in the page's
      // origin and get no bridge. WebKit does not say here which frame navigates, so
      // these pass for the top document too, which keep_page_on_top then takes back.
      if (is_page_origin(target) || target == "about:blank" || target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The top document is the page's own: one that became about:blank or about:srcdoc
  // would show nothing and ask the program nothing, so the page is loaded again
  // (load-changed is the top frame's alone).
  static void keep_page_on_top(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* shown = webkit_web_view_get_uri(view);
    if (shown != nullptr && is_page_origin(shown)) return;
    const std::string start(kPageStartAddress);
    webkit_web_view_load_uri(view, start.c_str());
  }

  static GtkWidget* no_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  // Navigation stays in the page's origin, the top document is the page's, no window
  // opens, no context menu shows.
  static void lock_down(WebKitWebView* view, PageView* self) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), self);
    g_signal_connect(view, "load-changed", G_CALLBACK(keep_page_on_top), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(no_new_window), self);
    g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  }

  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<PageView*>(data);
    // The driven view is the page's view in all but its window: the same context,
    // scripts, settings and locks.
    WebKitUserContentManager* content = self->make_content();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_, "user-content-manager", content, "settings",
                     webkit_web_view_get_settings(self->view_), "is-controlled-by-automation", TRUE, nullptr));
    set_sender(content, view);
    g_object_unref(content);
    lock_down(view, self);
    if (self->on_automation_view) self->on_automation_view(GTK_WIDGET(view));
    return view;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Brenmar UI");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
  }
};

void prepare_page_painting() {
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
}

PageView::PageView(PageViewConfig config) : config_(std::move(config)) {
  const std::string data = config_.data_folder.string();
  const std::string cache = config_.cache_folder.string();
  // WebKit takes an empty or relative folder as relative to the working folder.
  WebKitWebsiteDataManager* storage =
      config_.data_folder.is_absolute() && config_.cache_folder.is_absolute()
          ? webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                            nullptr)
          : webkit_website_data_manager_new_ephemeral();
  // The web process measures its own memory by reading the whole of /proc/self/smaps,
  // every 30 s by default: most of what an idle window costs. The page is ours and its
  // memory stays level, so once every few minutes is enough; the limits stay WebKit's.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", storage,
                                             "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(storage);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web processes decode images from the network: each runs in bubblewrap's sandbox.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), Callbacks::serve, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                        scheme.c_str());
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }

  content_ = make_content();
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr)));
  set_sender(content_, view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  Callbacks::lock_down(view_, this);
}

PageView::~PageView() {
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

WebKitUserContentManager* PageView::make_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string world(kBridgeWorld);
  const std::string pattern(kPageAddressPattern);
  const char* const own_page[] = {pattern.c_str(), nullptr};
  const std::string world_script(kWorldBridgeScript);
  const std::string page_script(kPageBridgeScript);
  const std::string freeze(kFreezeScript);
  WebKitUserScript* scripts[] = {
      webkit_user_script_new_for_world(world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), own_page, nullptr),
      webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_page, nullptr),
      webkit_user_script_new(freeze.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    if (script == scripts[2] && !config_.freeze_prototype) {
      webkit_user_script_unref(script);
      continue;
    }
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  const std::string handler(kInvokeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(Callbacks::call),
                   this);
  return content;
}

void PageView::load_start_page() {
  const std::string start(kPageStartAddress);
  webkit_web_view_load_uri(view_, start.c_str());
}

}  // namespace brenmar
