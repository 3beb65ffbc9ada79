#include "commands/app_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome app_info(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome open_link(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
