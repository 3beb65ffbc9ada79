/*
 * Installs, updates or uninstalls a single add-on while holding the install lock from start to
 * finish. An install sorts its key into one of three kinds, does that work in the game folder and
 * passes the outcome to finish_install, which makes the view. An uninstall runs in a fixed order:
 * plan the removal, write the intent, store the untick, move the folders. Each step there relies
 * on the one before, and a failure undoes only what can still be undone. In both, RunningGame is
 * told of a change only after something was changed.
 */
#include "install/install_one.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "addons/addon_removal.h"
#include "addons/data_addon.h"
#include "addons/row_state.h"
#include "addons/toc_stamp.h"
#include "errors/error_code.h"
#include "install/addon_choices.h"
#include "install/install_inputs.h"
#include "install/install_own_addons.h"
#include "install/install_plan_refresh.h"
#include "install/install_plan_view.h"
#include "install/install_removals.h"
#include "install/install_run.h"
#include "install/install_write_loop.h"
#include "install/stopped_installs.h"
#include "platform/processes.h"
#include "settings/settings_accessors.h"
#include "text/decimal.h"

namespace brenmar {
namespace {

using Kind = AddonWriteResult::Kind;

// A new attempt at the newest file mends these; the others wait for the user.
void drop_mendable_failure(Core& core, const PackAddonGroup& entry) {
  // Failures are kept per project and file, so only one recorded for the newest file is dropped;
  // one for an older file stays. The caller must have checked that the entry has a CurseForge
  // project, since it is dereferenced below.
  auto failures = core.install_failures.lock();
  const LatestAnswer latest = core.curseforge_latest.copy();
  const InstallableFile* newest = latest_file_for_row(entry, latest);
  if (newest == nullptr) return;
  const auto found = failures->find({*entry.curseforge_project, newest->file});
  if (found == failures->end()) return;
  const Kind kind = found->second.kind;
  if (kind == Kind::DownloadFailed || kind == Kind::NotVerified || kind == Kind::CouldNotWrite) failures->erase(found);
}

// Only a failed write has a cause to translate; any other kind is reported as a plain write
// failure.
std::string_view removal_failure_code(const AddonWriteResult& result) {
  if (result.kind == Kind::CouldNotWrite) return write_failure_code(result.failure.cause);
  return "write_failed";
}

}  // namespace

// "+12" and "12" both give 12; one leading plus is taken off before parsing.
std::optional<std::uint64_t> removed_project(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  return parse_decimal(rest);
}

// The pointer leads into `pack.groups`, so it holds only while that pack lives and its groups are
// unchanged.
const PackAddonGroup* pack_group_by_key(const Pack& pack, std::string_view key) {
  const auto found =
      std::find_if(pack.groups.begin(), pack.groups.end(), [&](const PackAddonGroup& g) { return g.id == key; });
  return found == pack.groups.end() ? nullptr : &*found;
}

std::expected<InstallView, CommandError> install_one_addon(Core& core, std::string_view key) {
  // Declared first and so released last, after the view to return has been built.
  InstallLock::Hold hold = core.install_lock.wait();
  auto start = begin_install(core);
  if (!start.has_value()) return std::unexpected(start.error());
  const GameFlavor& flavor = *start->flavor;
  const std::filesystem::path& game_folder = start->game_folder;
  GameFolderHandle& held = *start->held;
  const Pack& pack = start->snapshot.pack;
  bool all_written = true;
  if (key == kMainAddon.key) {
    RunningGame game(core, game_folder);
    const auto own = write_own_addons(core, held, start->snapshot);
    if (!own.has_value()) return std::unexpected(own.error());
    if (*own) game.changed();
  } else if (key.starts_with(kRemovedKeyPrefix)) {
    const std::optional<std::uint64_t> project = removed_project(key.substr(kRemovedKeyPrefix.size()));
    // A key such as "removed:abc" is refused before any folder is moved.
    if (!project.has_value()) return std::unexpected(CommandError::invalid_request());
    RunningGame game(core, game_folder);
    const auto moved = remove_dropped_addons(core, flavor, held, pack, project);
    if (moved.value_or(false)) game.changed();
  } else {
    const PackAddonGroup* entry = pack_group_by_key(pack, key);
    // A pack add-on without a CurseForge project has no file to fetch here, so its key is refused
    // like an unknown one.
    if (entry == nullptr || !entry->curseforge_project.has_value()) {
      return std::unexpected(CommandError::invalid_request());
    }
    // This comes before the old failure is dropped, because that step finds the newest file in the
    // answer refreshed here. A failed refresh does not stop the install, which goes on with what
    // is known.
    if (latest_lookup_needed(core, flavor, pack)) (void)refresh_curseforge_latest(core, flavor, pack, std::nullopt);
    drop_mendable_failure(core, *entry);
    RunningGame game(core, game_folder);
    const auto written = install_addons(core, flavor, held, pack, key, false);
    if (!written.has_value()) return std::unexpected(written.error());
    if (written->changed) game.changed();
    // A file that could not be written is passed on through this flag; only an error of the run
    // itself returns early.
    all_written = written->all_written;
  }
  return finish_install(core, *start, all_written);
}

// The checks down to the app-data folder come before the game folder is taken, so a refused call
// leaves settings and add-ons as they were.
std::expected<InstallView, CommandError> uninstall_addon(Core& core, std::string_view key) {
  InstallLock::Hold hold = core.install_lock.wait();
  const GameFlavor& flavor = selected_flavor(core);
  const std::optional<std::filesystem::path> game_folder = game_folder_of(core, flavor);
  if (!game_folder.has_value()) return std::unexpected(command_error(ErrorCode::GameNotFound));
  const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  if (!snapshot.has_value()) return std::unexpected(CommandError::invalid_request());
  const PackAddonGroup* entry = pack_group_by_key(snapshot->pack, key);
  if (entry == nullptr) return std::unexpected(CommandError::invalid_request());
  if (!core.app_data_folder.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));
  auto held = take_game_folder(core, *game_folder);
  if (!held.has_value()) return std::unexpected(held.error());

