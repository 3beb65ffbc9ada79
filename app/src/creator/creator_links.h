// The creator's CurseForge links: which project an add-on folder belongs to when the
// fingerprint check cannot tell (creator_link), and which side counts when a stored
// link and the check disagree (creator_conflict). Both change the setting "links" of
// the flavor family, which every pack build reads; the settings store serialises the
// changes, each a whole load, change and save.
//
// The add-on is found in the first capture, in list order, whose folders hold its name
// byte for byte ("invalid_request" when none does), before anything else is checked
// or asked. A refused link changes no setting.
#pragma once

#include <expected>
#include <string_view>

#include "creator/creator_game.h"
#include "errors/command_error.h"
#include "state/core.h"

namespace brenmar {

// The code answered for a failed project lookup: the service's link refusals as they
// are ("invalid_link" as "link_input"), "curseforge_unreachable" for anything else.
CommandError link_failure_error(std::string_view failure);

// Links `addon` to the project the pasted page address or number names, as the
// service confirms it; the link has no kept-over project.
std::expected<void, CommandError> link_capture_addon(Core& core, const CreatorGame& game, std::string_view addon,
                                                     std::string_view link);

// Rebuilds the capture's pack with the CurseForge check and settles the conflict of
// `addon`: keeping the link records the project found as kept over it, otherwise the
// link is removed. "invalid_request" when the add-on has no conflict (any more).
std::expected<void, CommandError> settle_link_conflict(Core& core, const CreatorGame& game, std::string_view addon,
                                                       bool keep_link);

}  // namespace brenmar
