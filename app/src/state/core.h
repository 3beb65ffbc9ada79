// Core: the one application state, built once at start-up and shared by reference
// count (CoreHandle) with the shell, every command's work, the worker threads and the
// tray. It is never replaced and lives until the process ends.
//
// Every mutable member is a Slot: its own mutex, reached only through lock(), taken in
// the rank order of state/lock_rank.h (an inversion throws). The install lock comes
// before every other lock and is held for a whole install, update, uninstall,
// take-over or app-update install; game changes only try it. The members that are
// not Slots (the trust keys, the session store, which guards its own state, the
// platform objects, the app-data folder and the flags) are fixed before Core is
// shared and only read afterwards.
//
// Some members belong to the selected flavor only: the published install slots
// (plan_snapshot ... update_needed_channel, with saved_install_states) and the
// per-flavor caches (install_failures, curseforge_latest, disk_addons,
// curseforge_unchecked, with saved_flavor_caches). Their moves on a game change are in
// state/published_install_state.h and state/flavor_caches.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "addons/installed_fingerprints.h"
#include "addons/row_state.h"
#include "curseforge/curseforge_answers.h"
#include "files/file_ops.h"
#include "game/flavor.h"
#include "managers/manager_detect.h"
#include "pack/pack.h"
#include "pack/pack_file.h"
#include "platform/linux_platform.h"
#include "platform/opener.h"
#include "platform/platform_failure.h"
#include "platform/processes.h"
#include "platform/programs.h"
#include "platform/registry.h"
#include "session/admin_requests.h"
#include "session/releases_file.h"
#include "session/session_store.h"
#include "settings/settings_store.h"
#include "signed_documents/trust_keys.h"
#include "state/flavor_cache_record.h"
#include "state/folder_chooser.h"
#include "state/game_folder_reads.h"
#include "state/install_failure.h"
#include "state/install_lock.h"
#include "state/install_progress_state.h"
#include "state/install_state_record.h"
#include "state/main_window.h"
#include "state/own_build_lists.h"
#include "state/plan_snapshot.h"
#include "state/slot.h"
#include "updates/update_state.h"
#include "views/install_records.h"

