// ProgramShell: what the setup step builds once, on the main thread: the icon, the
// page view, the window "main" that holds it, and the tray.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/gtk_main_window.h"
#include "shell/page_view.h"
#include "shell/shell_app.h"
#include "shell/tray.h"

namespace brenmar {

struct ShellParts {
  PageViewConfig page;
  // Where the icon theme is written for the tray.
  std::filesystem::path icon_folder;
  // The id of each chosen tray item.
  std::function<void(std::string_view id)> on_tray;
  // Each close request of the window.
  std::function<void()> on_close_request;
};

class ProgramShell {
 public:
  // Fails when the window or the tray cannot be made.
  static std::expected<std::unique_ptr<ProgramShell>, std::string> build(ShellApp& app, ShellParts parts);

  const std::shared_ptr<GtkMainWindow>& window() const { return window_; }
  PageView& page() const { return *page_; }
  Tray& tray() const { return *tray_; }

 private:
  ProgramShell() = default;
  std::unique_ptr<PageView> page_;
  std::shared_ptr<GtkMainWindow> window_;
  std::unique_ptr<Tray> tray_;
};

}  // namespace brenmar
