#include "commands/updater_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome addon_set(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome addon_take_over(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome addon_updates_open(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome addon_updates_state(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome addon_takeover_plan(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome addon_updates_choose(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome addon_updates_dismiss(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
