/*
 * Builds the tray menu and its indicator, and routes a chosen item's id to one handler. Each item
 * carries its id as object data; the activate signal reads it back and passes it on, and choosing
 * by id searches the same data and activates the match, so both ways end in the same callback. The
 * Tray object owns the menu and the indicator and releases them when destroyed.
 */
#include "shell/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <utility>

namespace brenmar {
namespace {

struct MenuItem {
  const char* id;
  const char* label;
};
constexpr MenuItem kItems[] = {{"open", "Open Brenmar UI"}, {"check", "Check for updates"}, {"quit", "Quit"}};

}  // namespace

struct Tray::Callbacks {
  static void chosen(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    // The id is a string literal from kItems, attached without a destroy function, so nothing
    // frees it.
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "id"));
    if (id != nullptr && self->on_menu_) self->on_menu_(id);
  }
};

std::expected<std::unique_ptr<Tray>, std::string> Tray::build(const std::filesystem::path& icon_folder,
                                                              std::function<void(std::string_view)> on_menu) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_menu_ = std::move(on_menu);
  // Sinking the floating reference makes the menu the Tray's own, so the destructor can release it
  // even when build returns early.
  tray->menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  GtkWidget* open_item = nullptr;
  for (const MenuItem& entry : kItems) {
    if (std::string_view(entry.id) == "quit") {
      gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), gtk_separator_menu_item_new());
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label);
    if (item == nullptr) {
      return std::unexpected(std::string("the tray menu item could not be made"));
    }
    g_object_set_data(G_OBJECT(item), "id", const_cast<char*>(entry.id));
    // The raw pointer stays valid as the unique_ptr is moved to the caller, since the Tray itself
    // does not move.
    g_signal_connect(item, "activate", G_CALLBACK(Callbacks::chosen), tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
    // The first entry of kItems, "open", becomes the middle-click target, so the table's order
    // matters.
    if (open_item == nullptr) open_item = item;
  }
  gtk_widget_show_all(tray->menu_);

  const std::string theme = icon_folder.string();
  AppIndicator* indicator =
      app_indicator_new_with_path("com.brenmar.ui", "com.brenmar.ui", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  icon_folder.is_absolute() ? theme.c_str() : nullptr);
  if (indicator == nullptr) {
    return std::unexpected(std::string("the tray icon could not be made"));
  }
  tray->indicator_ = G_OBJECT(indicator);
  app_indicator_set_title(indicator, "Brenmar UI");
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
  // The target has to be a visible item of the indicator's menu, so this follows show_all and
  // set_menu.
  app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

bool Tray::choose(std::string_view id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  bool found = false;
  for (GList* at = children; at != nullptr && !found; at = at->next) {
    // The separator carries no id and is passed over by the null check.
    const auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(at->data), "id"));
    if (item_id != nullptr && id == item_id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(at->data));
      found = true;
    }
  }
  // Frees the list only; the menu still owns the items.
  g_list_free(children);
  return found;
}

}  // namespace brenmar
