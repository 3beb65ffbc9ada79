// The fixed vocabularies of the Install tab: the install state word of a view, the word
// of the maker's own add-on, and the status word of one add-on row.
//
// The page turns each word into a screen or a chip, so the words are part of the reply
// format. The first sixteen row statuses keep the fixed codes of the disk states
// (AddonDiskState, 0 to 15, "will_remove" at 14); the two words of the row being
// written follow them.
#pragma once

#include <string_view>

#include "addons/row_state.h"

namespace brenmar {

enum class InstallState {
  NotFound,         // "not_found"
  UpdateNeeded,     // "update_needed"
  NoPack,           // "no_pack"
  NotOurs,          // "not_ours"
  ReadyInstall,     // "ready_install"
  UpdateReady,      // "update_ready"
  UpdateAvailable,  // "update_available"
  InstallFailed,    // "install_failed"
  ManualAddons,     // "manual_addons"
  OutsideUpdates,   // "outside_updates"
  UpToDate,         // "up_to_date"
};
std::string_view install_state_word(InstallState state);

// The word of the maker's own add-on.
enum class OwnAddonWord {
  Installed,        // "installed"
  Missing,          // "missing"
  UpToDate,         // "up_to_date"
  UpdateAvailable,  // "update_available"
  Newer,            // "newer"
  NeedsApp,         // "needs_app"
};
std::string_view own_addon_word(OwnAddonWord word);

enum class AddonStatus : int {
  NotManaged = 0,
  Installed = 1,
  ManualInstall = 2,
  Missing = 3,
  Unchecked = 4,
  InstalledOutside = 5,
  OutsideCurrent = 6,
  OutsideBehind = 7,
  UpToDate = 8,
  UpdateAvailable = 9,
  ChangedLocally = 10,
  InstalledSeparately = 11,
  CouldntDownload = 12,
  CouldntVerify = 13,
  WillRemove = 14,
  CouldntWrite = 15,
  Installing = 16,  // "installing": being installed now
  Updating = 17,    // "updating": being updated now
};

// The row status of a disk state (same code).
AddonStatus addon_status(AddonDiskState state);
std::string_view addon_status_word(AddonStatus status);

// The three statuses of a failed last write.
bool is_failure_status(AddonStatus status);

}  // namespace brenmar
