// The window and its page view, in one process under a virtual display: the scheme
// serves the page, page calls reach the handler and come back in the three envelope
// shapes, sub-frames and other origins have no way in, the policy blocks a foreign
// fetch, and the window shows what the page draws.
#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_gate.h"
#include "gui_loop.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "shell/program_shell.h"

namespace brenmar {
namespace {

using testing::gui_app;
using testing::run_pending;
using testing::run_until;

constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src ipc: "
    "http://ipc.localhost; font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// A reply whose members are in no sorted order, as reply records are.
constexpr const char* kOrderedReply =
    R"({"ok":{"zeta":1,"state":"signed_in","alpha":{"y":true,"b":null},"count":12345678901,"list":[3,1]}})";

// A loopback port that counts the requests sent to it: connections that deliver any
// bytes (the web view may open a connection ahead of a navigation that its policy
// then refuses, and sends nothing on it).
class TrapPort {
 public:
  TrapPort() {
    service_ = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* wanted = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service_), wanted, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, &bound, nullptr);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(wanted);
    g_object_unref(loopback);
    g_signal_connect(service_, "incoming", G_CALLBACK(incoming), this);
    g_socket_service_start(service_);
  }
  ~TrapPort() {
    g_socket_service_stop(service_);
    g_object_unref(service_);
    for (GSocketConnection* connection : open_) g_object_unref(connection);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_; }

 private:
  static gboolean incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<TrapPort*>(data);
    self->open_.push_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
    g_input_stream_read_bytes_async(
        g_io_stream_get_input_stream(G_IO_STREAM(connection)), 1, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* stream, GAsyncResult* result, gpointer trap) {
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, nullptr);
          if (bytes != nullptr && g_bytes_get_size(bytes) > 0) ++static_cast<TrapPort*>(trap)->requests_;
          if (bytes != nullptr) g_bytes_unref(bytes);
        },
        self);
    return TRUE;
  }

  GSocketService* service_ = nullptr;
  guint16 port_ = 0;
  int requests_ = 0;
  std::vector<GSocketConnection*> open_;
};

struct Call {
  std::string name;
  std::string args;
};

// One shell for the whole binary; each test puts its own page in the asset map.
class PageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("brenmar-page-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    ShellParts parts;
    parts.page.assets = [](std::string_view path) -> std::optional<ServedAsset> {
      std::lock_guard held(assets_mutex_);
      const auto found = assets_.find(std::string(path));
      if (found == assets_.end()) return std::nullopt;
      return found->second;
    };
    parts.page.content_policy = kPolicy;
    // As under WebDriver: a session may ask for views of its own (see DrivenView).
    parts.page.automation = true;
    parts.page.data_folder = folder_ / "data";
    parts.page.cache_folder = folder_ / "cache";
    parts.page.invoke = [](std::string message, bool own_page, EnvelopeReply reply) {
      auto call = read_invoke_message(message);
      if (!call || !own_page) {
        reply(envelope_text(call ? CommandOutcome(Refusal{"not own page"}) : CommandOutcome(call.error())));
        return;
      }
      const std::string name = call->name;
      const std::string args = call->args;
      calls_.push_back({name, args});
      if (name == "echo") {
        reply("{\"ok\":" + args + "}");
      } else if (name == "ordered") {
        reply(kOrderedReply);
      } else if (name == "fail") {
        // Answered later, from another thread, as the worker pool does.
        std::thread([reply = std::move(reply)] {
          reply(R"({"error":{"code":"invalid_request","message":"That request isn't one this app makes."}})");
        }).detach();
      } else if (name == "report") {
        report_ = args;
        reply("{\"ok\":null}");
      } else {
        reply("{\"reject\":\"Command " + name + " not found\"}");
      }
    };
    parts.icon_folder = folder_ / "icons";
    parts.on_tray = [](std::string_view) {};
    parts.on_close_request = [] {};
    auto shell = ProgramShell::build(gui_app(), std::move(parts));
    ASSERT_TRUE(shell.has_value()) << shell.error();
    shell_ = std::move(*shell).release();
    shell_->window()->show();
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, note_navigation, nullptr,
                               nullptr);
  }

  static void put_page(std::map<std::string, ServedAsset> files) {
    std::lock_guard held(assets_mutex_);
    assets_ = std::move(files);
  }

  // Loads the start page and waits for its "report" call. A page that then tries to
  // leave is waited for until the view has been asked, so the refusal cannot land on
  // the next load instead (a newer navigation replaces one still waiting for policy).
  static std::optional<JsonValue> load_and_wait_for_report() {
    report_.reset();
    calls_.clear();
    asked_.clear();
    shell_->page().load_start_page();
    if (!run_until([] { return report_.has_value(); })) {
      std::string seen;
      for (const Call& call : calls_) seen += " " + call.name;
      ADD_FAILURE() << "the page never reported; calls that arrived:" << (seen.empty() ? " none" : seen);
      return std::nullopt;
    }
    auto parsed = json_parse(*report_, kJsonDocumentBytes, kJsonDocumentDepth);
    if (!parsed) return std::nullopt;
    const auto asked_to_leave = [] {
      return std::ranges::any_of(asked_, [](const std::string& target) { return target.ends_with("/navigate"); });
    };
    if (member_json(*parsed, "leaving") == "true" && !run_until(asked_to_leave)) {
      ADD_FAILURE() << "the page's move to another origin never reached the view";
      return std::nullopt;
    }
    return *parsed;
  }

  // Records every navigation the view is asked about, ahead of the page view's own
  // handler, which decides it and stops the signal.
  static gboolean note_navigation(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
    if (static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2])) == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    asked_.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return TRUE;
  }

  static std::string member_json(const JsonValue& value, std::string_view key) {
    const JsonValue* member = json_member(value, key);
    return member == nullptr ? "<missing>" : json_write(*member);
  }

  static inline std::filesystem::path folder_;
  static inline std::mutex assets_mutex_;
  static inline std::map<std::string, ServedAsset> assets_;
  static inline std::vector<Call> calls_;
  static inline std::optional<std::string> report_;
  static inline std::vector<std::string> asked_;
  static inline ProgramShell* shell_ = nullptr;
};

