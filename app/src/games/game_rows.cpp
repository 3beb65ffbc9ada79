/*
 * Builds the rows of the games lists from the flavors, their folders and the settings. The lists
 * of folders, known games and scan results walk game_flavors(), so they share its order, and
 * flavors are matched by address. Passing one GameDetection along lets several lookups work from
 * the same detection. Only known_games writes to the settings.
 */
#include "games/game_rows.h"

#include <algorithm>
#include <optional>
#include <string>

#include "addons/work_folder.h"
#include "files/files.h"
#include "install/install_inputs.h"
#include "settings/settings_accessors.h"

namespace brenmar {
GameLabel game_label(const GameFlavor& flavor) {
  return {std::string(flavor.key), std::string(flavor.label)};
}

GameListReply game_list_reply(const GameFlavor& selected) {
  GameListReply reply{game_label(selected), {}};
  for (const GameFlavor& flavor : game_flavors()) reply.games.push_back(game_label(flavor));
  return reply;
}

std::vector<FlavorFolder> flavor_folders(const Core& core) {
  GameDetection detection(core);
  return flavor_folders(core, detection);
}

std::vector<FlavorFolder> flavor_folders(const Core& core, GameDetection& detection) {
  std::vector<FlavorFolder> pairs;
  for (const GameFlavor& flavor : game_flavors()) {
    // A flavor without a folder gets no entry, so the result can be shorter than game_flavors().
    if (auto folder = game_folder_of(core, flavor, detection)) pairs.push_back({&flavor, std::move(*folder)});
  }
  return pairs;
}

std::vector<const GameFlavor*> played_flavors(std::span<const FlavorFolder> folders) {
  std::vector<const GameFlavor*> played;
  for (const FlavorFolder& pair : folders) {
    if (wtf_folder_exists(pair.folder)) played.push_back(pair.flavor);
  }
  return played;
}

std::vector<KnownGame> known_games(Core& core) {
  GameDetection detection(core);
  const std::vector<FlavorFolder> pairs = flavor_folders(core, detection);
  std::vector<std::string> seen;
  if (core.settings != nullptr) {
    // A missing list differs from an empty one: missing means nothing was recorded yet. The
    // flavors found now then count as seen, so none is flagged new. If two are found on that call
    // and a third folder appears later, only the third is new. `seen` is filled before the save,
    // so this call answers the same when the save fails.
    if (auto stored = settings_seen_games(*core.settings)) {
      seen = std::move(*stored);
    } else {
      std::vector<const GameFlavor*> flavors;
      for (const FlavorFolder& pair : pairs) {
        flavors.push_back(pair.flavor);
        seen.emplace_back(pair.flavor->key);
      }
      (void)settings_add_seen_games(*core.settings, flavors);
    }
  }
  // Uses the detection that produced `pairs`, so the selected flavor and the rows rest on the same
  // findings.
  const GameFlavor& selected = selected_flavor(core, detection);
  std::vector<KnownGame> rows;
  for (const FlavorFolder& pair : pairs) {
    KnownGame row;
    row.id = std::string(pair.flavor->key);
    row.name = std::string(pair.flavor->label);
    row.path = pair.folder.string();
    // The path is given only when the backups folder exists; otherwise the field keeps its
    // default.
    if (const std::filesystem::path backups = backups_folder(pair.folder); is_real_folder(backups)) {
      row.backups = backups.string();
    }
    row.in_use = pair.flavor == &selected;
    row.is_new = !row.in_use && std::find(seen.begin(), seen.end(), pair.flavor->key) == seen.end();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ScannedGame> scanned_games_view(const Core& core, std::span<const GameInstall> found) {
  std::vector<ScannedGame> games;
  for (const GameFlavor& flavor : game_flavors()) {
    const std::optional<std::filesystem::path> current = game_folder_of(core, flavor);
    // A flavor the scan did not find still gets a row, with an empty folder list.
    ScannedGame game{std::string(flavor.key), std::string(flavor.label), {}};
    for (const GameInstall& install : found) {
      if (install.flavor != &flavor) continue;
      // Marks the folder the flavor uses now. Without a current folder every found one is unused.
      const bool used = current.has_value() && same_game_folder(current->string(), install.folder.string());
      game.folders.push_back({install.label, install.folder.string(), used});
    }
    games.push_back(std::move(game));
  }
  return games;
}

}  // namespace brenmar
