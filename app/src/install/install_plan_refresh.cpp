/*
 * Asks the service for the selected game's plan and own builds and keeps the answers in Core,
 * where the readers here pick them up again. refresh_plan drives it: it decides whether a request
 * is due, fetches, stores the results that belong to one game through write_if_selected, then
 * updates the CurseForge and disk caches from the new pack. Kept plans and build lists carry the
 * beta flag they were fetched with, and the readers ignore them once the effective channel
 * differs.
 */
#include "install/install_plan_refresh.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "addons/installed_fingerprints.h"
#include "curseforge/curseforge_requests.h"
#include "errors/error_code.h"
#include "game/toc.h"
#include "install/install_inputs.h"
#include "pack/pack_from_json.h"
#include "self_update/self_update.h"
#include "session/plan_fetch.h"
#include "settings/settings_accessors.h"
#include "time/time_text.h"

namespace brenmar {
namespace {

Channel channel_of(bool beta) {
  return beta ? Channel::Beta : Channel::Stable;
}

// Runs `write` on the slot's value only while `taken` is still the selected flavor,
// checked under the slot's lock.
template <typename T, typename Write>
void write_if_selected(Core& core, Slot<T>& slot, const GameFlavor& taken, Write write) {
  auto held = slot.lock();
  // The comparison is by address, so `taken` must be the very object the selection points to, not
  // a copy of it. The callback runs with the slot locked and must not lock the same slot again.
  if (core.selected_game.copy() == &taken) write(*held);
}

// What the plan request gave: a snapshot, no plan, or a failure; with or without the
// mark that this program is too old for the plan.
struct PlanOutcome {
  // The default is a successful answer without a plan, which is what the early returns for an old
  // program or an empty channel rely on.
  std::expected<std::optional<PlanSnapshot>, CommandError> plan = std::optional<PlanSnapshot>{};
  bool update_needed = false;
};

// Three kinds of refusal are kept apart: "update_needed" gives no plan plus the mark,
// "no_release_on_channel" gives no plan and no mark, and other codes are failures. Only the
// failures make refresh_plan keep the earlier plan.
PlanOutcome fetch_plan_outcome(Core& core, const GameFlavor& flavor, bool beta) {
  PlanOutcome outcome;
  const auto manifest = fetch_plan(core.session, flavor.family, channel_of(beta));
  if (!manifest.has_value()) {
    const std::string_view code = manifest.error().code();
    if (code == "update_needed") {
      outcome.update_needed = true;
    } else if (code != "no_release_on_channel") {
      outcome.plan = std::unexpected(manifest.error());
    }
    return outcome;
  }
  const auto verified = find_verified_plan(core.session, flavor.family, channel_of(beta));
  if (!verified.has_value()) {
    outcome.plan = std::unexpected(command_error(ErrorCode::VerificationFailed));
    return outcome;
  }
  // A verified statement without a "pack" member is a valid answer meaning no plan, not a failed
  // verification.
  if (json_member(verified->statement.value, "pack") == nullptr) return outcome;
  auto pack = pack_from_json_value(verified->statement.value);
  if (!pack.has_value()) {
    // A pack format this program cannot read yet is handled like the service's own
    // "update_needed"; other read errors count as a failed verification.
    if (pack.error() == PackReadError::NewerFormat) {
      outcome.update_needed = true;
    } else {
      outcome.plan = std::unexpected(command_error(ErrorCode::VerificationFailed));
    }
    return outcome;
  }
  // own_builds is not filled here, because current_plan_snapshot adds the lists at each read.
  PlanSnapshot snapshot;
  snapshot.published_at = parse_rfc3339_utc(manifest->published_at);
  snapshot.pack = std::move(*pack);
  snapshot.release = verified->release;
  snapshot.expires_at = verified->expires_at;
  snapshot.beta = beta;
  outcome.plan = std::optional<PlanSnapshot>(std::move(snapshot));
  return outcome;
}

// A failed request or an unreadable list leaves the kept builds as they are; only a channel
// without a release replaces them with empty lists. The lists depend on the channel and not on the
// game, so they are stored without the selected-flavor check.
void refresh_own_builds(Core& core, bool beta) {
  const auto line = fetch_catalog(core.session, channel_of(beta));
  if (line.has_value()) {
    const auto builds = read_own_builds(line->statement.value);
    if (!builds.has_value()) return;
    OwnBuildLists lists = own_addon_rows(*builds, core);
    lists.beta = beta;
    core.own_builds.set(std::move(lists));
  } else if (line.error().code() == "no_release_on_channel") {
    core.own_builds.set(OwnBuildLists{{}, {}, beta});
  }
}

// Manual-only failures with another reason, and failures of other kinds, stay recorded through a
// refresh.
bool carries_paused(const InstallFailure& failure) {
  return failure.kind == AddonWriteResult::Kind::ManualOnly && failure.manual.reason == ManualReason::Paused;
}

}  // namespace

// The session is read only when the setting is on; absent settings count as beta off.
bool effective_beta(Core& core) {
  if (core.settings == nullptr || !settings_beta(*core.settings)) return false;
  return effective_beta(true, core.session.session_snapshot());
}

bool effective_beta(bool beta_setting, const SessionSnapshot& session) {
  return beta_setting &&
         std::find(session.channels.begin(), session.channels.end(), Channel::Beta) != session.channels.end();
}

OwnBuildLists own_builds_for_channel(Core& core) {
  OwnBuildLists lists = core.own_builds.copy();
  // After a switch from beta to stable, lists fetched with beta true no longer match and read as
  // empty until the next refresh stores new ones.
  if (lists.beta != effective_beta(core)) return OwnBuildLists{};
  return lists;
}

std::optional<PlanSnapshot> current_plan_snapshot(Core& core) {
  std::optional<PlanSnapshot> snapshot = core.plan_snapshot.copy();
  if (!snapshot.has_value() || snapshot->beta != effective_beta(core)) return std::nullopt;
  // The builds are joined at read time, so a newly fetched catalog shows up without the plan being
  // stored again.
  snapshot->own_builds = own_builds_for_channel(core).usable;
  return snapshot;
}

// Builds this account does not get are left out of both lists, so that they cannot make the view
// ask for a newer program. The beta flag is not set here; refresh_own_builds adds it before
// storing.
OwnBuildLists own_addon_rows(std::span<const OwnBuild> builds, Core& core) {
  const bool admin = core.session.session_snapshot().role == AccountRole::Admin;
  OwnBuildLists lists;
  for (const OwnBuild& build : builds) {
    const bool taken = (build.id == "brenmarui" && !build.admin) || (build.id == "brenmarcreator" && admin);
    if (!taken) continue;
    (own_build_usable(build, core.session.version()) ? lists.usable : lists.need_newer).push_back(build);
  }
  return lists;
}

std::expected<std::optional<PlanSnapshot>, CommandError> refresh_plan(Core& core, bool force) {
  const GameFlavor& flavor = selected_flavor(core);
  const bool beta = effective_beta(core);
  const std::int64_t now = core_now_ms(core);
  bool due = force;
  {
    // The lock ends with this block, before any request starts. A changed channel makes the
    // refresh due even while the reuse time still runs.
    auto reuse = core.plan_reuse.lock();
    due = due || reuse->beta != beta || now >= reuse->reuse_until_ms;
  }
  if (!due) return current_plan_snapshot(core);
  // Paused failures are dropped before the request, so they are gone even if the refresh then
  // fails.
  std::erase_if(*core.install_failures.lock(), [](const auto& entry) { return carries_paused(entry.second); });
  refresh_own_builds(core, beta);
  PlanOutcome outcome = fetch_plan_outcome(core, flavor, beta);
  // The game was switched during the request: the result, even an error, belongs to the earlier
  // game, so the caller gets what is kept for the new one.
  if (core.selected_game.copy() != &flavor) return current_plan_snapshot(core);

  const bool failed = !outcome.plan.has_value();
  write_if_selected(core, core.plan_reuse, flavor, [&](PlanReuse& reuse) {
    // The time counts from the start of the refresh, not from the answer. A refresh begun at
    // 1,000,000 ms is reused until 1,900,000 when it answered and until 1,060,000 when it failed.
    reuse = PlanReuse{beta, now + (failed ? kPlanRetryMs : kPlanReuseMs)};
  });
  // Leaving here keeps the earlier plan and its checked_at, so a failed request does not empty the
  // view.
  if (failed) return std::unexpected(outcome.plan.error());
  write_if_selected(core, core.checked_at, flavor, [&](std::optional<std::int64_t>& at) { at = now; });
  std::optional<PlanSnapshot> snapshot = std::move(*outcome.plan);
  // Stored as a copy, because the pack in `snapshot` is still needed for the lookup and the scan
  // below.
  write_if_selected(core, core.plan_snapshot, flavor, [&](std::optional<PlanSnapshot>& kept) { kept = snapshot; });
  // Writing an empty value matters as well: it clears the mark of an earlier refresh. The channel
  // is stored with it so that the view can ignore a mark set for the other one.
  write_if_selected(core, core.update_needed_channel, flavor, [&](std::optional<bool>& channel) {
    channel = outcome.update_needed ? std::optional<bool>(beta) : std::nullopt;
  });
  // The service wants a newer program for this plan: the update worker fetches it.
  if (outcome.update_needed) request_update_pass(core);

  // Stays true when there is no plan, so a refresh without a pack clears curseforge_unchecked.
  bool lookup = true;
  // The game's folder and the other managers come from one detection.
  GameDetection detection(core);
  if (snapshot.has_value()) {
    lookup = refresh_curseforge_latest(core, flavor, snapshot->pack, std::nullopt);
    rescan_disk_addons(core, flavor, snapshot->pack, detection);
  }
  (void)detected_managers(core, true, detection);
  write_if_selected(core, core.curseforge_unchecked, flavor, [&](bool& unchecked) { unchecked = !lookup; });
  // The new plan is kept, but its reuse time shrinks from fifteen minutes to one, so that the
  // lookup is tried again soon.
  if (!lookup) {
    write_if_selected(core, core.plan_reuse, flavor, [&](PlanReuse& reuse) {
      reuse = PlanReuse{beta, now + kPlanRetryMs};
    });
  }
  return current_plan_snapshot(core);
}

bool refresh_curseforge_latest(Core& core, const GameFlavor& flavor, const Pack& pack,
                               std::optional<std::string_view> key) {
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);
  std::vector<std::uint64_t> projects;
  for (const PackAddonGroup& group : pack.groups) {
    if (!group.curseforge_project.has_value()) continue;
    // A given key selects its add-on even when the user has not chosen it; without a key, only
    // chosen add-ons are looked up.
    const bool wanted = key.has_value() ? group.id == *key : addon_choice(choices, group.id).chosen;
    if (wanted) projects.push_back(*group.curseforge_project);
  }
  if (projects.empty()) return true;
  std::optional<LatestAnswer> answer = fetch_curseforge_latest(core.session, flavor, projects);
  if (answer.has_value()) {
    // Merging keeps the files of projects that were not asked for, which a lookup for a single key
    // would otherwise wipe out.
    write_if_selected(core, core.curseforge_latest, flavor, [&](LatestAnswer& latest) {
      for (auto& [project, file] : *answer) latest.insert_or_assign(project, std::move(file));
    });
  }
  return answer.has_value();
}