std::map<std::string, ServedAsset> calling_page(const std::string& foreign) {
  const std::string script = R"js(
const post = (name, args) => window.webkit.messageHandlers.invoke.postMessage({name, args});
const report = {violations: []};
document.addEventListener("securitypolicyviolation", (e) => report.violations.push(e.violatedDirective));
const fromFrame = new Promise((resolve) => window.addEventListener("message", (e) => resolve(e.data)));
// A frame that loaded before this listener was set answers when asked.
frames[0].postMessage("ask", "*");
report.ok = await post("echo", {n: 12345678901, text: "é\u2028", list: [true, null]});
// As text: the report itself travels as call arguments, whose members need no order.
report.ordered = JSON.stringify(await post("ordered", {}));
report.error = await post("fail", {});
report.reject = await post("missing", {});
report.noName = await post(undefined, {});
report.frozen = Object.isFrozen(Object.prototype);
try { Object.prototype.polluted = 1; } catch (e) {}
report.polluted = ({}).polluted === 1;
try { window.webkit = null; } catch (e) {}
try { window.webkit.messageHandlers.invoke = null; } catch (e) {}
report.bridgeKept = typeof window.webkit.messageHandlers.invoke.postMessage === "function";
try { await fetch(")js" + foreign +
                             R"js(fetch"); report.fetch = "allowed"; } catch (e) { report.fetch = "blocked"; }
report.frame = await fromFrame;
// On its first load for this origin the page tries to leave for it, once it has reported.
const tried = location.href + ")js" +
                             foreign + R"js(";
report.leaving = sessionStorage.getItem(tried) === null;
await post("report", report);
if (report.leaving) {
  sessionStorage.setItem(tried, "tried");
  location.href = ")js" + foreign +
                             R"js(navigate";
}
)js";
  const std::string frame_script = R"js(
let outcome;
try {
  window.webkit.messageHandlers.invoke.postMessage({name: "echo", args: {from: "frame"}});
  outcome = "posted";
} catch (e) {
  outcome = "no bridge";
}
// The page listens from its module, which can run before or after this frame loads:
// the frame tells its outcome as it loads and again whenever the page asks.
const send = () => parent.postMessage(outcome, "*");
window.addEventListener("message", send);
send();
)js";
  return {
      {"index.html",
       {"text/html; charset=utf-8",
        "<!doctype html><html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"app.css\">"
        "<script type=\"module\" src=\"app.js\"></script></head><body><div id=\"block\"></div>"
        "<iframe srcdoc=\"<script src='frame.js'></script>\"></iframe>"
        "<iframe src=\"" +
            foreign + "frame\"></iframe></body></html>"}},
      {"app.css",
       {"text/css",
        "html,body{margin:0;height:100%;background:#202431;overflow:hidden}"
        "#block{position:absolute;left:100px;top:80px;width:300px;height:200px;background:#e8b44a}"
        "iframe{position:absolute;left:-1000px;width:10px;height:10px;border:0}"}},
      {"app.js", {"text/javascript", script}},
      {"frame.js", {"text/javascript", frame_script}},
  };
}

