#include "commands/creator_commands.h"

namespace brenmar::commands {

// Not built yet: every handler here answers "internal" until its own work lands.

CommandOutcome creator_link(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_state(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_local(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_publish(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_conflict(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_save_pack(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_interface(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_make_stable(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_profile_paste(const CommandCall&) {
  return CommandError::internal();
}

CommandOutcome creator_profile_remove(const CommandCall&) {
  return CommandError::internal();
}

}  // namespace brenmar::commands
