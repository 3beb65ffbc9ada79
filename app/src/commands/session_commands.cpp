#include "commands/session_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome session_state(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome sign_in_cancel(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome sign_in_open_browser(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome sign_out(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome sign_in_start(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
