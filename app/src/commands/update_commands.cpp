#include "commands/update_commands.h"

#include "commands/install_commands.h"
#include "json/json_reader.h"
#include "self_update/self_update.h"
#include "state/core.h"
#include "views/app_records.h"

namespace brenmar::commands {

// check_for_updates and install_refresh run one and the same work: the refresh's own
// answer, an error included, is this command's answer, with the update state beside it.
CommandOutcome check_for_updates(const CommandCall& call) {
  run_update_pass(*call.core);
  CommandOutcome refreshed = install_refresh(call);
  if (refreshed.kind() != CommandOutcome::Kind::Reply) return refreshed;
  auto install = json_parse(refreshed.reply_json(), kJsonDocumentBytes * 16, kJsonDocumentDepth);
  if (!install) return CommandError::internal();
  return CommandOutcome::reply(JsonValue(JsonObject{
      {"app", reply_json(read_app_update_state(call.core->updates))},
      {"install", std::move(*install)},
  }));
}

// Every way of not installing answers "internal"; a successful install ends the
// program before any answer.
CommandOutcome app_update_restart(const CommandCall& call) {
  run_update_pass(*call.core);
  if (!install_pending_update(*call.core)) return CommandError::internal();
  return CommandOutcome::reply_null();
}

CommandOutcome app_update_state(const CommandCall& call) {
  return CommandOutcome::reply(reply_json(read_app_update_state(call.core->updates)));
}

}  // namespace brenmar::commands
