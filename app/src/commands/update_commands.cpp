#include "commands/update_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome check_for_updates(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome app_update_restart(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome app_update_state(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
