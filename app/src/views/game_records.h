// The reply records of the games bar and the game folder commands: game_list,
// games_state, game_offer, game_scan and game_choose_folder.
//
// Plain values; reply_json gives each one's JSON value with its members in the order
// the page reads them, and write_reply (views/reply_json.h) its text.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json_value.h"
#include "views/install_records.h"
#include "views/reply_json.h"

namespace brenmar {

struct GameLabel {
  std::string id;    // flavor key
  std::string name;  // flavor label
  friend bool operator==(const GameLabel&, const GameLabel&) = default;
};

struct GameListReply {
  GameLabel selected;
  std::vector<GameLabel> games;  // every flavor, in table order
  friend bool operator==(const GameListReply&, const GameListReply&) = default;
};

// One known installation.
struct KnownGame {
  std::string id;
  std::string name;
  std::string path;
  std::optional<std::string> backups;  // none until the backups folder exists
  bool in_use = false;
  bool is_new = false;  // member "new"
  friend bool operator==(const KnownGame&, const KnownGame&) = default;
};

struct GamesReply {
  std::vector<KnownGame> games;
  friend bool operator==(const GamesReply&, const GamesReply&) = default;
};

// A flavor played for the first time; the game_offer reply is null without one.
struct GameOffer {
  GameLabel offered;
  std::string offered_path;
  GameLabel in_use;
  std::string in_use_path;
  friend bool operator==(const GameOffer&, const GameOffer&) = default;
};

struct ScannedFolder {
  std::string label;  // the folder label of the product found there
  std::string path;
  bool used = false;  // the flavor's current game folder
  friend bool operator==(const ScannedFolder&, const ScannedFolder&) = default;
};

struct ScannedGame {
  std::string id;
  std::string name;
  std::vector<ScannedFolder> folders;
  friend bool operator==(const ScannedGame&, const ScannedGame&) = default;
};

struct GameScanReply {
  std::vector<ScannedGame> games;  // one per flavor
  friend bool operator==(const GameScanReply&, const GameScanReply&) = default;
};

// The game_choose_folder reply: exactly one of its two forms is ever written.
struct FolderChoiceReply {
  // {"kept": <the selected game's view>} or {"several": {"games": [...]}}.
  std::variant<InstallView, std::vector<ScannedGame>> choice;
  friend bool operator==(const FolderChoiceReply&, const FolderChoiceReply&) = default;
};

JsonValue reply_json(const GameLabel& label);
JsonValue reply_json(const GameListReply& reply);
JsonValue reply_json(const KnownGame& game);
JsonValue reply_json(const GamesReply& reply);
JsonValue reply_json(const GameOffer& offer);
JsonValue reply_json(const ScannedFolder& folder);
JsonValue reply_json(const ScannedGame& game);
JsonValue reply_json(const GameScanReply& reply);
JsonValue reply_json(const FolderChoiceReply& reply);

}  // namespace brenmar
