// Tray: the status icon that keeps the program reachable while its window is hidden.
//
// An AppIndicator (StatusNotifierItem) with the menu "Open Brenmar UI", "Check for
// updates", a separator and "Quit", whose ids are "open", "check" and "quit". Indicator
// hosts show the menu on a click and send the icon no clicks of its own, so a middle
// click opens the window. Without a tray host the program still runs; the icon then
// shows nowhere (or as a legacy icon where the desktop offers one).
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brenmar {

class Tray {
 public:
  // `on_menu` gets the id of the chosen item. `icon_folder`, when absolute, holds the
  // icon theme that names the icon "com.brenmar.ui".
  static std::expected<std::unique_ptr<Tray>, std::string> build(const std::filesystem::path& icon_folder,
                                                                 std::function<void(std::string_view id)> on_menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Chooses the item `id` as a click would; false for an unknown id.
  bool choose(std::string_view id);

 private:
  Tray() = default;
  struct Callbacks;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(std::string_view)> on_menu_;
};

}  // namespace brenmar
