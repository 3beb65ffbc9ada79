#include "commands/settings_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome beta_set(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome auto_update_set(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome sections_open(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome section_remember(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
