/*
 * Turns the records of the game commands into JSON trees, with labels and folders nested inside
 * the larger replies. One reply, the folder choice, has two shapes, and the key it is written
 * under tells the page which one it got.
 */
#include "views/game_records.h"

namespace brenmar {

JsonValue reply_json(const GameLabel& label) {
  return JsonValue(JsonObject{
      {"id", reply_text(label.id)},
      {"name", reply_text(label.name)},
  });
}

JsonValue reply_json(const GameListReply& reply) {
  return JsonValue(JsonObject{
      {"selected", reply_json(reply.selected)},
      {"games", reply_list(reply.games)},
  });
}

// `is_new` is written as "new", a C++ keyword that cannot name a field. `backups` is handed on as
// an optional, so a game without a backups folder keeps the member.
JsonValue reply_json(const KnownGame& game) {
  return JsonValue(JsonObject{
      {"id", reply_text(game.id)},
      {"name", reply_text(game.name)},
      {"path", reply_text(game.path)},
      {"backups", reply_text(game.backups)},
      {"inUse", game.in_use},
      {"new", game.is_new},
  });
}

// The list is wrapped in an object, so the reply is an object even with no games.
JsonValue reply_json(const GamesReply& reply) {
  return JsonValue(JsonObject{{"games", reply_list(reply.games)}});
}

JsonValue reply_json(const GameOffer& offer) {
  return JsonValue(JsonObject{
      {"offered", reply_json(offer.offered)},
      {"offeredPath", reply_text(offer.offered_path)},
      {"inUse", reply_json(offer.in_use)},
      {"inUsePath", reply_text(offer.in_use_path)},
  });
}

JsonValue reply_json(const ScannedFolder& folder) {
  return JsonValue(JsonObject{
      {"label", reply_text(folder.label)},
      {"path", reply_text(folder.path)},
      {"used", folder.used},
  });
}

JsonValue reply_json(const ScannedGame& game) {
  return JsonValue(JsonObject{
      {"id", reply_text(game.id)},
      {"name", reply_text(game.name)},
      {"folders", reply_list(game.folders)},
  });
}

JsonValue reply_json(const GameScanReply& reply) {
  return JsonValue(JsonObject{{"games", reply_list(reply.games)}});
}

JsonValue reply_json(const FolderChoiceReply& reply) {
  // The variant's alternative decides the form, not its contents: an empty game list is still
  // written as "several". Once get_if has ruled out InstallView, the std::get below finds the
  // list.
  if (const auto* kept = std::get_if<InstallView>(&reply.choice)) {
    return JsonValue(JsonObject{{"kept", reply_json(*kept)}});
  }
  const auto& games = std::get<std::vector<ScannedGame>>(reply.choice);
  return JsonValue(JsonObject{{"several", JsonValue(JsonObject{{"games", reply_list(games)}})}});
}

}  // namespace brenmar
