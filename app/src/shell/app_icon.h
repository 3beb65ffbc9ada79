// The program's icon: drawn once at start-up, set as the default window icon and
// written as the icon theme the tray names ("com.brenmar.ui", 64 px).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brenmar {

// Sets the default window icon and writes the theme under `theme_folder` (replacing
// the PNG whole). The folder of the theme on success; a folder that is not absolute
// gets no theme.
std::expected<std::filesystem::path, std::string> install_app_icon(const std::filesystem::path& theme_folder);

}  // namespace brenmar
