/*
 * Gathers candidate game folders from registry values, product databases and the usual folder
 * names. The overload with one registry and an optional prefix handles a single source; the
 * overload over WinePrefixRegistries runs it for each prefix and merges the results, and the one
 * over a list of paths builds those registries first. Within one prefix a single WindowsPathMapper
 * serves both the registry texts and the database paths. The scan roots are these merged
 * candidates followed by the folders found under the system disks.
 */
#include "game/detect.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "files/files.h"
#include "game/game_folder.h"
#include "game/name_lookup.h"
#include "game/product_db.h"
#include "platform/dos_devices.h"
#include "platform/programs.h"
#include "platform/wine_registry.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

// A Windows folder text from the prefix as the text of the folder it names; texts
// that name nothing are dropped.
std::optional<std::string> mapped_text(std::optional<WindowsPathMapper>& mapper,
                                       const std::optional<std::string>& windows_text) {
  // With no prefix there are no drives to map through, so the text is dropped and never passed on
  // as a Windows path.
  if (!mapper || !windows_text) return std::nullopt;
  auto path = mapper->map(trim_unicode_space(*windows_text));
  if (!path) return std::nullopt;
  return path->native();
}

}  // namespace

std::optional<std::filesystem::path> product_db_path(const std::filesystem::path& wine_prefix) {
  // drive_c is the prefix's own layout; below it, the names Windows would find.
  return find_path_ignoring_case(wine_prefix / "drive_c", "ProgramData/Battle.net/Agent/product.db");
}

std::optional<std::string> read_product_db_file(const std::filesystem::path& wine_prefix) {
  auto path = product_db_path(wine_prefix);
  if (!path) return std::nullopt;
  return read_file_limited(*path, kProductDbCap);
}

std::vector<std::filesystem::path> detect_game_installs(const RegistryReader& registry,
                                                        const std::optional<std::filesystem::path>& wine_prefix) {
  // The texts of one prefix usually name the same drive.
  std::optional<WindowsPathMapper> mapper;
  if (wine_prefix) mapper.emplace(*wine_prefix);
  const auto uninstall =
      mapped_text(mapper, read_registry_string(registry, RegistryRoot::LocalMachine, kUninstallKey, "InstallLocation"));
  const auto install_path =
      mapped_text(mapper, read_registry_string(registry, RegistryRoot::LocalMachine, kInstallPathKey, "InstallPath"));

  std::vector<std::filesystem::path> db_folders;
  if (wine_prefix) {
    if (auto bytes = read_product_db_file(*wine_prefix)) {
      // Dereferences the mapper without a test. That holds because this block runs only when
      // wine_prefix is set, the same condition that filled the mapper.
      const WindowsPathMap map = [&mapper](std::string_view text) { return mapper->map(text); };
      for (ProductInstall& install : read_product_db(*bytes, map)) {
        db_folders.push_back(std::move(install.install_folder));
      }
    }
  }
  // Both registry texts are passed as views, so the two strings must stay alive until this call
  // returns. Their order here is the order of the candidates, and the first spelling of a folder
  // is the one kept.
  return collect_install_candidates(uninstall, install_path, db_folders);
}

std::vector<std::filesystem::path> detect_game_installs(std::span<const std::filesystem::path> wine_prefixes) {
  // Only the two game keys are needed, as the single-prefix overload reads no others. The
  // temporary registries live until the whole call has returned.
  return detect_game_installs(WinePrefixRegistries(
      std::vector<std::filesystem::path>(wine_prefixes.begin(), wine_prefixes.end()), kGameRegistryKeys));
}

std::vector<std::filesystem::path> detect_game_installs(const WinePrefixRegistries& registries) {
  std::vector<std::filesystem::path> out;
  // Hundreds of prefixes give hundreds of candidates: each is looked up, not compared
  // with every one before it.
  std::unordered_set<std::string> seen;
  auto add = [&](std::filesystem::path folder) {
    // insert() reports false for a text already present. "/Games/Wow" from one prefix and
    // "/games/wow/" from a later one give the same text, so the second is not added.
    if (!seen.insert(normalised_folder_text(folder.native())).second) return;
    out.push_back(std::move(folder));
  };
  for (std::size_t i = 0; i < registries.prefixes().size(); ++i) {
    const std::filesystem::path& prefix = registries.prefixes()[i];
    // Registry i and prefix i belong together: a value must be mapped through the drives of the
    // prefix whose registry holds it.
    for (auto& folder : detect_game_installs(registries.registry(i), prefix)) add(std::move(folder));
    // Looked for after the recorded locations, so when both name the same folder the recorded
    // spelling stays and this one is dropped.
    if (auto on_drive = default_folder_under_root(prefix / "drive_c")) add(std::move(*on_drive));
  }
  return out;
}

WinePrefixRegistries detection_registries(std::vector<std::filesystem::path> wine_prefixes) {
  std::vector<std::string_view> keys(kGameRegistryKeys.begin(), kGameRegistryKeys.end());
  keys.insert(keys.end(), kInstalledProgramsKeys.begin(), kInstalledProgramsKeys.end());
  return WinePrefixRegistries(std::move(wine_prefixes), keys);
}

std::vector<std::filesystem::path> fixed_disk_game_folders(const DiskReader& disks) {
  const auto mounts = disks.fixed_disk_mount_points();
  // A disk without a usual game folder adds nothing, so positions in the result do not match
  // positions in the disk list.
  return default_game_folders(mounts);
}

std::vector<std::filesystem::path> game_scan_roots(const WinePrefixRegistries& registries, const DiskReader& disks) {
  std::vector<std::filesystem::path> roots = detect_game_installs(registries);
  const auto mounts = disks.system_disk_mount_points();
  // These are not compared with the roots already present, so a folder can appear twice.
  // scan_game_folder skips a root whose normalised text it has already walked.
  for (auto& folder : default_game_folders(mounts)) roots.push_back(std::move(folder));
  return roots;
}

}  // namespace brenmar
