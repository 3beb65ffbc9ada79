// GtkMainWindow: the window "main" in GTK, behind the MainWindow seam.
//
// A frameless GtkApplicationWindow titled "Brenmar UI" that holds the page view. Its
// inner size comes from initial_window_size over the primary monitor (the one at the
// screen point 0, 0), its minimum inner size is 960 x 640, and a thin band along each
// edge and corner resizes it, since a window without a frame has no edges of its own.
// A close request (the window manager's close, Alt+F4, the page's "close") never
// destroys it: `on_close_request` runs instead. The last button press on the page is
// recorded so that a drag asked by the page starts from that press.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "shell/window_size.h"
#include "state/main_window.h"

namespace brenmar {

class GtkMainWindow final : public MainWindow {
 public:
  // `content` is the page view; `exit` ends the event loop with a code.
  GtkMainWindow(GtkApplication* app, GtkWidget* content, std::function<void(int)> exit);
  ~GtkMainWindow() override;

  GtkWindow* window() const { return window_; }
  // Run on the main thread for each close request.
  std::function<void()> on_close_request;

  void show() override;
  void hide() override;
  bool request_close() override;
  bool minimize() override;
  bool maximize() override;
  bool unmaximize() override;
  std::optional<bool> is_maximized() override;
  bool start_drag() override;
  void request_exit(int code) override;

  // The primary monitor's size as initial_window_size takes it; none without one.
  static std::optional<MonitorSize> primary_monitor();

 private:
  struct Callbacks;
  void add_resize_band(GtkWidget* overlay, GdkWindowEdge edge);

  GtkWindow* window_ = nullptr;
  std::function<void(int)> exit_;
  bool maximized_ = false;
  std::optional<bool> asked_maximized_;  // until the window manager answers
  struct Press {
    int button;
    int x_root;
    int y_root;
    guint32 time;
  };
  std::optional<Press> last_press_;
};

}  // namespace brenmar
