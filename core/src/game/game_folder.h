// Game installations: recognising a flavor folder by its .flavor.info, comparing
// folder texts the way Windows does, and finding installations under candidate
// folders.
//
// The launcher keeps each flavor of the game in its own sub-folder of a common game
// folder and marks it with a .flavor.info file naming the product code. These
// functions only read: every folder test means a real folder (a folder looked at
// without following links), unreadable files and folders are skipped, and nothing
// fails. Names are looked up without regard to letter case, as the game does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/flavor.h"

namespace brenmar {

// A .flavor.info larger than this is ignored.
inline constexpr std::uint64_t kFlavorInfoCap = 4096;

// One found installation: the flavor folder, its flavor and the label of the matched
// product code.
struct GameInstall {
  std::filesystem::path folder;
  const GameFlavor* flavor;  // never null
  std::string label;
  friend bool operator==(const GameInstall&, const GameInstall&) = default;
};

// The product code of a .flavor.info text: valid UTF-8 whose first non-blank line
// (lines trimmed of Unicode white space) is exactly "Product Flavor!STRING:0"; the code
// is the next non-blank line. None otherwise.
std::optional<std::string> parse_flavor_info(std::string_view bytes);

// parse_flavor_info of the folder's .flavor.info, read only when it is a plain file of
// at most kFlavorInfoCap bytes.
std::optional<std::string> read_flavor_info(const std::filesystem::path& folder);

// The flavor and label whose product code equals `code` (flavors in table order, their
// codes in order); none when no flavor lists it.
struct FlavorMatch {
  const GameFlavor* flavor;
  std::size_t code_position;
  std::string_view label;
};
std::optional<FlavorMatch> match_product_code(std::string_view code);

// A folder text as an absolute path: Unicode white space trimmed, trailing "/" and
// "\" removed; absolute means beginning with "/" and holding no NUL. So "/" alone gives
// none, as a bare drive root does on Windows.
std::optional<std::filesystem::path> folder_from_text(std::string_view text);

// The text two game folders are compared by: invalid UTF-8 replaced, every "/" made
// "\", trailing "\" removed, then lower-cased with full Unicode lower-casing.
std::string normalised_folder_text(std::string_view text);

// Whether two folder texts name the same game folder (equal normalised texts).
bool same_game_folder(std::string_view a, std::string_view b);

// The candidate game folders of detection, in this order: the uninstall location, the
// install path and its parent, then each product database folder; texts that do not
// give an absolute folder are skipped and a folder equal (normalised) to an earlier one
// is dropped, the first form kept. Existence is not checked.
std::vector<std::filesystem::path> collect_install_candidates(
    std::optional<std::string_view> uninstall_location, std::optional<std::string_view> install_path,
    std::span<const std::filesystem::path> product_db_folders);

// The first real folder under `mount_point` among "World of Warcraft", "Games/World of
// Warcraft", "Program Files/World of Warcraft", "Program Files (x86)/World of Warcraft"
// and "Battle.net/World of Warcraft" (each part found ignoring case); none otherwise.
std::optional<std::filesystem::path> default_folder_under_root(const std::filesystem::path& mount_point);

// default_folder_under_root of each mount point in order, keeping those found.
std::vector<std::filesystem::path> default_game_folders(std::span<const std::filesystem::path> mount_points);

// The installations among the sub-folders of the given folders (never the folders
// themselves): folders and installs each taken once (normalised text), sorted by flavor
// index then matched code position, equal keys in the order found (sub-folders in name
// order).
std::vector<GameInstall> scan_game_folder(std::span<const std::filesystem::path> folders);

// A folder the user chose: the folder itself when its own .flavor.info names a known
// product code; nothing when it names an unknown one; otherwise scan_game_folder of
// the folder. Nothing when it is not a real folder.
std::vector<GameInstall> detect_game_folder(const std::filesystem::path& folder);

// The first sub-folder, folders taken in order, whose .flavor.info names one of the
// flavor's product codes (the flavor's codes in order, sub-folders in name order).
std::optional<std::filesystem::path> find_flavor_subfolder(std::span<const std::filesystem::path> folders,
                                                           const GameFlavor& flavor);

// The folder itself when it is a real folder whose own .flavor.info names one of the
// flavor's codes; else find_flavor_subfolder of the folder.
std::optional<std::filesystem::path> resolve_flavor_folder(const std::filesystem::path& folder,
                                                           const GameFlavor& flavor);

// Whether the folder's sub-folder "WTF" is a real folder.
bool wtf_folder_exists(const std::filesystem::path& folder);

}  // namespace brenmar
