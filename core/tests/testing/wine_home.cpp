/*
 * Writes by hand the files that detection reads in a Wine prefix, so a test needs neither Wine nor
 * a launcher. make_wine_prefix() lays out the drive folder and its C: link; the game, registry and
 * product database writers fill the same prefix path, which is all they share. The game on disk
 * and the Windows paths that name it are written apart, so a test can make the two disagree.
 */
#include "testing/wine_home.h"

#include "game/proto_encoder.h"
#include "testing/temp_dir.h"

namespace brenmar::testing {

namespace fs = std::filesystem;

namespace {

// A text as system.reg quotes it: every backslash and quote escaped.
std::string reg_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The value is escaped but the name is not, so `name` must hold no quote or backslash.
void add_value(std::string& reg, std::string_view name, std::string_view value) {
  reg += "\"" + std::string(name) + "\"=\"" + reg_escaped(value) + "\"\n";
}

}  // namespace

void make_wine_prefix(const fs::path& prefix) {
  fs::create_directories(prefix / "drive_c" / "windows");
  fs::create_directories(prefix / "dosdevices");
  // The target is resolved from the link's own folder, dosdevices, so it still leads to this
  // prefix's drive_c after the prefix is moved. A second call on the same prefix throws here, as
  // the link exists.
  fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
}

fs::path add_prefix_game(const fs::path& prefix, std::string_view flavor_folder, std::string_view product_code) {
  const fs::path folder = prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft" / flavor_folder;
  write_file(folder / ".flavor.info", "Product Flavor!STRING:0\n" + std::string(product_code) + "\n");
  fs::create_directories(folder / "Interface" / "AddOns");
  return folder;
}

void write_system_reg(const fs::path& prefix, std::optional<std::string_view> game_folder,
                      std::span<const UninstallEntry> programs) {
  std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
  if (game_folder) {
    reg += "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\World of Warcraft] 1\n";
    add_value(reg, "DisplayName", "World of Warcraft");
    add_value(reg, "InstallLocation", *game_folder);
    reg += "\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n";
    add_value(reg, "InstallPath", std::string(*game_folder) + "\\_retail_\\");
    reg += "\n";
  }
  for (const UninstallEntry& p : programs) {
    // Key names double their backslashes too: four in the literal are two in the file.
    reg += "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\" + reg_escaped(p.key) + "] 1\n";
    add_value(reg, "DisplayName", p.display_name);
    add_value(reg, "Publisher", p.publisher);
    add_value(reg, "DisplayIcon", p.display_icon);
    reg += "\n";
  }
  write_file(prefix / "system.reg", reg);
}

void write_product_db(const fs::path& prefix, std::string_view product_code, std::string_view windows_folder) {
  write_file(prefix / "drive_c" / "ProgramData" / "Battle.net" / "Agent" / "product.db",
             install_record(product_code, windows_folder));
}

std::string lutris_game_text(std::string_view prefix_text) {
  return "game:\n  arch: win64\n  exe: drive_c/Program Files (x86)/Battle.net/Battle.net Launcher.exe\n  prefix: " +
         std::string(prefix_text) +
         "\ngame_slug: battlenet\nname: Battle.net\nrunner: wine\nwine:\n  version: lutris-GE-Proton8-26-x86_64\n";
}

}  // namespace brenmar::testing
