// The per-flavor caches: install_failures, curseforge_latest, disk_addons and
// curseforge_unchecked belong to the selected flavor; saved_flavor_caches keeps the
// records of the flavors not selected.
//
// A game change moves the live caches under the old flavor's key and restores the new
// flavor's record (or an empty one), which also clears the install run's transient
// members: the progress slot, the apply hint and the apply-pending flag. The callers
// hold the install lock. A switch empties the four caches under their locks held
// together, in rank order; restoring takes one at a time. A saved map is never locked
// together with a live slot. Nothing here fails.
#pragma once

#include <string_view>

#include "state/core.h"
#include "state/flavor_cache_record.h"

namespace brenmar {

// The live caches, each left empty; the four locks are held together, in order.
FlavorCacheRecord take_flavor_caches(Core& core);

// Under the saved map's lock: keeps `old_record` under `old_key` (replacing any record
// there) and takes out `new_key`'s record, or an empty one.
FlavorCacheRecord exchange_saved_flavor_caches(Core& core, std::string_view old_key, FlavorCacheRecord old_record,
                                               std::string_view new_key);

// Keeps the live caches under `old_key` and restores `new_key`'s saved record, or an
// empty one.
void switch_flavor_cache(Core& core, std::string_view old_key, std::string_view new_key);

// Puts the record into the live caches; empties progress_slot and apply_hint and
// clears apply_pending.
void restore_flavor_caches(Core& core, FlavorCacheRecord record);

// Empties folder_scan_cache and restores an empty record.
void clear_flavor_caches(Core& core);

// Drops the saved record of `key`, if any.
void forget_flavor_cache_entry(Core& core, std::string_view key);

}  // namespace brenmar