  const FileNameRules& rules = core.session.file_name_rules();
  const ArchiveInstallContext context{held->game, *core.app_data_folder / "staging", rules, *core.file_ops,
                                      core_now_ms(core)};
  RunningGame game(core, *game_folder);
  auto plan = plan_removal(context, *entry);
  if (!plan.has_value()) return std::unexpected(error_message_for_code(removal_failure_code(plan.error())));
  // The removal is written down with the player's choice before either is carried out,
  // so that a stop on the way is finished as the uninstall it began and the add-on
  // never comes back.
  if (!plan->empty()) {
    // These fields must be set before the intent is written, because a later run has only the file
    // to tell it which names to untick, and for which flavor.
    plan->intent.unticked = choice_names(*entry);
    plan->intent.flavor = std::string(flavor.key);
    plan->intent.app_data = core.app_data_folder->string();
    if (auto written = write_removal_intent(held->game, plan->intent, rules, *core.file_ops); !written) {
      return std::unexpected(error_message_for_code(folder_error_code(written.error())));
    }
  }
  // Done for an empty plan too, so an add-on with nothing to move is still unticked.
  const auto stored = set_addon_chosen(core, flavor, snapshot->pack, *entry, false);
  if (!stored.has_value()) {
    // No folder has been moved yet, so the intent is withdrawn; left in place, it would let a
    // later run carry out an uninstall that was answered as failed.
    remove_intent_file(held->game, kRemovalIntentName, *core.file_ops);
    return std::unexpected(stored.error());
  }
  // With nothing to move no intent was written, and the untick was the whole work.
  if (plan->empty()) return current_install_view(core);
  const AddonWriteResult removed = finish_removal(held->game, plan->intent, rules, *core.file_ops, context.now_ms);
  if (!removed.succeeded()) {
    // Nothing moved: the add-on stays as it was, ticked.
    if (removed.kind == Kind::CouldNotWrite && removed.failure.kept) {
      remove_intent_file(held->game, kRemovalIntentName, *core.file_ops);
      (void)set_addon_chosen(core, flavor, snapshot->pack, *entry, true);
    }
    return std::unexpected(error_message_for_code(removal_failure_code(removed)));
  }
  // Counts a change noted on the held folder as well as the removal itself.
  if (held->changed || removed.kind == Kind::Removed) game.changed();
  return current_install_view(core);
}

}  // namespace brenmar