namespace brenmar {

// Everything Core is built from; the shell and the test host fill it alike.
struct CoreParts {
  // The session's parts: trust keys, environment, transport, token store, clock,
  // file-name rules, version text.
  SessionParts session;
  // The platform objects; its token store goes into the session when the session's
  // parts have none.
  Platform platform;
  // The file operations of every write under a game folder; the system's when empty.
  std::unique_ptr<FileOps> file_ops;
  // The app-data folder, or why it is unknown.
  std::expected<std::filesystem::path, PlatformFailure> app_data_folder =
      std::unexpected(PlatformFailure{kFailureAppDataFolder});
  // The Wine prefix whose registry and product database name the game's installs.
  std::optional<std::filesystem::path> wine_prefix;
  bool updater_configured = false;
};

struct Core {
  // Throws std::invalid_argument when a platform object is missing (and whatever the
  // session store throws for its own missing parts).
  explicit Core(CoreParts parts);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The members, in their fixed order.
  const TrustKeys trust_keys;
  SessionStore session;
  const std::unique_ptr<Opener> opener;
  Slot<const GameFlavor*> selected_game{LockRank::SelectedGame, nullptr};  // none until first use
  Slot<std::optional<std::vector<DetectedManager>>> managers_cache{LockRank::ManagersCache};
  Slot<InstallFailureMap> install_failures{LockRank::InstallFailures};
  Slot<LatestAnswer> curseforge_latest{LockRank::CurseForgeLatest};
  Slot<FingerprintCache> folder_scan_cache{LockRank::FolderScanCache};
  Slot<DiskAddonMap> disk_addons{LockRank::DiskAddons};
  Slot<std::map<std::uint64_t, std::optional<std::string>>> icon_cache{LockRank::IconCache};
  Slot<ProjectNames> curseforge_names{LockRank::CurseForgeNames};
  Slot<std::optional<InstallProgressState>> progress_slot{LockRank::ProgressSlot};
  Slot<std::optional<std::string>> apply_hint{LockRank::ApplyHint};  // "reload" or "restart"
  Slot<SavedFlavorCacheMap> saved_flavor_caches{LockRank::SavedFlavorCaches};
  InstallLock install_lock;
  Slot<bool> apply_pending{LockRank::ApplyPending, false};
  Slot<bool> curseforge_unchecked{LockRank::CurseForgeUnchecked, false};
  // The game folders whose installed record the last run kept aside as one it could not
  // read: until a run reads the record whole, no view of them is up to date.
  Slot<std::set<std::filesystem::path>> records_kept_aside{LockRank::RecordsKeptAside};
  // The game folders whose run answered while the Pack.lua it started from is still
  // kept there: forgotten once that answer is handed over (install/install_run.h).
  Slot<std::set<std::filesystem::path>> answered_setups{LockRank::AnsweredSetups};
  Slot<OwnBuildLists> own_builds{LockRank::OwnBuilds};
  Slot<std::optional<PlanSnapshot>> plan_snapshot{LockRank::PlanSnapshot};
  Slot<PlanReuse> plan_reuse{LockRank::PlanReuse};
  Slot<std::optional<std::int64_t>> checked_at{LockRank::CheckedAt};
  Slot<std::map<std::int64_t, std::optional<Pack>>> release_packs{LockRank::ReleasePacks};
  Slot<std::map<std::int64_t, SignedRelease>> signed_releases{LockRank::SignedReleases};
  Slot<SavedInstallStateMap> saved_install_states{LockRank::SavedInstallStates};
  Slot<std::optional<bool>> update_needed_channel{LockRank::UpdateNeededChannel};
  Slot<std::optional<std::string>> pending_ask{LockRank::PendingAsk};  // "close", "quit_busy" or "check"
  // The install view's reads of the selected game's folder, kept while it is unchanged.
  Slot<GameFolderReads> game_folder_reads;
  // The install view last written as a reply's text, so that the same view again (the
  // page reads it every 4 s) is not written again.
  Slot<InstallViewTexts> install_view_texts{LockRank::InstallViewTexts};
  // The window "main", set by the shell's setup step; empty without a window.
  MainWindowSlot main_window;
  // The folder dialog over that window, set with it; empty without a window.
  FolderChooserSlot folder_chooser;
  const bool updater_configured;
  UpdateState updates;  // the self-update members, each behind its own mutex

  // The platform objects the commands reach the system through, fixed at start-up.
  const std::unique_ptr<Programs> programs;
  const std::unique_ptr<RegistryReader> registry;
  const std::unique_ptr<ProcessReader> processes;
  const std::unique_ptr<DiskReader> disks;
  // Asked once the program quits (quit_when_done): a run still waiting for another
  // program's game-folder lock gives up then. Set before file_ops, which carries it.
  std::stop_source quit;
  const std::unique_ptr<FileOps> file_ops;
  const std::expected<std::filesystem::path, PlatformFailure> app_data_folder;
  const std::optional<std::filesystem::path> wine_prefix;
  // Every Wine prefix the game and the other managers may live in, read afresh on
  // each list(); the one prefix above (or none) when the parts gave no list.
  const std::shared_ptr<const WinePrefixList> wine_prefixes;
  // The settings file of the app-data folder with its one writer lock; null when the
  // folder is unknown.
  const std::unique_ptr<SettingsStore> settings;
  // The writer locks of the saved pack files and of the creator's releases files.
  PackFileLocks pack_file_locks;
  ReleasesFileLocks releases_file_locks;
};

using CoreHandle = std::shared_ptr<Core>;

// The one way the program and the test host build the state.
CoreHandle build_core(CoreParts parts);

// The session clock's time in milliseconds, never before 1970: the time that records,
// backups and stamps are written with.
std::int64_t core_now_ms(const Core& core);

}  // namespace brenmar
