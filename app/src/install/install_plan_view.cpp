/*
 * Puts together the install tab's status from what Core has kept and what the game folder holds
 * now, without refreshing the plan itself. build_install_plan_view finds the folder and the
 * current plan, judges the program's own add-ons, copies the shared slots, builds one list of rows
 * under the folder-read lock and reads the flags last. The helpers adjust those rows in a fixed
 * order, in which later steps may override earlier ones. The own add-on checks mirror the
 * conditions of the write step, so that the tab offers a write only where one would happen.
 */
#include "install/install_plan_view.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "addons/data_addon.h"
#include "addons/file_name_version.h"
#include "addons/install_intent.h"
#include "addons/record_index.h"
#include "game/addon_folder_facts.h"
#include "game/toc.h"
#include "install/install_inputs.h"
#include "install/install_plan_refresh.h"
#include "install/install_rows.h"
#include "lua_data/pack_lua.h"
#include "pack/pack_index.h"
#include "platform/processes.h"
#include "settings/settings_accessors.h"
#include "time/time_text.h"
#include "versions/addon_version.h"

namespace brenmar {
namespace {

using Freshness = OwnAddonFreshness;

// The freshness, installed and version fields are filled only for this kind; own_addon_state
// returns before setting them when the folder is not ours or unreadable.
bool is_checked(const OwnAddonState& state) {
  return state.kind == OwnAddonState::Kind::Checked;
}

// An admin's creator add-on that is missing or older makes a current main add-on
// count as older, so the tab offers the write.
void lower_for_creator(Core& core, const std::filesystem::path& game_folder, std::span<const OwnBuild> builds,
                       OwnAddonState& own) {
  if (!is_checked(own) || core.session.session_snapshot().role != AccountRole::Admin) return;
  if (find_build_by_key(builds, kCreatorAddon.key) == nullptr) return;
  const OwnAddonState creator = own_addon_state(game_folder, kCreatorAddon, builds, core.session.file_name_rules());
  // A creator folder that is unreadable or not the program's own leaves the main state alone. For
  // the latter this matches write_own_addons, which passes over "not_ours".
  if (!is_checked(creator)) return;
  const bool main_current = own.freshness == Freshness::Current || own.freshness == Freshness::InstalledNewer;
  const bool creator_behind = creator.freshness == Freshness::NotInstalled || creator.freshness == Freshness::ToWrite;
  // A main add-on that is missing or already due keeps its state, because the write is offered
  // anyway and NotInstalled must not turn into ToWrite.
  if (main_current && creator_behind) own.freshness = Freshness::ToWrite;
}

bool setup_differs(Core& core, const std::filesystem::path& game_folder, const PlanSnapshot& snapshot,
                   const OwnAddonState& own) {
  if (!is_checked(own) || own.freshness == Freshness::NotInstalled) return false;
  // Without a build on offer write_main_and_data does not touch Pack.lua or the data add-on, so
  // reporting a difference would offer a write that does nothing.
  if (find_build_by_key(snapshot.own_builds, kMainAddon.key) == nullptr) return false;
  const FileNameRules& rules = core.session.file_name_rules();
  const auto stamp = read_toc_fields(game_folder, kMainAddon, rules);
  // The stamp is read a second time, after own_addon_state. A folder that vanished or became
  // unreadable in between counts as different.
  if (!stamp.has_value() || !stamp->has_value()) return true;
  // This has to be the same text that write_own_addons passes on; if the two differed, the setup
  // would still show as new after each write.
  const std::string text = pack_lua_data(snapshot.pack);
  if (!pack_lua_is_current((*stamp)->folder, text, rules)) return true;
  return !data_addon_matches(game_folder, text, rules);
}

// With the main add-on installed at version 12, a main build 12 that needs a newer program is no
// reason to ask for one, while build 13 is. A creator build counts whatever its number, and
// without an installed main add-on any build in the list counts.
bool needs_newer_program(Core& core, const OwnAddonState& own) {
  const OwnBuildLists lists = own_builds_for_channel(core);
  if (is_checked(own) && own.installed) {
    return std::any_of(lists.need_newer.begin(), lists.need_newer.end(),
                       [&](const OwnBuild& build) { return build.id != kMainAddon.key || build.build > own.version; });
  }
  return !lists.need_newer.empty();
}

// An entry without folders has nothing to take away and no folder to name its row.
bool gets_leaving_row(std::span<const AddonChoice> choices, const InstalledAddon& entry) {
  // std::all_of is true for an empty range, so the emptiness test must stay; leaving_row also
  // calls front() on the folders. A single folder that is not chosen is enough to hold the row
  // back.
  return !entry.folders.empty() &&
         std::all_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& folder) { return addon_choice(choices, folder).chosen; });
}

