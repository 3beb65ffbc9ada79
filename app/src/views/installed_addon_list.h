// The add-on lists the install views are built from: the entries of a game's loaded
// installed record, and the pack's add-on groups as (project, key, folders).
//
// The state that holds a loaded record belongs to the command services; this header
// gives it the plain shape InstalledAddonsState, which the command code fills from
// read_installed_record and hands in by value or reference. Pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "addons/installed_record.h"
#include "pack/pack.h"

namespace brenmar {

// One game's installed record as the command services loaded it.
struct InstalledAddonsState {
  std::filesystem::path game_folder;
  std::vector<InstalledAddon> record;  // in record order; empty when it did not read
};

// A copy of the record's entries, in record order.
std::vector<InstalledAddon> installed_addon_list(const InstalledAddonsState& state);

// One add-on group of a pack, as the row builder and the add-on commands look it up.
struct PackAddonEntry {
  std::optional<std::uint64_t> project;
  std::string key;
  std::vector<std::string> folders;
  friend bool operator==(const PackAddonEntry&, const PackAddonEntry&) = default;
};

// The pack's add-on groups in order.
std::vector<PackAddonEntry> pack_addon_entries(const Pack& pack);

}  // namespace brenmar
