// The published install state: the six slots that describe the selected game's plan
// and releases (plan_snapshot, update_needed_channel, plan_reuse, checked_at,
// release_packs, signed_releases) and the records of the flavors not selected
// (saved_install_states).
//
// A game change moves the live values under the old flavor's key and publishes the
// new flavor's record (or an empty one): values are moved, never copied, so two
// games never mix. The callers hold the install lock (they only try it). Publishing
// takes one slot at a time, so a reader may see for a moment some slots of the new
// flavor and some of the old; a switch empties all six under their locks held
// together, in rank order. A saved map is never locked together with a live slot.
// Nothing here fails.
#pragma once

#include <string_view>

#include "state/core.h"
#include "state/install_state_record.h"

namespace brenmar {

// The live values, each slot left empty; the six locks are held together, in order.
InstallStateRecord take_install_state(Core& core);

// Under the saved map's lock: keeps `old_record` under `old_key` (replacing any record
// there) and takes out `new_key`'s record, or an empty one.
InstallStateRecord exchange_saved_install_state(Core& core, std::string_view old_key, InstallStateRecord old_record,
                                                std::string_view new_key);

// Puts each field into its slot, replacing the old value.
void publish_install_state(Core& core, InstallStateRecord record);

// Keeps the live values under `old_key` and publishes `new_key`'s saved record, or an
// empty one.
void switch_install_state(Core& core, std::string_view old_key, std::string_view new_key);

// Publishes an empty record.
void reset_install_state(Core& core);

// Drops the saved record of `key`, if any.
void forget_flavor_install_state(Core& core, std::string_view key);

}  // namespace brenmar