AddonRow leaving_row(AddonFolderFacts& facts, const InstalledAddon& entry) {
  AddonRow row;
  // Project 42 gets the key "removed:42", made from the project number because no pack group
  // claims this entry.
  row.key = "removed:" + std::to_string(entry.project);
  row.name = facts.title_or_folder(entry.folders.front());
  if (entry.version.has_value()) row.installed_version = version_from_file_name(*entry.version, entry.folders);
  row.status = AddonStatus::WillRemove;
  row.selected = true;
  return row;
}

// An install stopped while its folders moved leaves folders no record gives to the
// program, which would read as the user's own or as changed; the next run finishes or
// takes it back, so the row offers that run.
void mark_stopped_installs(const Pack& pack, const InstalledRecord& record, std::span<const std::uint64_t> stopped,
                           std::vector<AddonRow>& rows) {
  if (stopped.empty()) return;
  // Row i is taken to belong to group i, so the rows must start with one row per pack group in
  // pack order. Rows appended after them do not disturb this.
  for (std::size_t i = 0; i < pack.groups.size() && i < rows.size(); ++i) {
    const std::optional<std::uint64_t>& project = pack.groups[i].curseforge_project;
    AddonRow& row = rows[i];
    // Add-ons handled by another updater keep their status even if an install of the program
    // stopped on them.
    if (!project || row.updated_by.has_value() ||
        std::find(stopped.begin(), stopped.end(), *project) == stopped.end()) {
      continue;
    }
    if (row.status == AddonStatus::InstalledOutside || row.status == AddonStatus::OutsideCurrent ||
        row.status == AddonStatus::OutsideBehind || row.status == AddonStatus::ChangedLocally) {
      // With a record entry the stopped run was replacing a known install, so the row reads as an
      // update; without one it reads as missing. Statuses outside the four tested ones are not
      // touched.
      row.status =
          find_installed_entry(record, *project) != nullptr ? AddonStatus::UpdateAvailable : AddonStatus::Missing;
    }
  }
}

void add_profile_warnings(const PackIndex& pack, AddonFolderFacts& facts, std::vector<AddonRow>& rows) {
  for (AddonRow& row : rows) {
    const PackAddonGroup* group = pack.group_with_key(row.key);
    // Rows whose key names no pack group, such as those of leaving add-ons, are skipped.
    if (group == nullptr) continue;
    const PackProfile* profile = pack.first_made_with_profile(group->folders);
    row.profile_warning.reset();
    if (profile == nullptr) continue;
    const std::optional<std::string> version = facts.version(profile->addon);
    // Without an installed version there is nothing to hold against the version the profile was
    // made with, so the row stays without a warning.
    if (!version.has_value() || version->empty()) continue;
    // Set only when another updater handles the add-on, so that the message can name the place to
    // update it.
    std::optional<std::string_view> place;
    if (row.updated_by.has_value()) place = *row.updated_by;
    row.profile_warning = addon_outdated_message(row.name, *version, *profile->made_with, place);
  }
}

void mark_running_row(const std::optional<InstallProgressState>& progress, std::vector<AddonRow>& rows) {
  if (!progress.has_value()) return;
  // A key without a row, which can happen while one of the program's own add-ons is written,
  // leaves the statuses as they are.
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const AddonRow& r) { return r.key == progress->key; });
  if (row != rows.end()) row->status = progress->updating ? AddonStatus::Updating : AddonStatus::Installing;
}

