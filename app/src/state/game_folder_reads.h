// GameFolderReads: what the install view reads from the selected game's folder (the
// installed record, the add-on folders' facts, the rows' checks for local changes),
// kept from one view to the next and read again only where the folder watcher saw a
// change, so that an unchanged view neither lists nor walks the add-on folders and
// reads none of their files again.
//
// of() answers the kept reads when they are of the same game folder: the same path,
// and the same folders on it (the device and inode of the game folder and of each
// folder above it, looked at without following links at every call, so a folder on
// the path moved away and a copy moved in, or a link on the path pointed at a copy,
// reads afresh). Otherwise, and whenever the watcher cannot tell what changed (a mount
// or unmount anywhere among them), it arms the watch first (the game folder, its
// record folder, Interface and AddOns under the spelling that is read, every add-on
// folder and every folder below them, never through a link; each watched before it is
// listed) and then reads afresh, so a change made while reading shows in the next view.
// A reported change drops only what it touches: the facts and the checks of an add-on
// whose folder changed (and redoes the watches where a folder came or went), the record
// when its folder changed (keeping the checks of the entries it records as before); a
// change of the game folder's Interface, of Interface itself or of AddOns itself reads
// everything afresh.
//
// What no watch sees (a file edited through a hard link from another folder, a network
// file system changed from another machine) shows when the reads are made afresh
// anyway: kept reads serve views for kKeptReadLifeMs of the clock at most, ten of the
// page's 4-second reads; a clock set back counts as that time passed.
//
// Below an AddOns folder holding more than kMaxWatchedFolders folders (or more than the
// system lets this program watch) only the add-on folders themselves are watched: their
// facts are kept, and the checks for local changes walk the files again for every view.
// The facts fill in as views ask (see AddonFolderFacts), each question read once per
// change. Without a watcher every call reads afresh. forget() drops what is kept (a
// rescan, a check for updates, a scan for games, a game folder chosen again). Kept in a
// Core slot; the holder of that slot takes no other.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
inline constexpr std::int64_t kKeptReadLifeMs = 40'000;

class GameFolderReads {
 public:
  explicit GameFolderReads(std::unique_ptr<FolderWatcher> watcher = nullptr) : watcher_(std::move(watcher)) {}

  // `now_ms`: the clock's time, which ages the kept reads.
  GameFolderRead& of(const std::filesystem::path& game_folder, std::int64_t now_ms);
  void forget() { kept_.reset(); }

 private:
  using Identity = std::vector<std::pair<dev_t, ino_t>>;

  // Watches every folder the reads come from; false when one of those the reads need
  // cannot be watched (nothing read can then be kept). arm_folders starts over; with
  // `deep` it also tries the folders below the add-on folders and tells in deep_
  // whether it watched them all.
  bool arm(const std::filesystem::path& game_folder);
  bool arm_folders(const std::filesystem::path& game_folder, bool deep);
  bool watch_below(const std::filesystem::path& folder);
  // Drops what the changes touched and redoes their watches; false when everything is
  // to be read afresh.
  bool apply(const FolderChanges& changes);
  bool rewatch_addon_folder(const std::filesystem::path& folder, bool top);

  std::unique_ptr<FolderWatcher> watcher_;
  std::optional<GameFolderRead> kept_;
  Identity identity_;  // of the game folder and each folder above it, as read
  std::int64_t read_at_ = 0;
  bool trusted_ = false;  // the watch covers every folder kept_ was read from
  bool deep_ = false;     // and every folder below the add-on folders
  std::filesystem::path record_folder_;
  std::optional<std::filesystem::path> interface_;  // as spelled on disk
  std::optional<std::filesystem::path> addons_;
};

}  // namespace brenmar
