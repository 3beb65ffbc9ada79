#include "commands/install_commands.h"

#include <optional>

#include "state/core.h"
#include "views/install_records.h"
#include "views/install_view.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome install_all(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_one(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_state(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_icons(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_resume(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_refresh(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_progress(const CommandCall& call) {
  const std::optional<InstallProgressState> slot = call.core->progress_slot.copy();
  std::optional<InstallProgress> progress;
  if (slot.has_value()) {
    progress = InstallProgress{slot->done, slot->total, slot->key, progress_percent(slot->bytes_done, slot->bytes_total)};
  }
  return CommandOutcome::reply_text(install_progress_to_json(progress));
}

CommandOutcome install_try_again(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_uninstall(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_open_page(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_open_folder(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_use_brenmar(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome install_select_addon(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