// The flags read under the checked_at group of locks, in their order.
void read_flags(Core& core, const std::filesystem::path& game_folder, InstallStatus& status) {
  // This lock is held to the end of the function, and the hint and pending locks are taken inside
  // it. Code that locks several of these slots must keep this order, or two threads could wait for
  // each other.
  auto checked_at = core.checked_at.lock();
  status.checked_at = *checked_at;
  {
    auto hint = core.apply_hint.lock();
    // The hint and the pending flag are dropped together, and only on a definite NotRunning; an
    // answer that leaves the state open keeps both. apply_pending is set here before it is locked
    // below, since setting it under its own held lock could block.
    if (hint->has_value() && process_state_in_folder(*core.processes, game_folder, false) == RunState::NotRunning) {
      hint->reset();
      core.apply_pending.set(false);
    }
    status.to_load = *hint;
  }
  auto pending = core.apply_pending.lock();
  status.apply = *pending;
  // Anything but a definite NotRunning counts as open, so an undecided answer falls on the
  // cautious side.
  status.game_open = process_state_in_folder(*core.processes, game_folder, false) != RunState::NotRunning;
  status.unchecked = core.curseforge_unchecked.copy();
  status.automatic = core.settings != nullptr && settings_auto_update(*core.settings);
}

}  // namespace

// Without a matching build, own_addon_freshness gets build number 0 and no environment. A missing
// add-on is still Checked, with installed false and version 0.
OwnAddonState own_addon_state(const std::filesystem::path& game_folder, const OwnAddon& addon,
                              std::span<const OwnBuild> builds, const FileNameRules& rules) {
  OwnAddonState state;
  const auto stamp = read_toc_fields(game_folder, addon, rules);
  if (!stamp.has_value()) {
    state.kind = stamp.error().kind == FolderError::Kind::NotOurs ? OwnAddonState::Kind::NotOurs
                                                                  : OwnAddonState::Kind::Unreadable;
    return state;
  }
  state.kind = OwnAddonState::Kind::Checked;
  const OwnBuild* build = find_build_by_key(builds, addon.key);
  std::optional<std::string_view> environment;
  if (build != nullptr) environment = build->environment;
  state.freshness = own_addon_freshness(*stamp, build != nullptr ? build->build : 0, environment);
  state.installed = stamp->has_value();
  state.version = state.installed ? (*stamp)->number : 0;
  return state;
}

std::vector<UpdaterInfo> updater_infos(std::span<const DetectedManager> managers) {
  std::vector<UpdaterInfo> infos;
  infos.reserve(managers.size());
  for (const DetectedManager& manager : managers) infos.push_back(updater_info(manager.kind));
  return infos;
}

// Falls back to the folder name itself when no game folder is found.
std::string addon_display_title(Core& core, std::string_view folder) {
  const std::optional<std::filesystem::path> game_folder = game_folder_of(core, selected_flavor(core));
  if (!game_folder.has_value()) return std::string(folder);
  return toc_title_or_folder(*game_folder, folder);
}

