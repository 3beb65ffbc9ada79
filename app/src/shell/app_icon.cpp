/*
 * Draws the icon once and uses that surface for both the window icon and the PNG in the theme
 * folder. The window icon comes first and does not depend on the file steps, so it stays set when
 * one of them fails. Those failures come back as plain text.
 */
#include "shell/app_icon.h"

#include <gtk/gtk.h>

#include "files/files.h"
#include "icon/app_icon_drawing.h"

namespace brenmar {
namespace {

constexpr int kIconSize = 64;

}  // namespace

std::expected<std::filesystem::path, std::string> install_app_icon(const std::filesystem::path& theme_folder) {
  cairo_surface_t* surface = draw_app_icon(kIconSize);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kIconSize, kIconSize);
  if (pixbuf != nullptr) {
    gtk_window_set_default_icon(pixbuf);
    // GTK keeps its own reference to the default icon, so ours is dropped.
    g_object_unref(pixbuf);
  }
  auto png = png_of(surface);
  // Freed before the first return below, so no failure path leaks the surface.
  cairo_surface_destroy(surface);
  if (!png) return std::unexpected(png.error());
  if (!theme_folder.is_absolute()) return std::unexpected(std::string("there is no folder for the icon"));
  const std::filesystem::path apps = theme_folder / "hicolor" / "64x64" / "apps";
  if (!make_folders(apps)) return std::unexpected(std::string("the icon folder could not be made"));
  const std::string name = std::string(kAppIconName) + ".png";
  if (!replace_file(apps / name, *png, name + ".part")) {
    return std::unexpected(std::string("the icon could not be written"));
  }
  return theme_folder;
}

}  // namespace brenmar
