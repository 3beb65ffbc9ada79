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
// What no watch sees shows when the kept reads reach their age, kKeptReadLifeMs of
// the clock (ten of the page's 4-second reads; a clock set back counts as that time
// passed). The watch is kept then, since it reported every change it saw, and only
// what it cannot vouch for is read again: the add-on folders holding a file with more
// than one link (edited through another link, from another folder, it sends no event
// here) and those on a file system that reports no changes to a watch (a network or
// FUSE file system, an overlay); everything is read afresh when the game folder, its
// record folder, Interface or AddOns is on such a file system or the record has more
// than one link. Links are known as the watch listed the files: a file given a second
// link from outside after that is seen as shared once its folder changed.
//
// Below the add-on folders at most kMaxWatchedFolders folders are watched in all (or
// as many as the system lets this program watch), add-on by add-on: the facts of
// every add-on folder are kept, and the checks for local changes of an add-on whose
// folders below could not all be watched walk its files again for every view. The
// facts fill in as views ask (see AddonFolderFacts), each question read once per
// change. Without a watcher every call reads afresh. forget() drops what is kept (a
// rescan, a check for updates, a scan for games, a game folder chosen again). Kept in a
// Core slot; the holder of that slot takes no other.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
  // cannot be watched (nothing read can then be kept). Starts over.
  bool arm(const std::filesystem::path& game_folder);
  // Watches the folders below the add-on folder `top` (watched already), noting in
  // unvouched_ what a watch cannot vouch for there; false, with none of them watched,
  // when they cannot all be.
  bool watch_below(const std::filesystem::path& top);
  // Notes what is read from the folder open at `folder_fd` as unvouched when its file
  // system does not report its changes: the add-on `name`'s, or everything (empty).
  void note_file_system(int folder_fd, std::string_view name);
  void note_file_system(const std::filesystem::path& folder, std::string_view name);
  // Drops what the changes touched and redoes their watches; false when everything is
  // to be read afresh.
  bool apply(const FolderChanges& changes);
  bool rewatch_addon_folder(const std::filesystem::path& folder, const std::string& name);
  // The kept reads reached their age: drops what the watch cannot vouch for and ages
  // them anew; false when that is everything.
  bool age_out(std::int64_t now_ms);

  std::unique_ptr<FolderWatcher> watcher_;
  std::optional<GameFolderRead> kept_;
  Identity identity_;  // of the game folder and each folder above it, as read
  std::int64_t read_at_ = 0;
  bool trusted_ = false;  // the watch covers every folder kept_ was read from
  std::filesystem::path record_folder_;
  std::optional<std::filesystem::path> interface_;  // as spelled on disk
  std::optional<std::filesystem::path> addons_;
  // Add-on folders (as named on disk) whose folders below are not all watched, and
  // those holding what the watch cannot vouch for; whether the game's own folders or
  // the record are such.
  std::set<std::string, std::less<>> shallow_;
  std::set<std::string, std::less<>> unvouched_;
  bool all_unvouched_ = false;
  std::map<dev_t, bool> devices_;  // whether each file system met reports its changes
};

}  // namespace brenmar
