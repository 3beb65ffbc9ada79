#include "state/game_folder_reads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>

#include "addons/work_folder.h"
#include "file_names/file_name_rules.h"
#include "files/files.h"
#include "game/name_lookup.h"
#include "game/toc.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// The device and inode of `folder` and of each folder above it, each looked at without
// following a link (a link on the path is itself one of them, and the folders after
// it are those it leads to); a part that cannot be looked at counts as none.
std::vector<std::pair<dev_t, ino_t>> identity_of(const fs::path& folder) {
  std::vector<std::pair<dev_t, ino_t>> identity;
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) == 0) {
      identity.emplace_back(st.st_dev, st.st_ino);
    } else {
      identity.emplace_back(0, 0);
    }
  }
  return identity;
}

// What follows `folder` + "/" in `path`, when `path` lies below `folder`.
std::optional<std::string_view> below(const std::string& path, const fs::path& folder) {
  const std::string& top = folder.native();
  if (path.size() <= top.size() + 1 || path.compare(0, top.size(), top) != 0 || path[top.size()] != '/') {
    return std::nullopt;
  }
  return std::string_view(path).substr(top.size() + 1);
}

std::string_view first_part(std::string_view relative) {
  return relative.substr(0, relative.find('/'));
}

}  // namespace

bool GameFolderReads::arm(const fs::path& game_folder) {
  if (!arm_folders(game_folder, true)) return false;
  // More folders below the add-on folders than can be watched: the add-on folders alone.
  return deep_ || arm_folders(game_folder, false);
}

bool GameFolderReads::arm_folders(const fs::path& game_folder, bool deep) {
  watcher_->reset();
  deep_ = deep;
  record_folder_ = game_folder / kWorkFolder;
  interface_.reset();
  addons_.reset();
  if (!watcher_->watch(game_folder)) return false;
  if (is_real_folder(record_folder_) && !watcher_->watch(record_folder_)) return false;
  // Interface and AddOns under the spelling the readers find, each watched before it is
  // looked in, so that one appearing later is a change of the folder above it.
  const std::optional<fs::path> interface = find_entry_ignoring_case(game_folder, "Interface");
  if (!interface.has_value() || !is_real_folder(*interface)) return true;
  if (!watcher_->watch(*interface)) return false;
  interface_ = *interface;
  const std::optional<fs::path> addons = find_entry_ignoring_case(*interface, "AddOns");
  if (!addons.has_value() || !is_real_folder(*addons)) return true;
  if (!watcher_->watch(*addons)) return false;
  addons_ = *addons;
  const auto entries = list_folder(*addons);
  if (!entries.has_value()) return false;
  std::vector<fs::path> addon_folders;
  for (const FolderEntry& entry : *entries) {
    // A link to a folder is no add-on folder of the game (the readers do not follow it).
    if (entry.type != EntryType::Folder) continue;
    fs::path folder = *addons / entry.name;
    if (!watcher_->watch(folder)) return false;
    addon_folders.push_back(std::move(folder));
  }
  for (const fs::path& folder : addon_folders) {
    if (!deep_) break;
    deep_ = watch_below(folder);
  }
  return true;
}

bool GameFolderReads::watch_below(const fs::path& top) {
  std::vector<fs::path> pending{top};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    const auto entries = list_folder(folder);
    if (!entries.has_value()) {
      // Gone since its folder was listed: its folder's watch reported that.
      if (entries.error() == ENOENT || entries.error() == ENOTDIR) continue;
      return false;
    }
    for (const FolderEntry& entry : *entries) {
      if (entry.type != EntryType::Folder) continue;
      if (watcher_->watched() >= kMaxWatchedFolders) return false;
      fs::path inner = folder / entry.name;
      if (!watcher_->watch(inner)) return false;
      pending.push_back(std::move(inner));
    }
  }
  return true;
}

