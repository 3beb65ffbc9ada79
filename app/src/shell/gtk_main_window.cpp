/*
 * Builds the undecorated main window and supplies what a title bar and frame would: resizing,
 * moving, minimizing and maximizing. The page sits in an overlay under eight thin event boxes that
 * start resize drags, while presses on the page are remembered for start_drag. Signal handlers
 * keep the maximized state and turn a close into a callback. Showing, hiding, closing and exiting
 * go through run_on_main_thread; the other calls touch GTK and the members directly, so they must
 * be made on the main thread.
 */
#include "shell/gtk_main_window.h"

#include <cmath>
#include <utility>

#include "shell/main_thread.h"

namespace brenmar {
namespace {

// Thickness of an edge band in logical pixels; corners use three times this, 15 by 15.
constexpr int kResizeBand = 5;

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  // Reached only by a value outside the enum.
  return "default";
}

}  // namespace

// Nested in GtkMainWindow so that plain GTK callbacks can reach its private members through
// `data`.
struct GtkMainWindow::Callbacks {
  static gboolean close_request(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->on_close_request) self->on_close_request();
    return TRUE;  // never destroyed
  }

  static gboolean state_changed(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // The event also reports other changes, such as focus, which must not disturb the maximized
    // state.
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
      self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
      // The real state has arrived, so the remembered request no longer counts.
      self->asked_maximized_.reset();
    }
    return FALSE;
  }

  static gboolean page_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      // Kept because a window manager needs the button, root position and time of a press to start
      // a move, and start_drag is called later, outside this event.
      self->last_press_ = Press{static_cast<int>(event->button), static_cast<int>(std::lround(event->x_root)),
                                static_cast<int>(std::lround(event->y_root)), event->time};
    }
    return FALSE;  // the page gets the press too
  }

  static gboolean band_press(GtkWidget* band, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    // Other buttons and the extra double-click events pass on unhandled.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    const auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(band), "edge")));
    gtk_window_begin_resize_drag(self->window_, edge, static_cast<gint>(event->button),
                                 static_cast<gint>(std::lround(event->x_root)),
                                 static_cast<gint>(std::lround(event->y_root)), event->time);
    return TRUE;
  }

  // A cursor belongs to a GdkWindow, which exists only once the widget is realized, so it cannot
  // be set when the band is made.
  static void band_realized(GtkWidget* band, gpointer) {
    const auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(band), "edge")));
    GdkWindow* window = gtk_widget_get_window(band);
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), cursor_name(edge));
    if (cursor != nullptr) {
      gdk_window_set_cursor(window, cursor);
      // The window holds its own reference to the cursor.
      g_object_unref(cursor);
    }
  }
};

GtkMainWindow::GtkMainWindow(GtkApplication* app, GtkWidget* content, std::function<void(int)> exit)
    : exit_(std::move(exit)) {
  // GTK owns a top-level window itself; this extra reference keeps window_ valid until the
  // destructor, even once the window is destroyed.
  window_ = GTK_WINDOW(g_object_ref_sink(gtk_application_window_new(app)));
  gtk_window_set_title(window_, "Brenmar UI");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_role(window_, "main");
  // Without a monitor this gets none, and initial_window_size decides the size alone.
  const WindowSize size = initial_window_size(primary_monitor());
  gtk_window_set_default_size(window_, static_cast<gint>(std::lround(size.width)),
                              static_cast<gint>(std::lround(size.height)));
  GdkGeometry hints{};
  hints.min_width = static_cast<gint>(kMinWindowWidth);
  hints.min_height = static_cast<gint>(kMinWindowHeight);
  // Limits resizing by the user as well as by code.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (GdkWindowEdge edge :
       {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_WEST,
        GDK_WINDOW_EDGE_EAST, GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST}) {
    add_resize_band(overlay, edge);
  }
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  // Shows the overlay and its contents but not the window, which stays hidden until show().
  gtk_widget_show_all(overlay);

  // GDK delivers only the event kinds a widget has asked for.
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(content, "button-press-event", G_CALLBACK(Callbacks::page_press), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(Callbacks::close_request), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Callbacks::state_changed), this);
}

