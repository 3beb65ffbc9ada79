// window_control on the real GTK window under the virtual display, with a window
// manager of its own (maximize and minimize need one): maximize toggled twice, the
// minimize, and a drag that starts from a press recorded on the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "commands/dispatch.h"
#include "gui_loop.h"
#include "shell/gtk_main_window.h"
#include "state/test_core.h"

// Last: the X11 headers define macros that clash with the test headers.
#include <gdk/gdkx.h>  // NOLINT

extern char** environ;

namespace brenmar {
namespace {

using testing::run_pending;
using testing::run_until;

// "openbox --sm-disable" on the test's display, ended with the test.
class WindowManager {
 public:
  WindowManager() {
    char name[] = "openbox";
    char option[] = "--sm-disable";
    char* argv[] = {name, option, nullptr};
    if (posix_spawnp(&pid_, name, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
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

bool managed() {
  return std::string(gdk_x11_screen_get_window_manager_name(gdk_screen_get_default())) != "unknown";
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
  ASSERT_TRUE(run_until(managed)) << "no window manager came up";

  GtkWidget* content = gtk_event_box_new();
  bool pressed = false;
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(content, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                     return FALSE;
                   }),
                   &pressed);
  auto window = std::make_shared<GtkMainWindow>(app.app(), content, [](int) {});
  GtkWindow* gtk = window->window();
  testing::CoreHarness h = testing::make_test_core();
  h.core->main_window.set(window);
  testing::Dispatch call(h.core);

  window->show();
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)) && has(gtk, GDK_WINDOW_STATE_FOCUSED); }));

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
  ASSERT_TRUE(run_until([&] { return pressed; }));
  EXPECT_EQ(call("window_control", R"({"act":"drag"})"), R"({"ok":false})");
  run_pending();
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
