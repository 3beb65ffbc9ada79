#include "shell/app_icon.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <cmath>
#include <numbers>

#include "files/files.h"

namespace brenmar {
namespace {

constexpr int kIconSize = 64;

void rounded_square(cairo_t* cr, double size, double radius) {
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, size - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// A dark rounded square with a gold "B".
cairo_surface_t* draw_icon() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
  cairo_t* cr = cairo_create(surface);
  rounded_square(cr, kIconSize, 14);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, kIconSize);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.16, 0.17, 0.22);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.07, 0.07, 0.10);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 42);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, "B", &extents);
  cairo_move_to(cr, (kIconSize - extents.width) / 2 - extents.x_bearing,
                (kIconSize - extents.height) / 2 - extents.y_bearing);
  cairo_set_source_rgb(cr, 0.95, 0.72, 0.27);
  cairo_show_text(cr, "B");
  cairo_destroy(cr);
  return surface;
}

cairo_status_t append_png(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<std::filesystem::path, std::string> install_app_icon(const std::filesystem::path& theme_folder) {
  cairo_surface_t* surface = draw_icon();
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kIconSize, kIconSize);
  if (pixbuf != nullptr) {
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  std::string png;
  const cairo_status_t written = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("the icon could not be drawn"));
  if (!theme_folder.is_absolute()) return std::unexpected(std::string("there is no folder for the icon"));
  const std::filesystem::path apps = theme_folder / "hicolor" / "64x64" / "apps";
  if (!make_folders(apps)) return std::unexpected(std::string("the icon folder could not be made"));
  if (!replace_file(apps / "com.brenmar.ui.png", png, "com.brenmar.ui.png.part")) {
    return std::unexpected(std::string("the icon could not be written"));
  }
  return theme_folder;
}

}  // namespace brenmar
