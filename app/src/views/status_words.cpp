/*
 * Maps the Install tab's enums to their fixed words and converts disk states to row statuses. The
 * install state and own add-on words each come from a switch of their own, while a row status adds
 * two words and takes the others from addon_disk_state_word.
 */
#include "views/status_words.h"

namespace brenmar {

std::string_view install_state_word(InstallState state) {
  switch (state) {
    case InstallState::NotFound:
      return "not_found";
    case InstallState::UpdateNeeded:
      return "update_needed";
    case InstallState::NoPack:
      return "no_pack";
    case InstallState::NotOurs:
      return "not_ours";
    case InstallState::ReadyInstall:
      return "ready_install";
    case InstallState::UpdateReady:
      return "update_ready";
    case InstallState::UpdateAvailable:
      return "update_available";
    case InstallState::InstallFailed:
      return "install_failed";
    case InstallState::ManualAddons:
      return "manual_addons";
    case InstallState::OutsideUpdates:
      return "outside_updates";
    case InstallState::UpToDate:
      return "up_to_date";
  }
  // Reached only by a value that matches no enumerator; each named state returns inside the
  // switch.
  return "not_found";
}

std::string_view own_addon_word(OwnAddonWord word) {
  switch (word) {
    case OwnAddonWord::Installed:
      return "installed";
    case OwnAddonWord::Missing:
      return "missing";
    case OwnAddonWord::UpToDate:
      return "up_to_date";
    case OwnAddonWord::UpdateAvailable:
      return "update_available";
    case OwnAddonWord::Newer:
      return "newer";
    case OwnAddonWord::NeedsApp:
      return "needs_app";
  }
  return "installed";
}

AddonStatus addon_status(AddonDiskState state) {
  // Casting through int works only while both enums keep equal codes, so renumbering either one
  // changes the row's meaning.
  return static_cast<AddonStatus>(static_cast<int>(state));
}

std::string_view addon_status_word(AddonStatus status) {
  switch (status) {
    case AddonStatus::Installing:
      return "installing";
    case AddonStatus::Updating:
      return "updating";
    default:
      // Codes 0 to 15 go back to the disk state of the same number: WillRemove (14) is looked up
      // as disk state 14.
      return addon_disk_state_word(static_cast<AddonDiskState>(static_cast<int>(status)));
  }
}

bool is_failure_status(AddonStatus status) {
  return status == AddonStatus::CouldntDownload || status == AddonStatus::CouldntVerify ||
         status == AddonStatus::CouldntWrite;
}

}  // namespace brenmar