// The status is filled in stages, and an early return leaves the rest at its defaults: without a
// game folder only the game key is set, and without a plan only the folder facts and the update
// mark are added.
InstallStatus build_install_plan_view(Core& core) {
  const GameFlavor& flavor = selected_flavor(core);
  InstallStatus status;
  status.game = std::string(flavor.key);
  const std::optional<std::filesystem::path> found = game_folder_of(core, flavor);
  if (!found.has_value()) return status;
  const std::filesystem::path& game_folder = *found;
  status.found = true;
  status.record_kept_aside = core.records_kept_aside.lock()->contains(game_folder);

  const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  if (!snapshot.has_value()) {
    // A mark left by the other channel is ignored, so switching channels does not keep asking for
    // a newer program.
    const std::optional<bool> channel = core.update_needed_channel.copy();
    status.update_needed = channel.has_value() && *channel == effective_beta(core);
    return status;
  }
  const Pack& pack = snapshot->pack;
  const FileNameRules& rules = core.session.file_name_rules();
  status.own_state = own_addon_state(game_folder, kMainAddon, snapshot->own_builds, rules);
  // This may turn Current into ToWrite before setup_differs sees the state; the comparison there
  // still runs, as it stops only for an unchecked or missing add-on.
  lower_for_creator(core, game_folder, snapshot->own_builds, status.own_state);
  // Version 0 is treated as no version to show, although the add-on is installed.
  if (is_checked(status.own_state) && status.own_state.installed && status.own_state.version != 0) {
    status.brenmar_version = status.own_state.version;
  }
  status.new_setup = setup_differs(core, game_folder, *snapshot, status.own_state);
  if (const OwnBuild* build = find_build_by_key(snapshot->own_builds, kMainAddon.key)) {
    status.brenmar_build = build->build;
  }
  status.needs_app = needs_newer_program(core, status.own_state);

  InstallFailureMap failures;
  LatestAnswer latest;
  {
    // The latest files are copied while the failures are still locked, so the order here is
    // install_failures first, then curseforge_latest.
    auto held = core.install_failures.lock();
    failures = *held;
    latest = core.curseforge_latest.copy();
  }
  const DiskAddonMap disk = core.disk_addons.copy();
  const AddonUpdaterSettings updaters = addon_updater_settings(core, flavor);
  // One copy serves both the running row and the progress shown below, so the two cannot disagree
  // within a view.
  const std::optional<InstallProgressState> progress = core.progress_slot.copy();
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);

  // Every add-on folder is read once for the whole view, and again only once it changed;
  // the pack and the record are indexed once for all the rows.
  const PackIndex pack_index(pack);
  std::vector<AddonRow> rows;
  {
    // The read, its facts and the record index all refer into the locked cache, so the lock covers
    // the whole block and none of these references may leave it. The rows and installed_at are
    // what is carried out.
    auto reads = core.game_folder_reads.lock();
    GameFolderRead& read = reads->of(game_folder, core_now_ms(core));
    AddonFolderFacts& facts = read.facts;
    const RecordIndex record_index(read.record);
    rows = build_addon_rows(AddonRowInputs{pack, choices, read.record, failures, latest, disk, updaters,
                                           &read.local_changes, &pack_index, &record_index},
                            facts);
    // Comes straight after the pack rows are built, while each row's position still equals its
    // group's.
    mark_stopped_installs(pack, read.record, pending_install_intents(game_folder), rows);
    for (const InstalledAddon& entry : unclaimed_installed_addons(pack.groups, read.record)) {
      if (gets_leaving_row(choices, entry)) rows.push_back(leaving_row(facts, entry));
    }
    add_profile_warnings(pack_index, facts, rows);
    status.installed_at = read.installed_at;
  }
  // Runs after the other status changes so that Installing or Updating wins over whatever the disk
  // suggested.
  mark_running_row(progress, rows);

  // The manager is read only when the general updater is not the program itself. One that is set
  // but not detected leaves status.updater empty.
  if (!updaters.general.is_program()) {
    const ManagerKind general = *updaters.general.manager;
    const bool detected = std::any_of(updaters.managers.begin(), updaters.managers.end(),
                                      [&](const DetectedManager& m) { return m.kind == general; });
    if (detected) status.updater = updater_info(general);
  }
  status.updaters = updater_infos(updaters.managers);
  if (progress.has_value()) {
    status.progress = InstallProgress{progress->done, progress->total, progress->key,
                                      progress_percent(progress->bytes_done, progress->bytes_total)};
  }
  // The rows are moved out here, so every step that changes them has to come earlier.
  status.pack = PackView{pack.id, parse_rfc3339_utc(pack.created_at), std::move(rows)};
  status.release = Release{snapshot->release, snapshot->published_at};
  // Called after the folder-read lock is released, so its group of locks does not nest inside that
  // one.
  read_flags(core, game_folder, status);
  return status;
}

// Does not ask for a refresh, so the plan shown is the one refresh_plan last kept for the current
// channel.
InstallView current_install_view(Core& core) {
  return make_install_view(build_install_plan_view(core));
}

}  // namespace brenmar
