// Wine prefixes as Wine and the launchers lay them out, for tests and benchmarks.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmar::testing {

// An uninstall entry of a prefix's registry.
struct UninstallEntry {
  std::string key;
  std::string display_name;
  std::string publisher;
  std::string display_icon;
};

// drive_c and dosdevices/c: -> ../drive_c.
void make_wine_prefix(const std::filesystem::path& prefix);

// The game folder "C:\Program Files (x86)\World of Warcraft" of the prefix with one
// flavor folder marked with `product_code`; gives the flavor folder.
std::filesystem::path add_prefix_game(const std::filesystem::path& prefix, std::string_view flavor_folder = "_retail_",
                                      std::string_view product_code = "wow");

// The Windows path of that game folder.
inline constexpr std::string_view kPrefixGameWindowsPath = "C:\\Program Files (x86)\\World of Warcraft";

// system.reg naming `game_folder` (a Windows path) as the game's uninstall location and
// install path when given, with the uninstall entries of other programs.
void write_system_reg(const std::filesystem::path& prefix, std::optional<std::string_view> game_folder,
                      std::span<const UninstallEntry> programs = {});

// The launcher's product database with one record of `product_code` at `windows_folder`.
void write_product_db(const std::filesystem::path& prefix, std::string_view product_code,
                      std::string_view windows_folder);

// A Lutris game file whose `game:` section names `prefix_text`.
std::string lutris_game_text(std::string_view prefix_text);

}  // namespace brenmar::testing
