// FolderWatcher: what changed in a set of watched folders, and where, so that what was
// read from them can be kept until it changed and read again only where it did.
//
// watch() adds one folder: its own entries (one created, removed, renamed, written or
// given new attributes) and the folder itself (removed or moved). Entries of its
// sub-folders are not watched: add those too. No folder is reached through a symbolic
// link. A caller that watches a folder before it lists or reads it misses nothing: a
// change made before the watch is in what it reads, one made after is reported.
// forget() stops watching a folder and every watched folder below it; reset() forgets
// every watch and every change not yet taken, and starts watching the mount table.
// watched() is how many folders are watched.
//
// take_changes() gives what changed since it was last called (or since reset()): each
// changed entry by its path (the watched folder's path and the entry's name) and each
// watched folder that was itself removed or moved by its own path, marked `folder`
// when a folder appeared or went there (the watches at and below that path must be
// redone). `all` when the watcher cannot tell what changed: before the first reset(),
// when the system lost changes (its queue overflowed), a watched folder's file system
// went away, or the mount table changed (a mount over a watched folder shows in none of
// them). `all` stays set until reset(). Reading never counts as a change. Not safe to
// share between threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace brenmar {

struct FolderChange {
  std::filesystem::path path;
  bool folder = false;  // a folder appeared, went or moved here
  friend bool operator==(const FolderChange&, const FolderChange&) = default;
};

struct FolderChanges {
  bool all = false;
  std::vector<FolderChange> changes;  // in the order they happened
};

class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  virtual void reset() = 0;
  // False when the folder cannot be watched (gone, not a folder, a link, or more
  // folders than the system lets this program watch); nothing is watched then.
  virtual bool watch(const std::filesystem::path& folder) = 0;
  virtual void forget(const std::filesystem::path& folder) = 0;
  virtual FolderChanges take_changes() = 0;
  virtual std::size_t watched() const = 0;
};

// Whether the file system of the folder open at `folder_fd` reports through inotify
// every change made to what it holds: not a network file system (changed from other
// machines), a FUSE file system (changed behind its daemon) or an overlay (its lower
// folders changed underneath). True when it cannot be told.
bool watch_sees_every_change(int folder_fd);

// The Linux watcher, over inotify and the pollable mount table of /proc/self; every
// call answers without waiting.
std::unique_ptr<FolderWatcher> make_inotify_watcher();

}  // namespace brenmar
