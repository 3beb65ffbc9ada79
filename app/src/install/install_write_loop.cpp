#include "install/install_write_loop.h"

#include <algorithm>
#include <utility>

#include "addons/install_archive.h"
#include "addons/install_intent.h"
#include "curseforge/curseforge_requests.h"
#include "errors/error_code.h"
#include "game/addon_folder_facts.h"
#include "install/install_progress.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using Kind = AddonWriteResult::Kind;

// Installs of the game that stopped while their folders moved (the program stopped,
// or the record could not be written) are finished or taken back before any row is
// judged: until then their folders read as the user's own. A finished one clears the
// failure of its newest file, one that still cannot be set right records its own.
bool resolve_stopped_installs(Core& core, const std::filesystem::path& game_folder) {
  bool changed = false;
  for (const std::uint64_t project : pending_install_intents(game_folder)) {
    const AddonWriteResult result =
        resolve_install_intent(game_folder, project, core.session.file_name_rules(), *core.file_ops);
    changed = changed || result.kind == Kind::Installed;
    if (result.kind != Kind::Installed && result.kind != Kind::CouldNotWrite) continue;
    auto failures = core.install_failures.lock();
    const LatestAnswer latest = core.curseforge_latest.copy();
    const auto found = latest.find(project);
    const InstallableFile* newest = found == latest.end() ? nullptr : std::get_if<InstallableFile>(&found->second);
    if (newest == nullptr) continue;
    if (result.kind == Kind::Installed) {
      failures->erase({project, newest->file});
    } else {
      (*failures)[{project, newest->file}] = result;
    }
  }
  return changed;
}

bool kept_status(AddonDiskState status) {
  return status == AddonDiskState::Missing || status == AddonDiskState::Unchecked ||
         status == AddonDiskState::UpdateAvailable;
}

bool any_wago_id(AddonFolderFacts& facts, const PackAddonGroup& entry) {
  return std::any_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& folder) { return facts.has_wago_id(folder); });
}

bool manager_able(ManagerKind kind, AddonFolderFacts& facts, const PackAddonGroup& entry) {
  switch (kind) {
    case ManagerKind::CurseForge:
    case ManagerKind::WowUpCf:
      return entry.curseforge_project.has_value();
    case ManagerKind::WowUp:
      return any_wago_id(facts, entry);
    case ManagerKind::Wago:
      return false;
  }
  return false;
}

bool is_able(const std::vector<ManagerKind>& able, ManagerKind kind) {
  for (ManagerKind k : able) {
    if (k == kind) return true;
  }
  return false;
}

}  // namespace

std::vector<ManagerKind> able_managers(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts,
                                       const PackAddonGroup& entry) {
  std::vector<ManagerKind> able;
  if (!facts.any_has_entries(entry.folders)) return able;
  for (const DetectedManager& manager : updaters.managers) {
    if (manager_able(manager.kind, facts, entry)) able.push_back(manager.kind);
  }
  return able;
}

Updater effective_updater(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts, const PackAddonGroup& entry) {
  for (const AddonOverride& override_entry : updaters.overrides) {
    if (override_entry.key != entry.id) continue;
    if (override_entry.updater.is_program()) return Updater{};
    if (is_able(able_managers(updaters, facts, entry), *override_entry.updater.manager)) {
      return override_entry.updater;
    }
    return Updater{};
  }
  if (!updaters.general.is_program() && is_able(able_managers(updaters, facts, entry), *updaters.general.manager)) {
    return updaters.general;
  }
  return Updater{};
}

std::vector<PlannedAddon> planned_addons(std::span<const PackAddonGroup> entries, std::span<const AddonChoice> choices,
                                         const std::filesystem::path& game_folder, const InstalledRecord& record,
                                         const InstallFailureMap& failures, const LatestAnswer& latest,
                                         std::optional<std::string_view> only_key, bool force,
                                         const AddonUpdaterSettings& updaters) {
  AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game_folder);
  std::vector<PlannedAddon> planned;
  for (const PackAddonGroup& entry : entries) {
    const bool chosen = addon_choice(choices, entry.id).chosen;
    const AddonDiskState status = evaluate_installed_addon(entry, chosen, facts, record, failures, latest);
    if (only_key.has_value() && (entry.id != *only_key || !entry.curseforge_project.has_value())) continue;
    if (!force && !kept_status(status)) continue;
    if (!force && !effective_updater(updaters, facts, entry).is_program()) continue;
    planned.push_back({&entry, status});
  }
  return planned;
}

std::expected<bool, CommandError> install_addons(Core& core, const GameFlavor& flavor,
                                                 const std::filesystem::path& game_folder, const Pack& pack,
                                                 std::optional<std::string_view> only_key, bool force) {
  ProgressSlotClear clear_progress(core);
  bool changed = resolve_stopped_installs(core, game_folder);
  const InstalledRecord record = read_installed_record(game_folder);
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);
  InstallFailureMap failures;
  LatestAnswer latest;
  {
    auto failures_held = core.install_failures.lock();
    failures = *failures_held;
    latest = core.curseforge_latest.copy();
  }
  const AddonUpdaterSettings updaters = addon_updater_settings(core, flavor);
  const std::vector<PlannedAddon> plan =
      planned_addons(pack.groups, choices, game_folder, record, failures, latest, only_key, force, updaters);
  if (plan.empty()) return changed;
  if (!core.app_data_folder.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));

  const ArchiveInstallContext context{game_folder, *core.app_data_folder / "staging", core.session.file_name_rules(),
                                      *core.file_ops, core_now_ms(core)};
  const ArchiveFetch fetch = [&core, &flavor](std::uint64_t project, std::uint64_t file, ByteSink& writer) {
    return fetch_curseforge_file(core.session, flavor, project, file, writer, DownloadProgress(core));
  };
  for (std::size_t done = 0; done < plan.size(); ++done) {
    const PackAddonGroup& entry = *plan[done].entry;
    const AddonDiskState status = plan[done].status;
    const bool updating = force || (status != AddonDiskState::Missing && status != AddonDiskState::Unchecked);
    const InstallableFile* newest = latest_file_for_row(entry, latest);
    set_progress(core,
                 InstallProgressState{entry.id, done, plan.size(), 0, newest != nullptr ? newest->size : 0, updating});
    const std::optional<InstallableFile> release =
        newest != nullptr ? std::optional<InstallableFile>(*newest) : std::nullopt;
    const AddonWriteResult result =
        install_addon_archive(context, entry.curseforge_project.value_or(0), release, fetch, force);
    if (newest != nullptr) {
      auto held = core.install_failures.lock();
      const std::pair<std::uint64_t, std::uint64_t> key{*entry.curseforge_project, newest->file};
      if (result.succeeded()) {
        held->erase(key);
      } else {
        (*held)[key] = result;
      }
    }
    changed = changed || result.kind == Kind::Installed;
  }
  return changed;
}

}  // namespace brenmar
