// Writes the program's icon into an icon theme folder at the sizes the desktop asks
// for, for the install: <theme folder>/hicolor/<N>x<N>/apps/com.brenmar.ui.png.
// Usage: brenmar_draw_icons <theme folder> <size>...
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/files.h"
#include "icon/app_icon_drawing.h"

namespace {

// Bounds the memory of one surface: 1024 x 1024 pixels of 4 bytes are 4 MiB.
constexpr int kLargestIcon = 1024;

bool write_icon(const std::filesystem::path& theme, int size) {
  cairo_surface_t* surface = brenmar::draw_app_icon(size);
  const auto png = brenmar::png_of(surface);
  // Destroyed before the result is looked at, so that a failed encoding releases the surface too.
  cairo_surface_destroy(surface);
  if (!png) return false;
  const std::string edge = std::to_string(size);
  const std::filesystem::path apps = theme / "hicolor" / (edge + "x" + edge) / "apps";
  const std::string name = std::string(brenmar::kAppIconName) + ".png";
  // The folders come first, and the file is not attempted when they could not be made.
  return brenmar::make_folders(apps) && brenmar::replace_file(apps / name, *png, name + ".part");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: brenmar_draw_icons <theme folder> <size>...\n", stderr);
    return 2;
  }
  const std::filesystem::path theme = argv[1];
  // Each size is written before the next is parsed: "48 abc" leaves the 48 pixel icon in place and
  // then returns 2. Status 2 means bad arguments, 1 a failed drawing or write.
  for (int i = 2; i < argc; ++i) {
    const std::string_view text = argv[i];
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    // from_chars stops at the first character that is no digit, so the `end` test is what refuses
    // "48px"; a number too large for int comes back as an error.
    if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > kLargestIcon) {
      std::fprintf(stderr, "brenmar_draw_icons: %s is no icon size\n", argv[i]);
      return 2;
    }
    if (!write_icon(theme, size)) {
      std::fprintf(stderr, "brenmar_draw_icons: the %d px icon could not be written under %s\n", size, argv[1]);
      return 1;
    }
  }
  return 0;
}