GtkMainWindow::~GtkMainWindow() {
  // Destroying drops GTK's reference and the window's children; the unref then releases ours.
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void GtkMainWindow::add_resize_band(GtkWidget* overlay, GdkWindowEdge edge) {
  GtkWidget* band = gtk_event_box_new();
  // Without a visible window the band catches input but paints nothing over the page.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(band), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(band), TRUE);
  gtk_widget_add_events(band, GDK_BUTTON_PRESS_MASK);
  // The edge travels as an integer inside the pointer, and band_press and band_realized read it
  // back.
  g_object_set_data(G_OBJECT(band), "edge", GINT_TO_POINTER(static_cast<int>(edge)));
  const bool west =
      edge == GDK_WINDOW_EDGE_NORTH_WEST || edge == GDK_WINDOW_EDGE_WEST || edge == GDK_WINDOW_EDGE_SOUTH_WEST;
  const bool east =
      edge == GDK_WINDOW_EDGE_NORTH_EAST || edge == GDK_WINDOW_EDGE_EAST || edge == GDK_WINDOW_EDGE_SOUTH_EAST;
  const bool north =
      edge == GDK_WINDOW_EDGE_NORTH_WEST || edge == GDK_WINDOW_EDGE_NORTH || edge == GDK_WINDOW_EDGE_NORTH_EAST;
  const bool south =
      edge == GDK_WINDOW_EDGE_SOUTH_WEST || edge == GDK_WINDOW_EDGE_SOUTH || edge == GDK_WINDOW_EDGE_SOUTH_EAST;
  // An edge band is pinned on one axis and fills the other: the north band fills the width and
  // sits at the top, while the north-west corner is pinned on both.
  gtk_widget_set_halign(band, west ? GTK_ALIGN_START : east ? GTK_ALIGN_END : GTK_ALIGN_FILL);
  gtk_widget_set_valign(band, north ? GTK_ALIGN_START : south ? GTK_ALIGN_END : GTK_ALIGN_FILL);
  // Corners are larger than the edges so that they are easy to catch.
  const int across = (west || east) && (north || south) ? 3 * kResizeBand : kResizeBand;
  // -1 leaves the filled axis unconstrained: north asks for -1 by 5, west for 5 by -1, north-west
  // for 15 by 15.
  gtk_widget_set_size_request(band, west || east ? across : -1, north || south ? across : -1);
  g_signal_connect(band, "button-press-event", G_CALLBACK(Callbacks::band_press), this);
  g_signal_connect(band, "realize", G_CALLBACK(Callbacks::band_realized), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), band);
}

std::optional<MonitorSize> GtkMainWindow::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  // Takes the monitor at, or nearest to, desktop point 0,0.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);  // logical units
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // Logical units times the scale: 1920 by 1080 at scale 2 is passed on as 3840 by 2160, with the
  // scale beside it.
  return MonitorSize{static_cast<double>(area.width) * scale, static_cast<double>(area.height) * scale,
                     static_cast<double>(scale)};
}

void GtkMainWindow::show() {
  // The closure holds a plain `this`, so the object must still exist when it runs.
  run_on_main_thread([this] {
    // Presenting alone may leave a minimized window down, so it is restored first.
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    // The time of the current event helps the window manager accept the focus change; outside an
    // event it is 0, meaning "now".
    gtk_window_present_with_time(window_, gtk_get_current_event_time());
  });
}

void GtkMainWindow::hide() {
  // The window and its page are kept, so show() brings back the same page.
  run_on_main_thread([this] { gtk_widget_hide(GTK_WIDGET(window_)); });
}

bool GtkMainWindow::request_close() {
  run_on_main_thread([this] {
    if (on_close_request) on_close_request();
  });
  // True means only that the request was passed on, even when no handler is set.
  return true;
}

bool GtkMainWindow::minimize() {
  gtk_window_iconify(window_);
  return true;
}

bool GtkMainWindow::maximize() {
  gtk_window_maximize(window_);
  // The window manager applies the change later, so is_maximized() answers with the request until
  // state_changed reports the real state.
  asked_maximized_ = true;
  return true;
}

bool GtkMainWindow::unmaximize() {
  gtk_window_unmaximize(window_);
  asked_maximized_ = false;
  return true;
}

std::optional<bool> GtkMainWindow::is_maximized() {
  // A pending request wins: right after maximize() the answer is true although maximized_ may
  // still be false.
  if (asked_maximized_) return *asked_maximized_;
  return maximized_;
}

bool GtkMainWindow::start_drag() {
  if (last_press_) {
    gtk_window_begin_move_drag(window_, last_press_->button, last_press_->x_root, last_press_->y_root,
                               last_press_->time);
    return true;
  }
  // With no press recorded, the drag starts from where the pointer is now, taking the primary
  // button as the one held.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // A seat may have no pointer, and then no drag can start.
  if (pointer == nullptr) return false;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return true;
}

void GtkMainWindow::request_exit(int code) {
  // exit_ is called without a check, unlike on_close_request, so the constructor must be given a
  // callable function.
  run_on_main_thread([this, code] { exit_(code); });
}

}  // namespace brenmar
