#include "commands/game_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome game_list(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_scan(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_show(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome games_seen(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_offer(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_select(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome games_state(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_remove(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_use_folder(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome game_choose_folder(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
