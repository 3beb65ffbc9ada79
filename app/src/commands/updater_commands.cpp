/*
 * Connects page calls about add-on updaters to the functions that carry them out. Each handler
 * reads the text arguments it needs, stops at the first that cannot be read, and passes the values
 * on as received. Results come back as a record or a CommandError, and a shared helper turns
 * either into the outcome.
 */
#include "commands/updater_commands.h"

#include "games/take_over.h"
#include "games/updater_choices.h"
#include "state/core.h"
#include "views/reply_json.h"
#include "views/updater_records.h"

namespace brenmar::commands {
namespace {

// Record may be any type that has a reply_json overload.
template <typename Record>
CommandOutcome reply_or_error(const std::expected<Record, CommandError>& result) {
  if (!result) return result.error();
  return CommandOutcome::reply(reply_json(*result));
}

}  // namespace

CommandOutcome addon_set(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  // Read after addon, so when both are bad the answer is the error about addon.
  auto who = text_arg(call.args, call.name, "who");
  if (!who) return who.error();
  return reply_or_error(set_addon_updater(*call.core, *addon, *who));
}

CommandOutcome addon_take_over(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  return reply_or_error(take_over_addons(*call.core, *addon));
}

CommandOutcome addon_updates_open(const CommandCall& call) {
  auto who = text_arg(call.args, call.name, "who");
  if (!who) return who.error();
  // Only a failure is passed on; success answers null, so the record helper is not used here.
  if (auto opened = open_manager(*call.core, *who); !opened) return opened.error();
  return CommandOutcome::reply_null();
}

CommandOutcome addon_updates_state(const CommandCall& call) {
  // This reply has no error branch: addon_updates_reply gives the record directly.
  return CommandOutcome::reply(reply_json(addon_updates_reply(*call.core)));
}

CommandOutcome addon_takeover_plan(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  return reply_or_error(plan_takeover(*call.core, *addon));
}

CommandOutcome addon_updates_choose(const CommandCall& call) {
  auto who = text_arg(call.args, call.name, "who");
  if (!who) return who.error();
  return reply_or_error(choose_updater(*call.core, *who));
}

CommandOutcome addon_updates_dismiss(const CommandCall& call) {
  return reply_or_error(dismiss_updater_question(*call.core));
}

}  // namespace brenmar::commands
