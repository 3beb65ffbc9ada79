// window_control on the real GTK window under the virtual display, with a window
// manager of its own (maximize and minimize need one): maximize toggled twice, the
// minimize, and a drag that starts from a press recorded on the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "gui_loop.h"
#include "shell/gtk_main_window.h"
#include "state/test_core.h"

// Last: the X11 headers define macros that clash with the test headers.
#include <X11/Xatom.h>  // NOLINT
#include <gdk/gdkx.h>   // NOLINT

extern char** environ;

namespace brenmar {
namespace {

using testing::run_until;

// openbox on the test's display, ended with the test. Once it has started, with the
// windows of the display taken in, it marks the root window (its --startup command);
// a window mapped earlier, while openbox starts, can be lost to it.
constexpr const char* kStartedMark = "BRENMAR_TEST_WM_STARTED";

class WindowManager {
 public:
  WindowManager() {
    std::string name = "openbox";
    std::string session = "--sm-disable";
    std::string startup = "--startup";
    std::string mark = std::string("xprop -root -f ") + kStartedMark + " 32c -set " + kStartedMark + " 1";
    char* argv[] = {name.data(), session.data(), startup.data(), mark.data(), nullptr};
    if (posix_spawnp(&pid_, name.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~WindowManager() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ != 0; }

 private:
  pid_t pid_ = 0;
};

// The first 32-bit value of a window's property of type `type`; none without one.
std::optional<unsigned long> first_value(Window window, const char* property, Atom type) {
  GdkDisplay* display = gdk_display_get_default();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Atom found = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 1, False, type, &found, &format,
                                        &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<unsigned long> value;
  if (status == Success && found == type && format == 32 && count == 1 && data != nullptr) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

// openbox has started and marked the root window. Read from the display each time: GDK
// looks for the window manager again only every 15 s, so its answer from before
// openbox was up stays "unknown" long after.
bool wm_started() {
  return first_value(DefaultRootWindow(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())), kStartedMark, XA_CARDINAL) ==
         1ul;
}

// The window manager has taken the window in and shows it: it set the window's
// WM_STATE to NormalState. Until then a request to maximize it may be lost, and GDK
// reports a shown window as focused from the start.
bool shown_by_the_wm(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  return first_value(GDK_WINDOW_XID(gdk), "WM_STATE", XInternAtom(x, "WM_STATE", False)) ==
         static_cast<unsigned long>(NormalState);
}

// The root window's property changes (openbox's mark) wake the loop.
void watch_root_properties() {
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
}

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk == nullptr ? GdkWindowState{} : gdk_window_get_state(gdk);
}

bool has(GtkWindow* window, GdkWindowState flag) {
  return (state_of(window) & flag) != 0;
}

struct Origin {
  int x = 0;
  int y = 0;
};
Origin origin_of(GtkWindow* window) {
  Origin o;
  gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(window)), &o.x, &o.y);
  return o;
}

bool xdotool(const std::string& args) {
  return std::system(("xdotool " + args).c_str()) == 0;
}

TEST(WindowControlGui, MaximizeMinimizeAndDragOnARealWindow) {
  WindowManager manager;
  ASSERT_TRUE(manager.started());
  ShellApp& app = testing::gui_app();
  watch_root_properties();
  ASSERT_TRUE(run_until(wm_started)) << "no window manager came up";

  // What the page sees of the pointer: the press on the title bar, and then the
  // pointer leaving the page where it stands, once the window manager has grabbed it
  // for the move (openbox grabs it on a window of its own).
  struct Pointer {
    bool pressed = false;
    bool drag_asked = false;
    bool taken = false;
  } pointer;
  GtkWidget* content = gtk_event_box_new();
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(content, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer seen) {
                     static_cast<Pointer*>(seen)->pressed = true;
                     return FALSE;
                   }),
                   &pointer);
  g_signal_connect(content, "leave-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventCrossing*, gpointer seen) {
                     auto* p = static_cast<Pointer*>(seen);
                     p->taken = p->taken || p->drag_asked;
                     return FALSE;
                   }),
                   &pointer);
  auto window = std::make_shared<GtkMainWindow>(app.app(), content, [](int) {});
  GtkWindow* gtk = window->window();
  testing::CoreHarness h = testing::make_test_core();
  h.core->main_window.set(window);
  testing::Dispatch call(h.core);

  window->show();
  ASSERT_TRUE(run_until([&] { return shown_by_the_wm(gtk) && has(gtk, GDK_WINDOW_STATE_FOCUSED); }));

  EXPECT_EQ(call("window_control", R"({"act":"state"})"), R"({"ok":false})");
  EXPECT_EQ(call("window_control", R"({"act":"toggle_maximize"})"), R"({"ok":true})");
  ASSERT_TRUE(run_until([&] { return has(gtk, GDK_WINDOW_STATE_MAXIMIZED); }));
  EXPECT_EQ(call("window_control", R"({"act":"state"})"), R"({"ok":true})");
  EXPECT_EQ(call("window_control", R"({"act":"toggle_maximize"})"), R"({"ok":false})");
  ASSERT_TRUE(run_until([&] { return !has(gtk, GDK_WINDOW_STATE_MAXIMIZED); }));
  EXPECT_EQ(call("window_control", R"({"act":"state"})"), R"({"ok":false})");

  EXPECT_EQ(call("window_control", R"({"act":"minimize"})"), R"({"ok":false})");
  ASSERT_TRUE(run_until([&] { return has(gtk, GDK_WINDOW_STATE_ICONIFIED); }));
  window->show();
  ASSERT_TRUE(run_until([&] { return !has(gtk, GDK_WINDOW_STATE_ICONIFIED) && has(gtk, GDK_WINDOW_STATE_FOCUSED); }));

  // The press on the page's title bar, then the page's drag, then the mouse moves.
  const Origin before = origin_of(gtk);
  const std::string window_id = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gtk))));
  ASSERT_TRUE(xdotool("mousemove --window " + window_id + " 200 20 mousedown 1"));
  ASSERT_TRUE(run_until([&] { return pointer.pressed; }));
  pointer.drag_asked = true;
  EXPECT_EQ(call("window_control", R"({"act":"drag"})"), R"({"ok":false})");
  // A move made before the window manager holds the pointer is not one it sees.
  ASSERT_TRUE(run_until([&] { return pointer.taken; })) << "the window manager never took the pointer";
  ASSERT_TRUE(xdotool("mousemove_relative -- 120 90"));
  const bool moved = run_until([&] {
    const Origin now = origin_of(gtk);
    return now.x != before.x || now.y != before.y;
  });
  ASSERT_TRUE(xdotool("mouseup 1"));
  EXPECT_TRUE(moved) << "the window did not follow the mouse";

  h.core->main_window.set(nullptr);
}

}  // namespace
}  // namespace brenmar
