// The program's icon, a dark rounded square with a gold "B", drawn with cairo at any
// size. The window, the tray and the installed icon theme all use this one drawing.
#pragma once

#include <cairo.h>

#include <expected>
#include <string>

namespace brenmar {

// The theme name of the icon, which desktop entries and the tray name.
inline constexpr const char* kAppIconName = "com.brenmar.ui";

// The icon drawn on a new `size` x `size` image surface; the caller destroys it.
cairo_surface_t* draw_app_icon(int size);

// The PNG bytes of `surface`.
std::expected<std::string, std::string> png_of(cairo_surface_t* surface);

}  // namespace brenmar
