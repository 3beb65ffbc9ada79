// FlavorCacheRecord: the four per-flavor caches of one flavor, as a switch keeps them
// for a flavor that is not selected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "curseforge/curseforge_answers.h"
#include "state/install_failure.h"

namespace brenmar {

// The CurseForge project -> file number pairs of the add-on folders found on disk by
// the last scan.
using DiskAddonMap = std::map<std::uint64_t, std::uint64_t>;

struct FlavorCacheRecord {
  InstallFailureMap install_failures;
  LatestAnswer curseforge_latest;
  DiskAddonMap disk_addons;
  bool curseforge_unchecked = false;

  friend bool operator==(const FlavorCacheRecord&, const FlavorCacheRecord&) = default;
};

// Flavor key -> the caches of that flavor while it is not selected.
using SavedFlavorCacheMap = std::map<std::string, FlavorCacheRecord, std::less<>>;

}  // namespace brenmar