TEST_F(PageViewTest, PageCallsComeBackInTheirThreeShapesAndNothingElseGetsIn) {
  TrapPort trap;
  put_page(calling_page(trap.address()));
  const auto report = load_and_wait_for_report();
  ASSERT_TRUE(report.has_value()) << "the page never reported";

  EXPECT_EQ(member_json(*report, "ok"), "{\"ok\":{\"list\":[true,null],\"n\":12345678901,\"text\":\"é\u2028\"}}");
  // A reply's members reach the page in the order they were written.
  const JsonValue* ordered = json_member(*report, "ordered");
  ASSERT_TRUE(ordered != nullptr && ordered->is_string()) << member_json(*report, "ordered");
  EXPECT_EQ(*ordered->as_string(), kOrderedReply);
  EXPECT_EQ(member_json(*report, "error"),
            R"({"error":{"code":"invalid_request","message":"That request isn't one this app makes."}})");
  EXPECT_EQ(member_json(*report, "reject"), R"({"reject":"Command missing not found"})");
  EXPECT_EQ(member_json(*report, "noName"), R"({"reject":"invalid invoke message: \"name\" is not a string"})");
  EXPECT_EQ(member_json(*report, "frozen"), "true");
  EXPECT_EQ(member_json(*report, "polluted"), "false");
  EXPECT_EQ(member_json(*report, "bridgeKept"), "true");
  EXPECT_EQ(member_json(*report, "fetch"), "\"blocked\"");
  EXPECT_NE(member_json(*report, "violations").find("connect-src"), std::string::npos);
  EXPECT_EQ(member_json(*report, "frame"), "\"no bridge\"");

  // Only the top frame's calls arrived, in order; the sub-frame's never did.
  std::vector<std::string> names;
  for (const Call& call : calls_) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "ordered", "fail", "missing", "report"}));
  EXPECT_EQ(trap.requests(), 0) << "a request left for another origin";
}

TEST_F(PageViewTest, NavigationToAnotherOriginIsRefused) {
  TrapPort trap;
  put_page(calling_page(trap.address()));
  ASSERT_TRUE(load_and_wait_for_report().has_value());
  // The page's own move was asked about and refused.
  EXPECT_NE(std::ranges::find(asked_, trap.address() + "navigate"), asked_.end());
  EXPECT_STREQ(webkit_web_view_get_uri(shell_->page().view()), "brenmar://app/index.html");

  // So is a load the program itself is asked to make.
  webkit_web_view_load_uri(shell_->page().view(), trap.address().c_str());
  EXPECT_TRUE(run_until([&] { return std::ranges::find(asked_, trap.address()) != asked_.end(); }));
  run_pending();
  EXPECT_STREQ(webkit_web_view_get_uri(shell_->page().view()), "brenmar://app/index.html");

  // The page, loaded again, still answers: nothing was sent to the other origin.
  ASSERT_TRUE(load_and_wait_for_report().has_value());
  EXPECT_EQ(trap.requests(), 0);
}

// A view that a WebDriver session asks for, made as WebKitWebDriver makes it: the
// context announces a session, and the session asks for a view. Destroyed with its
// window.
class DrivenView {
 public:
  explicit DrivenView(WebKitWebView* page_view) {
    session_ = WEBKIT_AUTOMATION_SESSION(g_object_new(WEBKIT_TYPE_AUTOMATION_SESSION, "id", "test", nullptr));
    g_signal_emit_by_name(webkit_web_view_get_context(page_view), "automation-started", session_);
    g_signal_emit_by_name(session_, "create-web-view", &view_);
  }
  ~DrivenView() {
    if (view_ != nullptr) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view_)));
    g_object_unref(session_);
  }
  WebKitWebView* view() const { return view_; }

 private:
  WebKitAutomationSession* session_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Whether a call comes from the page's own origin is read from the view that sent it,
// not from the program's own view: a driven view's page is answered while the
// program's view shows something else.
TEST_F(PageViewTest, ACallIsJudgedByTheViewThatSentIt) {
  TrapPort trap;
  put_page(calling_page(trap.address()));
  WebKitWebView* own = shell_->page().view();
  webkit_web_view_load_uri(own, "about:blank");
  ASSERT_TRUE(run_until([&] {
    const char* shown = webkit_web_view_get_uri(own);
    return shown != nullptr && std::string_view(shown) == "about:blank";
  }));
  ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(own); }));

  DrivenView driven(own);
  ASSERT_NE(driven.view(), nullptr) << "the session got no view";
  report_.reset();
  calls_.clear();
  asked_.clear();
  webkit_web_view_load_uri(driven.view(), "brenmar://app/index.html");
  ASSERT_TRUE(run_until([] { return report_.has_value(); })) << "the driven view's page was refused";
  const auto report = json_parse(*report_, kJsonDocumentBytes, kJsonDocumentDepth);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(member_json(*report, "reject"), R"({"reject":"Command missing not found"})");
  // Its page runs as in the program's view: the bridge, the frozen prototype, no way in
  // for its sub-frame.
  EXPECT_EQ(member_json(*report, "frozen"), "true");
  EXPECT_EQ(member_json(*report, "frame"), "\"no bridge\"");
  // The driven page tries to leave as well; let the refusal land before the next test.
  run_until([] {
    return std::ranges::any_of(asked_, [](const std::string& target) { return target.ends_with("/navigate"); });
  });
}