void rescan_disk_addons(Core& core, const GameFlavor& flavor, const Pack& pack) {
  GameDetection detection(core);
  rescan_disk_addons(core, flavor, pack, detection);
}

void rescan_disk_addons(Core& core, const GameFlavor& flavor, const Pack& pack, GameDetection& detection) {
  const std::optional<std::filesystem::path> game_folder = game_folder_of(core, flavor, detection);
  if (!game_folder.has_value()) return;
  const std::filesystem::path addons = game_addons_folder(*game_folder);
  std::vector<std::string> names;
  for (const PackAddonGroup& group : pack.groups) {
    for (const std::string& folder : group.folders) {
      // Pack folders without entries on disk are left out before the scan, so it gets only names
      // that have something to fingerprint.
      if (addon_folder_has_entries(addons, folder)) names.push_back(folder);
    }
  }
  const FingerprintLookup lookup = [&core](std::span<const std::uint32_t> fingerprints) {
    return fetch_curseforge_fingerprints(core.session, fingerprints);
  };
  std::optional<std::vector<ProjectMatch>> rows;
  {
    // The rows are carried out of this block so that the cache lock is released before the lock of
    // disk_addons is taken.
    auto cache = core.folder_scan_cache.lock();
    rows = list_installed_addons(*cache, addons, names, lookup, core_now_ms(core), false);
  }
  if (!rows.has_value()) return;
  write_if_selected(core, core.disk_addons, flavor, [&](DiskAddonMap& disk) {
    // Clearing first drops projects that are no longer on disk. If two rows name the same project,
    // the later one stays.
    disk.clear();
    for (const ProjectMatch& row : *rows) disk[row.project] = row.file;
  });
}

}  // namespace brenmar
