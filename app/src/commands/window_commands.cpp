#include "commands/window_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome window_asks(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome window_close(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome window_close_choose(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome window_control(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome quit_when_done(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome on_close_set(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
