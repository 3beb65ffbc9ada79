// GameFolderReads: what the install view reads from the selected game's folder (the
// installed record, the add-on folders' facts, the rows' checks for local changes,
// the time of the data add-on's Pack.lua), kept from one view to the next while the
// folder watcher sees nothing change, so that an unchanged view neither lists nor
// walks the add-on folders and reads none of their files again.
//
// of() answers the kept reads when they are of the same game folder and nothing
// watched changed since they were made; otherwise it arms the watch first (the game
// folder, its record folder, Interface, Interface/AddOns and every folder below it,
// never through a link) and then reads afresh, so a change made while reading shows
// in the next view. Below an AddOns folder holding more than kMaxWatchedFolders
// folders (or more than the system lets this program watch) only the add-on folders
// themselves are watched: their facts are kept, and the checks for local changes walk
// the files again for every view.
// The facts fill in as views ask (see AddonFolderFacts), each question read once per
// change. Without a watcher every call reads afresh. forget() drops what is kept (an
// explicit rescan). Kept in a Core slot; the holder of that slot takes no other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "addons/installed_record.h"
#include "addons/row_state.h"
#include "game/addon_folder_facts.h"
#include "platform/folder_watcher.h"

namespace brenmar {

struct GameFolderRead {
  std::filesystem::path game_folder;
  InstalledRecord record;
  AddonFolderFacts facts;
  LocalChangeAnswers local_changes;
  std::optional<std::int64_t> installed_at;  // pack_lua_modified_ms
};

inline constexpr std::size_t kMaxWatchedFolders = 16'384;

class GameFolderReads {
 public:
  explicit GameFolderReads(std::unique_ptr<FolderWatcher> watcher = nullptr) : watcher_(std::move(watcher)) {}

  GameFolderRead& of(const std::filesystem::path& game_folder);
  void forget() { kept_.reset(); }

 private:
  bool arm(const std::filesystem::path& game_folder);

  std::unique_ptr<FolderWatcher> watcher_;
  std::optional<GameFolderRead> kept_;
  bool trusted_ = false;  // the watch covers every folder kept_ was read from
  bool deep_ = false;     // and every folder below the add-on folders
};

}  // namespace brenmar
