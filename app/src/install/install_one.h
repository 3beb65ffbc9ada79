// One row of the Install tab: install or update one add-on, and uninstall one.
//
// Both hold the install lock for their whole run, like the whole-pack run, and answer
// a fresh InstallView built before the lock is released.
//
//   install_one_addon  "brenmarui": the maker's own add-ons and the data add-on;
//                      "removed:<project>": the removal of that add-on when it left
//                      the pack; any other text: the pack add-on with that key and a
//                      CurseForge project, without force (a changed or foreign copy is
//                      left alone). Its write failure shows on its row, not as an error.
//   uninstall_addon    writes down what it removes with the player's choice (an
//                      intent, addons/install_intent.h), unticks the kept plan's
//                      add-on, then moves its recorded folders to a backup and drops
//                      it from the installed record; a stop on the way is finished by
//                      the next run, choice included. When nothing could be moved it is
//                      ticked again
//   removed_project    the project of a "removed:" key: an optional "+", then digits
//                      within 64 bits
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "pack/pack.h"
#include "state/core.h"
#include "views/install_records.h"

namespace brenmar {

inline constexpr std::string_view kRemovedKeyPrefix = "removed:";

std::optional<std::uint64_t> removed_project(std::string_view rest);

std::expected<InstallView, CommandError> install_one_addon(Core& core, std::string_view key);

std::expected<InstallView, CommandError> uninstall_addon(Core& core, std::string_view key);

// The first group of the pack whose key is `key`; none for any other text.
const PackAddonGroup* pack_group_by_key(const Pack& pack, std::string_view key);

}  // namespace brenmar
