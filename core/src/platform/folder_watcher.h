// FolderWatcher: whether anything changed in a set of folders since they were armed,
// so that what was read from them can be kept until it did.
//
// watch() starts over with the given folders: it forgets what it watched and every
// change seen, then watches each folder's own entries (one created, removed, renamed,
// written or given new attributes) and the folder itself (removed or moved). Entries
// of sub-folders are not watched: pass those folders too. Reading never counts as a
// change, and no folder is reached through a symbolic link.
//
// changed() is true once anything changed in a watched folder since the last watch(),
// and also when a folder could not be watched or the system lost changes (its queue
// overflowed): a caller that arms the watch before it reads, and trusts its reading
// only while changed() is false, never misses a change. Not safe to share between
// threads.
#pragma once

#include <filesystem>
#include <memory>
#include <span>

namespace brenmar {

class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  virtual void watch(std::span<const std::filesystem::path> folders) = 0;
  virtual bool changed() = 0;
};

// The Linux watcher, over inotify; every call answers without waiting.
std::unique_ptr<FolderWatcher> make_inotify_watcher();

}  // namespace brenmar
