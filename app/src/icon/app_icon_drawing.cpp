/*
 * Paints the icon as vector shapes on a 64-unit grid that cairo scales to the wanted pixel size,
 * and encodes a surface as PNG bytes in memory. The square is filled with a vertical gradient
 * first, then the letter is painted over it. Cairo records errors inside its objects, so the
 * drawing checks nothing on the way, and a surface that failed is reported when its PNG is
 * written.
 */
#include "icon/app_icon_drawing.h"

#include <cmath>
#include <numbers>

namespace brenmar {
namespace {

// The drawing's own grid; other sizes scale it.
constexpr double kGrid = 64;

// Cairo's y axis points down, so growing angles turn clockwise: top right, bottom right, bottom
// left, top left. Each arc is joined to the one before by a straight edge.
void rounded_square(cairo_t* cr, double size, double radius) {
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, size - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// Cairo hands over the PNG in pieces, so each call appends to the string behind `out`.
cairo_status_t append_png(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* draw_app_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // At size 32 the factor is 0.5, and the corner radius of 14 units becomes 7 pixels.
  cairo_scale(cr, size / kGrid, size / kGrid);
  rounded_square(cr, kGrid, 14);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, kGrid);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.16, 0.17, 0.22);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.07, 0.07, 0.10);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so only ours is dropped here.
  cairo_pattern_destroy(fill);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 42);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, "B", &extents);
  // Centres the letter's ink, not its origin: with width 28 and x_bearing 3 the origin lands at 15
  // and the ink spans 18 to 46. y_bearing is negative for ink above the baseline, so subtracting
  // it moves the baseline down.
  cairo_move_to(cr, (kGrid - extents.width) / 2 - extents.x_bearing, (kGrid - extents.height) / 2 - extents.y_bearing);
  cairo_set_source_rgb(cr, 0.95, 0.72, 0.27);
  cairo_show_text(cr, "B");
  cairo_destroy(cr);
  return surface;
}

std::expected<std::string, std::string> png_of(cairo_surface_t* surface) {
  std::string png;
  if (cairo_surface_write_to_png_stream(surface, append_png, &png) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string("the icon could not be drawn"));
  }
  return png;
}

}  // namespace brenmar