// Loads `address` as the main page and answers its response once the load ends.
WebKitURIResponse* load_response(WebKitWebView* view, const std::string& address) {
  bool finished = false;
  const gulong watch =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                       }),
                       &finished);
  webkit_web_view_load_uri(view, address.c_str());
  run_until([&] { return finished; });
  g_signal_handler_disconnect(view, watch);
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  return resource == nullptr ? nullptr : webkit_web_resource_get_response(resource);
}

TEST_F(PageViewTest, TheSchemeServesTheTableWithItsTypes) {
  put_page({{"index.html", {"text/html; charset=utf-8", "<!doctype html><p>page</p>"}},
            {"fonts/a.woff2", {"font/woff2", std::string("wOF2\0\1", 6)}}});
  const struct {
    const char* address;
    guint status;
    const char* type;
  } cases[] = {
      {"brenmar://app/index.html", 200, "text/html"},
      {"brenmar://app/fonts/a.woff2", 200, "font/woff2"},
      {"brenmar://app/nothing-here.js", 404, "text/plain"},
      {"brenmar://app/fonts/../index.html", 200, "text/html"},  // the address is normalized first
  };
  for (const auto& c : cases) {
    WebKitURIResponse* response = load_response(shell_->page().view(), c.address);
    ASSERT_NE(response, nullptr) << c.address;
    EXPECT_EQ(webkit_uri_response_get_status_code(response), c.status) << c.address;
    EXPECT_STREQ(webkit_uri_response_get_mime_type(response), c.type) << c.address;
  }
}

// The view's visible area as an image.
cairo_surface_t* snapshot(WebKitWebView* view) {
  struct Taken {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } taken;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Taken*>(data);
        out->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        out->done = true;
      },
      &taken);
  run_until([&] { return taken.done; });
  return taken.surface;
}

struct PixelDifference {
  double mean = 255;     // mean absolute difference of a channel, 0 to 255
  double share_off = 1;  // share of pixels with a channel more than 24 off
};

PixelDifference compare_images(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int width = cairo_image_surface_get_width(a);
  const int height = cairo_image_surface_get_height(a);
  if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) return {};
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a);
  const int sb = cairo_image_surface_get_stride(b);
  double total = 0;
  long off = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(pa[y * sa + 4 * x + c] - pb[y * sb + 4 * x + c]);
        total += d;
        worst = std::max(worst, d);
      }
      if (worst > 24) ++off;
    }
  }
  const double pixels = static_cast<double>(width) * height;
  return {total / (3 * pixels), static_cast<double>(off) / pixels};
}

TEST_F(PageViewTest, TheWindowShowsWhatThePageDraws) {
  TrapPort trap;
  put_page(calling_page(trap.address()));
  ASSERT_TRUE(load_and_wait_for_report().has_value());
  ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(shell_->window()->window())));
  cairo_surface_t* shown = snapshot(shell_->page().view());
  ASSERT_NE(shown, nullptr);
  const std::string reference_path = std::string(BRENMAR_TEST_DATA) + "/page_reference.png";
  cairo_surface_t* reference = cairo_image_surface_create_from_png(reference_path.c_str());
  const PixelDifference difference = compare_images(shown, reference);
  if (difference.mean >= 2 || difference.share_off >= 0.005) {
    // Kept for a look, and as the new reference when the page is meant to change.
    const auto kept = std::filesystem::temp_directory_path() / "brenmar-page-shown.png";
    cairo_surface_write_to_png(shown, kept.c_str());
    ADD_FAILURE() << "the window differs from " << reference_path << " (mean " << difference.mean << ", share off "
                  << difference.share_off << "); what it showed is in " << kept;
  }
  cairo_surface_destroy(reference);
  cairo_surface_destroy(shown);
}

}  // namespace
}  // namespace brenmar

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  brenmar::testing::gui_app();
  return RUN_ALL_TESTS();
}
