// Where the game is installed: the candidate game folders that the registry, the
// Battle.net agent's product database and the usual folder names on the disks give.
//
// On Linux the game runs under Wine, so the registry is the Wine prefix's, the product
// database lies in the prefix's ProgramData, and every Windows path read from them is
// mapped to the folder it names through the prefix's drives. Nothing here fails or
// writes: missing sources give no candidates, and existence is checked only by the
// scans that use the candidates.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/disks.h"
#include "platform/registry.h"
#include "platform/wine_registry.h"

namespace brenmar {

// Where the uninstall entry and the game's own key keep its folder.
inline constexpr std::string_view kUninstallKey =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft";
inline constexpr std::string_view kInstallPathKey = "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";
// The keys detect_game_installs reads.
inline constexpr std::array<std::string_view, 2> kGameRegistryKeys{kUninstallKey, kInstallPathKey};

// The product database of the prefix, drive_c/ProgramData/Battle.net/Agent/product.db
// (names found ignoring case); none when it is not there.
std::optional<std::filesystem::path> product_db_path(const std::filesystem::path& wine_prefix);

// The bytes of the product database when it is a plain file (not a link) of at most
// kProductDbCap bytes; none otherwise.
std::optional<std::string> read_product_db_file(const std::filesystem::path& wine_prefix);

// The candidate game folders: the uninstall entry's InstallLocation, the game key's
// InstallPath and its parent, then the product database's install folders, each
// mapped through the prefix's drives, without repeats (collect_install_candidates).
// No prefix gives only what the registry yields, which is nothing for a Wine registry.
std::vector<std::filesystem::path> detect_game_installs(const RegistryReader& registry,
                                                        const std::optional<std::filesystem::path>& wine_prefix);

// The candidates of every Wine prefix, prefix by prefix in the list's order: what
// detect_game_installs gives from its own registry (its system.reg) and product
// database, each path mapped through its own drives, then the usual game folder on
// its drive_c (default_folder_under_root). A folder equal (normalised) to an earlier
// one is dropped, the first form kept. This is how detection runs on Linux, where
// each launcher makes a prefix of its own.
std::vector<std::filesystem::path> detect_game_installs(std::span<const std::filesystem::path> wine_prefixes);
// The same over the registries of one detection, which name at least kGameRegistryKeys.
std::vector<std::filesystem::path> detect_game_installs(const WinePrefixRegistries& registries);

// The registries of one detection of the game and of the other managers over
// `wine_prefixes`: the game's keys and the uninstall lists (kInstalledProgramsKeys), so
// that detect_game_installs and detect_managers read each registry file once between
// them.
WinePrefixRegistries detection_registries(std::vector<std::filesystem::path> wine_prefixes);

// The first usual game folder under each fixed disk's mount point
// (default_game_folders over the disk list, read afresh).
std::vector<std::filesystem::path> fixed_disk_game_folders(const DiskReader& disks);

// The roots of one detection's game scan: detect_game_installs over `registries`, then
// the first usual game folder under each of the system's own fixed disks. The disk
// list's prefix drives are left out: the usual folder on each is a candidate already.
std::vector<std::filesystem::path> game_scan_roots(const WinePrefixRegistries& registries, const DiskReader& disks);

}  // namespace brenmar
