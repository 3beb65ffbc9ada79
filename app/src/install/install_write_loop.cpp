#include "install/install_write_loop.h"

#include <algorithm>
#include <utility>

#include "addons/install_archive.h"
#include "curseforge/curseforge_requests.h"
#include "errors/error_code.h"
#include "game/addon_folder_facts.h"
#include "install/install_progress.h"
#include "install/stopped_installs.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using Kind = AddonWriteResult::Kind;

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

std::expected<WriteLoopResult, CommandError> install_addons(Core& core, const GameFlavor& flavor,
                                                            const std::filesystem::path& game_folder, const Pack& pack,
                                                            std::optional<std::string_view> only_key, bool force) {
  ProgressSlotClear clear_progress(core);
  auto settled = settle_stopped_installs(core, game_folder);
  if (!settled.has_value()) return std::unexpected(settled.error());
  WriteLoopResult result{*settled, true};
  // A record that cannot be read would judge every recorded add-on as the user's own.
  const auto read = read_installed_record_to_change(game_folder, core.session.file_name_rules(), *core.file_ops);
  if (!read.has_value()) return std::unexpected(error_message_for_code(folder_error_code(read.error())));
  const InstalledRecord& record = *read;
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
  if (plan.empty()) return result;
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
    const AddonWriteResult written =
        install_addon_archive(context, entry.curseforge_project.value_or(0), release, fetch, force);
    if (newest != nullptr) {
      auto held = core.install_failures.lock();
      const std::pair<std::uint64_t, std::uint64_t> key{*entry.curseforge_project, newest->file};
      if (written.succeeded()) {
        held->erase(key);
      } else {
        (*held)[key] = written;
      }
    }
    result.changed = result.changed || written.kind == Kind::Installed;
    result.all_written = result.all_written && written.succeeded();
  }
  return result;
}

}  // namespace brenmar
