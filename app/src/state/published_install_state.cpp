/*
 * Moves the selected game's six install values between their live slots and a map of saved
 * records. Taking empties the slots into a record, exchanging trades that record for another
 * key's, and publishing writes a record back slot by slot. Switching chains the three, while a
 * reset publishes a default record and leaves the saved ones alone.
 */
#include "state/published_install_state.h"

#include <string>
#include <utility>

#include "state/saved_records.h"

namespace brenmar {
InstallStateRecord take_install_state(Core& core) {
  // The locks are taken in ascending LockRank order; another order would throw LockOrderError.
  auto plan = core.plan_snapshot.lock();
  auto update_needed = core.update_needed_channel.lock();
  auto reuse = core.plan_reuse.lock();
  auto checked = core.checked_at.lock();
  auto packs = core.release_packs.lock();
  auto signed_texts = core.signed_releases.lock();
  InstallStateRecord record;
  // The exchange stores an explicit empty value, since a moved-from optional would still count as
  // holding one.
  record.plan_snapshot = std::exchange(*plan, std::nullopt);
  record.update_needed_channel = std::exchange(*update_needed, std::nullopt);
  record.plan_reuse = std::exchange(*reuse, PlanReuse{});
  record.checked_at = std::exchange(*checked, std::nullopt);
  record.release_packs = std::exchange(*packs, {});
  record.signed_releases = std::exchange(*signed_texts, {});
  return record;
}  // released in reverse order

InstallStateRecord exchange_saved_install_state(Core& core, std::string_view old_key, InstallStateRecord old_record,
                                                std::string_view new_key) {
  // One lock spans both storing the old record and taking out the new one.
  auto saved = core.saved_install_states.lock();
  return exchange_saved_record(*saved, old_key, std::move(old_record), new_key);
}

void publish_install_state(Core& core, InstallStateRecord record) {
  core.plan_snapshot.set(std::move(record.plan_snapshot));
  core.update_needed_channel.set(record.update_needed_channel);
  core.plan_reuse.set(record.plan_reuse);
  core.checked_at.set(record.checked_at);
  core.release_packs.set(std::move(record.release_packs));
  core.signed_releases.set(std::move(record.signed_releases));
}

void switch_install_state(Core& core, std::string_view old_key, std::string_view new_key) {
  InstallStateRecord old_record = take_install_state(core);
  // The exchange is an argument, so it has returned and let go of the saved map before the first
  // live slot is locked.
  publish_install_state(core, exchange_saved_install_state(core, old_key, std::move(old_record), new_key));
}

void reset_install_state(Core& core) {
  publish_install_state(core, InstallStateRecord{});
}

void forget_flavor_install_state(Core& core, std::string_view key) {
  // Only the saved map is touched: if the key is the selected flavor's, its live values stay.
  auto saved = core.saved_install_states.lock();
  forget_saved_record(*saved, key);
}

}  // namespace brenmar
