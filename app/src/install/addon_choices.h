// The player's add-on choices as the runs store them.
//
//   set_addon_chosen     ticks or unticks an add-on: its key and each of its folders
//   choice_names         the choices an entry's tick sets
//   store_addon_choices  stores one choice for several names at once
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "pack/pack.h"
#include "state/core.h"

namespace brenmar {

// "settings_failed" when the choices cannot be stored (or there is no app-data folder).
std::expected<void, CommandError> set_addon_chosen(Core& core, const GameFlavor& flavor, const Pack& pack,
                                                   const PackAddonGroup& entry, bool chosen);

// The choices an entry's tick sets: its key, then each of its folders once.
std::vector<std::string> choice_names(const PackAddonGroup& entry);

// Stores `chosen` for each of `names` among the flavor's add-on choices, `keys` being
// the pack's keys for choices; "settings_failed" when it cannot be stored.
std::expected<void, CommandError> store_addon_choices(Core& core, const GameFlavor& flavor,
                                                      std::span<const std::string> keys,
                                                      std::span<const std::string> names, bool chosen);

}  // namespace brenmar
