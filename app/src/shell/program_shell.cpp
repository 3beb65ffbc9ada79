#include "shell/program_shell.h"

#include <utility>

#include "shell/app_icon.h"

namespace brenmar {
namespace {

// A window of its own for each view a WebDriver session opens; closing the view
// closes the window.
void show_automation_view(GtkWidget* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Brenmar UI");
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(kMaxInitialWidth),
                              static_cast<gint>(kMaxInitialHeight));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(window);
}

}  // namespace

std::expected<std::unique_ptr<ProgramShell>, std::string> ProgramShell::build(ShellApp& app, ShellParts parts) {
  std::unique_ptr<ProgramShell> shell(new ProgramShell());
  const auto icon = install_app_icon(parts.icon_folder);
  const bool automation = parts.page.automation;
  shell->page_ = std::make_unique<PageView>(std::move(parts.page));
  if (automation) shell->page_->on_automation_view = show_automation_view;
  shell->window_ =
      std::make_shared<GtkMainWindow>(app.app(), shell->page_->widget(), [&app](int code) { app.request_exit(code); });
  shell->window_->on_close_request = std::move(parts.on_close_request);
  // A tray without its icon file still has its menu; the host shows a stand-in icon.
  auto tray = Tray::build(icon ? *icon : parts.icon_folder, std::move(parts.on_tray));
  if (!tray) return std::unexpected(tray.error());
  shell->tray_ = std::move(*tray);
  shell->page_->load_start_page();
  return shell;
}

}  // namespace brenmar
