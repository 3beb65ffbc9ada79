/*
 * Answers the games bar's commands by calling the game functions on the shared core and writing
 * their results as reply records. Handlers that take a flavor extract every argument first and
 * then turn the key into a flavor with flavor_of, whose error is already a finished outcome. The
 * game list has two entry points that write the same reply: a quick one that may decline, and a
 * full one that obtains the selection itself.
 */
#include "commands/game_commands.h"

#include <optional>
#include <string>
#include <string_view>

#include "game/flavor.h"
#include "games/game_changes.h"
#include "games/game_folders.h"
#include "games/game_rows.h"
#include "install/install_inputs.h"
#include "state/core.h"
#include "views/game_records.h"
#include "views/reply_json.h"

namespace brenmar::commands {
namespace {

// The flavor argument's closed set: a text that is exactly one of the three keys. A
// handler checks it only once every argument is extracted, so a missing argument is
// refused as such whatever the flavor says.
std::expected<const GameFlavor*, CommandOutcome> flavor_of(std::string_view key) {
  // The lookup gives null for an unknown key. Turning that into an error here means that callers
  // holding a value can dereference the pointer without another check.
  const GameFlavor* flavor = flavor_from_key(key);
  if (flavor == nullptr) return std::unexpected(CommandOutcome(CommandError::invalid_request()));
  return flavor;
}

// Serves results whose record type has its own reply_json overload; the error, if there is one,
// becomes the outcome unchanged.
template <typename Record>
CommandOutcome reply_or_error(const std::expected<Record, CommandError>& result) {
  if (!result) return result.error();
  return CommandOutcome::reply(reply_json(*result));
}

// Lists of games need their own helper because the rows are wrapped in GamesReply before they are
// written.
CommandOutcome games_reply(const std::expected<std::vector<KnownGame>, CommandError>& rows) {
  if (!rows) return rows.error();
  return CommandOutcome::reply(reply_json(GamesReply{*rows}));
}

}  // namespace

CommandOutcome game_list(const CommandCall& call) {
  return CommandOutcome::reply(reply_json(game_list_reply(selected_flavor(*call.core))));
}

std::optional<CommandOutcome> game_list_known(const CommandCall& call) {
  // Held means a first-use choice is running: waiting for it would stall the window.
  const std::optional<const GameFlavor*> selected = call.core->selected_game.try_copy();
  // Two different cases decline here: an empty optional means the lock was held, and a null
  // pointer means that no game has been selected yet. Either way nothing is answered, and
  // game_list does the work on the pool.
  if (!selected.has_value() || *selected == nullptr) return std::nullopt;
  return CommandOutcome::reply(reply_json(game_list_reply(**selected)));
}

CommandOutcome game_scan(const CommandCall& call) {
  return CommandOutcome::reply(reply_json(GameScanReply{scan_for_games(*call.core)}));
}

CommandOutcome game_show(const CommandCall& call) {
  auto key = text_arg(call.args, call.name, "flavor");
  if (!key) return key.error();
  auto act = text_arg(call.args, call.name, "act");
  if (!act) return act.error();
  // With an unknown flavor and no act, the call has already ended with the error for act, because
  // the flavor is looked up last.
  auto flavor = flavor_of(*key);
  if (!flavor) return flavor.error();
  // The first dereference opens the expected and the second follows the flavor pointer inside it.
  return null_or_error(show_game_folder(*call.core, **flavor, *act));
}

CommandOutcome games_seen(const CommandCall& call) {
  return games_reply(mark_games_seen(*call.core));
}

CommandOutcome game_offer(const CommandCall& call) {
  const std::optional<GameOffer> offer = find_game_offer(*call.core);
  // Having nothing to offer is a normal answer and not an error, so the page must accept null as
  // well as an offer record.
  if (!offer) return CommandOutcome::reply_null();
  return CommandOutcome::reply(reply_json(*offer));
}

CommandOutcome game_select(const CommandCall& call) {
  auto key = text_arg(call.args, call.name, "flavor");
  if (!key) return key.error();
  auto flavor = flavor_of(*key);
  if (!flavor) return flavor.error();
  return reply_or_error(select_game(*call.core, **flavor));
}

CommandOutcome games_state(const CommandCall& call) {
  // Reading the known games has no error path here, so the rows go straight into the reply without
  // games_reply.
  return CommandOutcome::reply(reply_json(GamesReply{known_games(*call.core)}));
}

CommandOutcome game_remove(const CommandCall& call) {
  auto key = text_arg(call.args, call.name, "flavor");
  if (!key) return key.error();
  auto flavor = flavor_of(*key);
  if (!flavor) return flavor.error();
  return games_reply(remove_game(*call.core, **flavor));
}

CommandOutcome game_use_folder(const CommandCall& call) {
  auto key = text_arg(call.args, call.name, "flavor");
  if (!key) return key.error();
  auto folder = text_arg(call.args, call.name, "folder");
  if (!folder) return folder.error();
  auto flavor = flavor_of(*key);
  if (!flavor) return flavor.error();
  return null_or_error(use_game_folder(*call.core, **flavor, *folder));
}

CommandOutcome game_choose_folder(const CommandCall& call) {
  return reply_or_error(choose_game_folder(*call.core));
}

}  // namespace brenmar::commands