bool GameFolderReads::rewatch_addon_folder(const fs::path& folder, bool top) {
  if (!is_real_folder(folder)) return true;  // gone, or a link no reader follows
  if (!top && watcher_->watched() >= kMaxWatchedFolders) return false;
  if (!watcher_->watch(folder)) return false;
  return !deep_ || watch_below(folder);
}

bool GameFolderReads::apply(const FolderChanges& changes) {
  if (changes.all) return false;
  const fs::path& game_folder = kept_->game_folder;
  std::set<std::string, std::less<>> touched;  // add-on folder names
  std::set<fs::path> rewatch;                  // folders below AddOns that came, went or moved
  bool record = false;
  bool record_folder = false;
  for (const FolderChange& change : changes.changes) {
    const std::string& path = change.path.native();
    if (addons_.has_value()) {
      if (const std::optional<std::string_view> rest = below(path, *addons_)) {
        const std::string_view name = first_part(*rest);
        touched.emplace(name);
        // Only the add-on folders themselves are watched unless the watch goes deep.
        if (change.folder && (deep_ || name == *rest)) rewatch.insert(change.path);
        continue;
      }
      if (path == addons_->native()) return false;
    }
    const fs::path parent = change.path.parent_path();
    if (path == game_folder.native()) return false;
    if (interface_.has_value() && (path == interface_->native() || parent == *interface_)) return false;
    if (path == record_folder_.native()) {
      record = record_folder = true;
    } else if (parent == record_folder_) {
      record = true;
    } else if (parent == game_folder && fold_name(change.path.filename().native()) == fold_name("Interface")) {
      return false;  // an Interface folder came or went, under any spelling
    }
    // Anything else is not read: the game's other entries, a folder that left AddOns.
  }

  if (record_folder) {
    watcher_->forget(record_folder_);
    if (is_real_folder(record_folder_) && !watcher_->watch(record_folder_)) return false;
  }
  // The watches of a folder that came, went or moved are redone from what is there now;
  // those below another such folder come with it.
  std::vector<fs::path> redo;
  for (const fs::path& folder : rewatch) {
    const bool inside = std::any_of(redo.begin(), redo.end(),
                                    [&](const fs::path& outer) { return below(folder.native(), outer).has_value(); });
    if (!inside) redo.push_back(folder);
  }
  for (const fs::path& folder : redo) watcher_->forget(folder);
  for (const fs::path& folder : redo) {
    if (!rewatch_addon_folder(folder, folder.parent_path() == *addons_)) return false;
  }

  for (const std::string& name : touched) {
    kept_->facts.forget(name);
    kept_->local_changes.forget(name);
  }
  if (record) {
    InstalledRecord fresh = read_installed_record(game_folder);
    kept_->local_changes.keep_same(kept_->record, fresh);
    kept_->record = std::move(fresh);
  }
  if (!touched.empty() || record) kept_->installed_at = pack_lua_modified_ms(game_folder);
  return true;
}

GameFolderRead& GameFolderReads::of(const fs::path& game_folder, std::int64_t now_ms) {
  Identity identity;
  if (watcher_ != nullptr) identity = identity_of(game_folder);
  const bool young = now_ms >= read_at_ && now_ms - read_at_ < kKeptReadLifeMs;
  if (watcher_ != nullptr && kept_.has_value() && trusted_ && young && kept_->game_folder == game_folder &&
      identity == identity_ && apply(watcher_->take_changes())) {
    // Unwatched folders below the add-on folders: their files are walked again. A walk
    // lists afresh what this view did not read: the kept facts' listings are an earlier
    // view's.
    if (!deep_) kept_->local_changes = LocalChangeAnswers();
    kept_->facts.drop_listings();
    return *kept_;
  }
  kept_.reset();
  identity_ = std::move(identity);
  read_at_ = now_ms;
  trusted_ = watcher_ != nullptr && arm(game_folder);
  kept_.emplace(GameFolderRead{game_folder, read_installed_record(game_folder),
                               AddonFolderFacts::of_game_folder(game_folder), LocalChangeAnswers(),
                               pack_lua_modified_ms(game_folder)});
  return *kept_;
}

}  // namespace brenmar
