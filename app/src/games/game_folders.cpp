/*
 * Turns a disk scan, a folder text or a dialog answer into the game folders kept in the settings.
 * Both ways of storing one do their folder checks first, then try the install lock and meet in
 * store_game_folder. That step saves the settings before it drops what Core has cached, so a
 * failed save leaves the caches alone. Scanning and opening a folder do not take the lock here.
 */
#include "games/game_folders.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "addons/work_folder.h"
#include "errors/error_code.h"
#include "files/files.h"
#include "game/detect.h"
#include "game/game_folder.h"
#include "games/file_address.h"
#include "games/game_rows.h"
#include "install/install_inputs.h"
#include "install/install_plan_view.h"
#include "settings/settings_accessors.h"
#include "state/flavor_caches.h"
#include "state/published_install_state.h"

namespace brenmar {
namespace {

// Under the tried install lock: the flavor shown again, its folder stored, and the
// state Core kept for it forgotten.
std::expected<void, CommandError> store_game_folder(Core& core, const GameFlavor& flavor,
                                                    const std::filesystem::path& folder) {
  if (core.settings == nullptr) return command_failure(ErrorCode::SettingsFailed);
  // Two separate saves: when the folder cannot be stored, the flavor has already been shown again.
  if (!settings_set_game_hidden(*core.settings, flavor, false)) return command_failure(ErrorCode::SettingsFailed);
  if (!settings_set_game_folder(*core.settings, flavor, folder.string()))
    return command_failure(ErrorCode::SettingsFailed);
  // A folder chosen again (a backup put back, the game moved) is read afresh.
  core.game_folder_reads.lock()->forget();
  // Flavors are compared by address, so `flavor` must be the entry from game_flavors() itself; a
  // copy of the selected flavor would take the else branch.
  if (&selected_flavor(core) == &flavor) {
    clear_flavor_caches(core);  // the published state stays until the next refresh
  } else {
    forget_flavor_install_state(core, flavor.key);
    forget_flavor_cache_entry(core, flavor.key);
  }
  return {};
}

}  // namespace

std::vector<ScannedGame> scan_for_games(Core& core) {
  core.game_folder_reads.lock()->forget();  // the player looks for the games again
  std::vector<std::filesystem::path> roots =
      game_scan_roots(WinePrefixRegistries(core.wine_prefixes->list(), kGameRegistryKeys), *core.disks);
  if (core.settings != nullptr) {
    for (const GameFlavor& flavor : game_flavors()) {
      // Only a hidden flavor causes a write. A failed save is ignored, so the scan still runs.
      if (settings_game_hidden(*core.settings, flavor)) (void)settings_set_game_hidden(*core.settings, flavor, false);
    }
    for (const GameFlavor& flavor : game_flavors()) {
      const std::optional<std::string> stored = settings_game_folder(*core.settings, flavor);
      if (!stored) continue;
      const std::filesystem::path parent = std::filesystem::path(*stored).parent_path();
      // The parent is scanned so that flavors installed beside the stored one can turn up:
      // "/games/wow/_retail_" adds "/games/wow". A bare name has an empty parent and "/" is its
      // own parent, so neither adds a root.
      if (!parent.empty() && parent != std::filesystem::path(*stored)) roots.push_back(parent);
    }
  }
  return scanned_games_view(core, scan_game_folder(roots));
}

std::expected<void, CommandError> use_game_folder(Core& core, const GameFlavor& flavor, std::string_view folder) {
  const std::optional<std::filesystem::path> given = folder_from_text(folder);
  if (!given) return command_failure(ErrorCode::WowFolderInvalid);
  const std::optional<std::filesystem::path> resolved = resolve_flavor_folder(*given, flavor);
  // Resolving may lead to another folder than the one given. Such a result is refused rather than
  // stored, so the caller never ends up with a folder it did not name.
  if (!resolved || !is_real_folder(*resolved) || !same_game_folder(resolved->string(), given->string())) {
    return command_failure(ErrorCode::WowFolderInvalid);
  }
  // The hold is a named local so that it lasts through the return expression, which does the
  // storing.
  const auto hold = core.install_lock.try_take();
  if (!hold) return command_failure(ErrorCode::Installing);
  return store_game_folder(core, flavor, *resolved);
}

std::expected<FolderChoiceReply, CommandError> choose_game_folder(Core& core) {
  // The shared pointer keeps the chooser alive while its dialog is open, even if Core lets go of
  // its own.
  const std::shared_ptr<FolderChooser> chooser = core.folder_chooser.get();
  // Without a window there is no dialog to show.
  if (chooser == nullptr) return std::unexpected(CommandError::internal());
  const std::optional<std::string> answer = chooser->choose_folder(kFolderDialogTitle);
  if (!answer) return command_failure(ErrorCode::Cancelled);
  const std::optional<std::filesystem::path> folder = folder_from_dialog_answer(*answer);
  if (!folder) return command_failure(ErrorCode::WowFolderInvalid);
  const std::vector<GameInstall> found = detect_game_folder(*folder);
  if (found.empty()) return command_failure(ErrorCode::WowFolderInvalid);
  FolderChoiceReply reply;
  // With several flavors found nothing is stored, so this path returns before the lock is tried.
  if (found.size() > 1) {
    reply.choice.emplace<std::vector<ScannedGame>>(scanned_games_view(core, found));
    return reply;
  }
  const auto hold = core.install_lock.try_take();
  if (!hold) return command_failure(ErrorCode::Installing);
  if (auto stored = store_game_folder(core, *found.front().flavor, found.front().folder); !stored) {
    return std::unexpected(stored.error());
  }
  // Built after the folder is stored and still under the hold, so the answered view already
  // reflects the new folder.
  reply.choice.emplace<InstallView>(current_install_view(core));
  return reply;
}

std::expected<void, CommandError> show_game_folder(Core& core, const GameFlavor& flavor, std::string_view act) {
  // The folder is looked up before `act` is read, so a flavor without one answers GameFolderGone
  // for any `act`.
  const std::optional<std::filesystem::path> folder = game_folder_of(core, flavor);
  if (!folder) return command_failure(ErrorCode::GameFolderGone);
  std::filesystem::path target;
  if (act == "folder") {
    target = *folder;
  } else if (act == "backups") {
    target = backups_folder(*folder);
  } else {
    return std::unexpected(CommandError::invalid_request());
  }
  // A backups folder that does not exist is caught here too, before the opener is called.
  if (!is_real_folder(target) || !core.opener->open_folder(target)) return command_failure(ErrorCode::GameFolderGone);
  return {};
}

}  // namespace brenmar
