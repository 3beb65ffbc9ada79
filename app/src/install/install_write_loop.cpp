#include "install/install_write_loop.h"

#include <optional>
#include <utility>

#include "addons/install_archive.h"
#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"
#include "errors/error_code.h"
#include "files/files.h"
#include "game/addon_folder_facts.h"
#include "install/install_progress.h"
#include "install/stopped_installs.h"
#include "install/work_ahead.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using Kind = AddonWriteResult::Kind;

bool kept_status(AddonDiskState status) {
  return status == AddonDiskState::Missing || status == AddonDiskState::Unchecked ||
         status == AddonDiskState::UpdateAvailable;
}

// Archives a stopped run left in the download folder.
void remove_downloads(const std::filesystem::path& folder, FileOps& ops) {
  auto entries = list_folder(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.type == EntryType::File && entry.name.ends_with(".zip")) (void)ops.remove_file(folder / entry.name);
  }
}

}  // namespace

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
                                                            GameFolderHandle& game, const Pack& pack,
                                                            std::optional<std::string_view> only_key, bool force) {
  ProgressSlotClear clear_progress(core);
  const std::filesystem::path& game_folder = game.path();
  WriteLoopResult result{false, true};
  // A record that cannot be read would judge every recorded add-on as the user's own.
  // Read once for the run: the lock held, only this run changes it.
  HeldRecord held_record(game, core.session.file_name_rules(), *core.file_ops);
  const auto read = held_record.read();
  if (!read.has_value()) return std::unexpected(error_message_for_code(folder_error_code(read.error())));
  // As the plan was made; the writes go through held_record.
  const InstalledRecord record = **read;
  // Entries of a record kept aside are lost to it: the run is no up-to-date one, nor
  // any view until a run reads the record whole.
  if (held_record.kept_aside()) result.all_written = false;
  {
    auto kept = core.records_kept_aside.lock();
    if (held_record.kept_aside())
      kept->insert(game_folder);
    else
      kept->erase(game_folder);
  }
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

  const ArchiveInstallContext context{game, *core.app_data_folder / "staging", core.session.file_name_rules(),
                                      *core.file_ops, core_now_ms(core)};
  remove_downloads(context.download_folder, context.ops);
  const auto staging = shared_staging_folder(game, context.rules, context.ops);
  // Goes after the work ahead has stopped: nothing staged outlives the loop.
  std::optional<StagingCleanup> staging_cleanup;
  if (staging.has_value()) staging_cleanup.emplace(context.ops, game_folder, staging->path());
  // The refusals that need no download come first for every row: only the rows that
  // pass are staged ahead (a game folder that refuses writes downloads nothing).
  const auto addons = game.addons_path(context.rules, context.ops);
  std::vector<AheadRow> ahead;
  ahead.reserve(plan.size());
  for (const PlannedAddon& planned : plan) {
    const InstallableFile* newest = latest_file_for_row(*planned.entry, latest);
    if (newest == nullptr) continue;
    const std::uint64_t project = planned.entry->curseforge_project.value_or(0);
    const bool passes =
        addons.has_value() && !refused_before_download(context, *addons, record, project, *newest, force).has_value();
    ahead.push_back({project, *newest, passes});
  }
  WorkAhead work(core, flavor, context, staging, std::move(ahead));

  // Each row's failure, kept under its newest file, or gone once it is written.
  const auto finish_row = [&](std::size_t done, const AddonWriteResult& written) {
    const PackAddonGroup& entry = *plan[done].entry;
    if (const InstallableFile* newest = latest_file_for_row(entry, latest)) {
      auto held = core.install_failures.lock();
      const std::pair<std::uint64_t, std::uint64_t> key{*entry.curseforge_project, newest->file};
      if (written.succeeded()) {
        held->erase(key);
      } else {
        (*held)[key] = written;
      }
    }
    result.changed = result.changed || written.kind == Kind::Installed;
    // A file offered only by hand keeps its row as it was (installed, or to install by
    // hand): no failure of the run that no row would show.
    result.all_written = result.all_written && (written.succeeded() || written.kind == Kind::ManualOnly);
  };

  // The rows are written in groups: the row whose turn it is, waited for, and the rows
  // after it whose staging has already ended, committed together.
  std::vector<std::size_t> ahead_index(plan.size(), 0);
  for (std::size_t done = 0, next = 0; done < plan.size(); ++done) {
    if (latest_file_for_row(*plan[done].entry, latest) != nullptr) ahead_index[done] = next++;
  }
  // A row staged for a group it could not join, for the next group.
  std::optional<std::pair<std::size_t, StagedRelease>> carried;
  std::size_t done = 0;
  while (done < plan.size()) {
    InstallGroup group(context, held_record);
    std::vector<std::size_t> members;
    while (done < plan.size()) {
      const PackAddonGroup& entry = *plan[done].entry;
      const AddonDiskState status = plan[done].status;
      const bool updating = force || (status != AddonDiskState::Missing && status != AddonDiskState::Unchecked);
      const InstallableFile* newest = latest_file_for_row(entry, latest);
      const std::uint64_t project = entry.curseforge_project.value_or(0);
      const std::size_t index = ahead_index[done];
      const bool first = members.empty() && !carried;
      if (newest == nullptr) {
        set_progress(core, InstallProgressState{entry.id, done, plan.size(), 0, 0, updating});
        finish_row(done, AddonWriteResult::of(Kind::NothingDone));
        ++done;
        continue;
      }
      // Only a row ready now joins a group begun by another.
      if (!first && !(carried && carried->first == done) && !work.ready(index)) break;
      const InstallProgressState progress{entry.id, done, plan.size(), 0, newest->size, updating};
      // The row waited for is shown while its download goes on; a row that joins it
      // once it is written with it.
      if (first) work.show(index, progress);
      StagedRelease staged;
      if (carried && carried->first == done) {
        staged = std::move(carried->second);
        carried.reset();
      } else {
        // The checks before the download, again at the row's turn.
        std::optional<AddonWriteResult> refused;
        auto row_addons = game.addons_path(context.rules, context.ops);
        const auto now_recorded = held_record.read();
        if (!row_addons) {
          refused = AddonWriteResult::could_not_write(write_failure_of(row_addons.error()));
        } else if (!now_recorded) {
          refused = AddonWriteResult::could_not_write(write_failure_of(now_recorded.error()));
        } else {
          refused = refused_before_download(context, *row_addons, **now_recorded, project, *newest, force);
        }
        if (refused) {
          work.release(index);
          finish_row(done, *refused);
          ++done;
          continue;
        }
        staged = work.take(index);
      }
      InstallGroup::Joining joined = group.join(project, *newest, staged, force);
      if (joined.join == InstallGroup::Join::Later) {
        carried.emplace(done, std::move(staged));
        break;
      }
      if (joined.join == InstallGroup::Join::Done) {
        work.release(index);
        finish_row(done, joined.result);
      } else {
        if (!members.empty()) work.show(index, progress);
        members.push_back(done);
      }
      ++done;
    }
    if (members.empty()) continue;
    const std::vector<AddonWriteResult> written = group.commit();
    for (std::size_t i = 0; i < members.size(); ++i) {
      work.release(ahead_index[members[i]]);
      finish_row(members[i], written[i]);
    }
  }
  return result;
}

}  // namespace brenmar
