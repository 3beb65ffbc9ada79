/*
 * Moves the selected flavor's caches out of and back into Core when the game changes. A switch
 * takes the live values, trades them for the new flavor's saved record and restores that one;
 * clearing restores an empty record through the same path.
 */
#include "state/flavor_caches.h"

#include <string>
#include <utility>

#include "state/saved_records.h"

namespace brenmar {
FlavorCacheRecord take_flavor_caches(Core& core) {
  auto failures = core.install_failures.lock();
  auto latest = core.curseforge_latest.lock();
  auto disk = core.disk_addons.lock();
  auto unchecked = core.curseforge_unchecked.lock();
  FlavorCacheRecord record;
  // The exchange leaves an empty value behind, so no other thread sees the old flavor's entries
  // once the locks are released.
  record.install_failures = std::exchange(*failures, {});
  record.curseforge_latest = std::exchange(*latest, {});
  record.disk_addons = std::exchange(*disk, {});
  record.curseforge_unchecked = std::exchange(*unchecked, false);
  return record;
}  // released in reverse order

FlavorCacheRecord exchange_saved_flavor_caches(Core& core, std::string_view old_key, FlavorCacheRecord old_record,
                                               std::string_view new_key) {
  auto saved = core.saved_flavor_caches.lock();
  return exchange_saved_record(*saved, old_key, std::move(old_record), new_key);
}

void switch_flavor_cache(Core& core, std::string_view old_key, std::string_view new_key) {
  // The four live locks are already released when this returns, before the saved map is locked.
  FlavorCacheRecord old_record = take_flavor_caches(core);
  restore_flavor_caches(core, exchange_saved_flavor_caches(core, old_key, std::move(old_record), new_key));
}

void restore_flavor_caches(Core& core, FlavorCacheRecord record) {
  core.install_failures.set(std::move(record.install_failures));
  core.curseforge_latest.set(std::move(record.curseforge_latest));
  core.disk_addons.set(std::move(record.disk_addons));
  core.curseforge_unchecked.set(record.curseforge_unchecked);
  core.progress_slot.set(std::nullopt);
  core.apply_hint.set(std::nullopt);
  core.apply_pending.set(false);
}

void clear_flavor_caches(Core& core) {
  // The scan cache is not part of a flavor's record, so a switch keeps it and only this call
  // empties it.
  core.folder_scan_cache.set(FingerprintCache{});
  restore_flavor_caches(core, FlavorCacheRecord{});
}

void forget_flavor_cache_entry(Core& core, std::string_view key) {
  auto saved = core.saved_flavor_caches.lock();
  forget_saved_record(*saved, key);
}

}  // namespace brenmar
