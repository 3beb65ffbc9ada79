// The add-ons in AddOns matched to CurseForge projects by fingerprint, through a cache
// the caller owns and guards. A failed walk reads as a change of the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "curseforge/curseforge_answers.h"
#include "curseforge/curseforge_match.h"

namespace brenmar {

// One file of a folder's walk, as a fingerprint was computed for it.
struct FolderFileSignature {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FolderFileSignature&, const FolderFileSignature&) = default;
};

struct CachedFingerprint {
  std::vector<FolderFileSignature> signature;
  std::optional<std::uint32_t> fingerprint;  // none: the folder has none
};

// The fingerprints of one game's add-on folders and the last successful lookup. Owned
// and guarded by the caller.
struct FingerprintCache {
  bool lookup_failed = false;
  std::int64_t failed_at_ms = 0;
  std::map<std::string, CachedFingerprint> folders;
  FingerprintAnswer matches;
};

// A lookup that makes no new request for this long after a failure, unless forced.
inline constexpr std::int64_t kFingerprintRetryMs = 30'000;

// The service's matches of a list of fingerprints, or none.
using FingerprintLookup = std::function<std::optional<FingerprintAnswer>(std::span<const std::uint32_t>)>;

// The fingerprint of AddOns/name, computed again only when the folder's files, sizes or
// times changed; none when the folder cannot be walked or has none.
std::optional<std::uint32_t> cached_folder_fingerprint(FingerprintCache& cache,
                                                       const std::filesystem::path& addons_folder,
                                                       const std::string& name);

// The projects of the folders `names`, by their fingerprints and the service's
// matches of every fingerprint in AddOns (asked only for fingerprints not seen
// before). None when the lookup fails, and for 30 seconds after that without a new
// request unless `force`.
std::optional<std::vector<ProjectMatch>> list_installed_addons(FingerprintCache& cache,
                                                               const std::filesystem::path& addons_folder,
                                                               std::span<const std::string> names,
                                                               const FingerprintLookup& lookup, std::int64_t now_ms,
                                                               bool force);

struct InstalledProjectFolders {
  std::vector<std::string> folders;
  std::uint64_t project = 0;
  friend bool operator==(const InstalledProjectFolders&, const InstalledProjectFolders&) = default;
};

// list_installed_addons, keeping each match's folders and project.
std::optional<std::vector<InstalledProjectFolders>> collect_installed_addon_list(
    FingerprintCache& cache, const std::filesystem::path& addons_folder, std::span<const std::string> names,
    const FingerprintLookup& lookup, std::int64_t now_ms, bool force);

}  // namespace brenmar
