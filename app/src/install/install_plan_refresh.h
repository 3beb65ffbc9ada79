// The plan refresh: what the selected game should have, asked of the service and kept
// in Core, reused for a while instead of asking again, then the two caches the install
// view compares with it (the newest CurseForge files and the scan of AddOns).
//
// Several refreshes may run at once and none holds the install lock, so a game switch
// can land during a request. Each write therefore checks, under the written slot's own
// lock, that the flavor taken at the start is still selected, and skips the write when
// it is not (the switch moves the values out before it stores the new selection, so
// the check keeps two games apart). No lock is held across a request, except the
// folder scan cache's for a whole scan.
//
//   effective_beta           the beta setting, when the account allows beta
//   current_plan_snapshot    the kept plan of the current channel, with its own builds
//   own_builds_for_channel   the kept own builds of the current channel
//   own_addon_rows           the builds of a line split by whether this program can
//                            install them
//   refresh_plan             the refresh; its answer is current_plan_snapshot's at its end
//   refresh_curseforge_latest, rescan_disk_addons  the two cache refreshes
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "addons/own_builds.h"
#include "errors/command_error.h"
#include "game/flavor.h"
#include "install/install_inputs.h"
#include "pack/pack.h"
#include "state/core.h"
#include "state/own_build_lists.h"
#include "state/plan_snapshot.h"

namespace brenmar {

// Plan answers are reused this long after a refresh that answered, and this long after
// one that failed (or whose CurseForge lookup failed).
inline constexpr std::int64_t kPlanReuseMs = 900'000;
inline constexpr std::int64_t kPlanRetryMs = 60'000;

bool effective_beta(Core& core);
// The same for a beta setting and a session already read.
bool effective_beta(bool beta_setting, const SessionSnapshot& session);

std::optional<PlanSnapshot> current_plan_snapshot(Core& core);

// Empty lists unless they were fetched for the current channel.
OwnBuildLists own_builds_for_channel(Core& core);

// "brenmarui" builds that are not admin builds, and "brenmarcreator" builds for admin
// accounts, in document order: usable ones in the first list, the others in the second.
OwnBuildLists own_addon_rows(std::span<const OwnBuild> builds, Core& core);

std::expected<std::optional<PlanSnapshot>, CommandError> refresh_plan(Core& core, bool force);

// The newest files of the pack's chosen add-ons (or of the add-on `key`) merged into
// curseforge_latest; true when the lookup answered or there was nothing to look up.
bool refresh_curseforge_latest(Core& core, const GameFlavor& flavor, const Pack& pack,
                               std::optional<std::string_view> key);

// Replaces disk_addons by the projects the scan of the game's AddOns finds for the
// pack's folders; nothing changes when the scan fails or the game was switched.
void rescan_disk_addons(Core& core, const GameFlavor& flavor, const Pack& pack);
void rescan_disk_addons(Core& core, const GameFlavor& flavor, const Pack& pack, GameDetection& detection);

}  // namespace brenmar
