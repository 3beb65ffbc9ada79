#include "state/game_folder_reads.h"

#include <fcntl.h>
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

void GameFolderReads::note_file_system(int folder_fd, std::string_view name) {
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0) return;
  const auto [known, fresh] = devices_.try_emplace(st.st_dev, true);
  if (fresh) known->second = watch_sees_every_change(folder_fd);
  if (known->second) return;
  if (name.empty()) {
    all_unvouched_ = true;
  } else {
    unvouched_.emplace(name);
  }
}

void GameFolderReads::note_file_system(const fs::path& folder, std::string_view name) {
  const auto fd = open_real_folder(AT_FDCWD, folder.c_str());
  if (fd.has_value()) note_file_system(fd->get(), name);
}

bool GameFolderReads::arm(const fs::path& game_folder) {
  watcher_->reset();
  record_folder_ = game_folder / kWorkFolder;
  interface_.reset();
  addons_.reset();
  shallow_.clear();
  unvouched_.clear();
  all_unvouched_ = false;
  devices_.clear();
  if (!watcher_->watch(game_folder)) return false;
  note_file_system(game_folder, {});
  if (is_real_folder(record_folder_)) {
    if (!watcher_->watch(record_folder_)) return false;
    // The program replaces the record whole, with one link; another link to it is
    // written where no watch sees it.
    if (const auto fd = open_real_folder(AT_FDCWD, record_folder_.c_str()); fd.has_value()) {
      note_file_system(fd->get(), {});
      const auto entries = read_open_folder(fd->get(), true);
      if (entries.has_value() &&
          std::any_of(entries->begin(), entries->end(), [](const LookedEntry& e) { return e.shared; })) {
        all_unvouched_ = true;
      }
    }
  }
  // Interface and AddOns under the spelling the readers find, each watched before it is
  // looked in, so that one appearing later is a change of the folder above it.
  const std::optional<fs::path> interface = find_entry_ignoring_case(game_folder, "Interface");
  if (!interface.has_value() || !is_real_folder(*interface)) return true;
  if (!watcher_->watch(*interface)) return false;
  interface_ = *interface;
  note_file_system(*interface, {});
  const std::optional<fs::path> addons = find_entry_ignoring_case(*interface, "AddOns");
  if (!addons.has_value() || !is_real_folder(*addons)) return true;
  if (!watcher_->watch(*addons)) return false;
  addons_ = *addons;
  note_file_system(*addons, {});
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
  // The add-on folders first, each one's folders below as far as the count allows.
  for (const fs::path& folder : addon_folders) {
    if (!watch_below(folder)) shallow_.insert(folder.filename().native());
  }
  return true;
}

bool GameFolderReads::watch_below(const fs::path& top) {
  const std::string name = top.filename().native();
  std::vector<fs::path> pending{top};
  std::vector<fs::path> inner_watched;  // those right below top, to take back
  bool whole = true;
  while (whole && !pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    const auto fd = open_real_folder(AT_FDCWD, folder.c_str());
    std::expected<std::vector<LookedEntry>, int> entries = std::unexpected(fd.has_value() ? 0 : fd.error());
    if (fd.has_value()) entries = read_open_folder(fd->get(), true);
    if (!entries.has_value()) {
      // Gone since its folder was listed: its folder's watch reported that.
      if (entries.error() == ENOENT || entries.error() == ENOTDIR) continue;
      whole = false;
      break;
    }
    note_file_system(fd->get(), name);
    for (const LookedEntry& entry : *entries) {
      if (entry.shared) unvouched_.insert(name);
      if (entry.type != EntryType::Folder) continue;
      fs::path inner = folder / entry.name;
      if (watcher_->watched() >= kMaxWatchedFolders || !watcher_->watch(inner)) {
        whole = false;
        break;
      }
      if (folder == top) inner_watched.push_back(inner);
      pending.push_back(std::move(inner));
    }
  }
  if (whole) return true;
  // Their watches serve nothing once the add-on is walked for every view.
  for (const fs::path& folder : inner_watched) watcher_->forget(folder);
  return false;
}

bool GameFolderReads::rewatch_addon_folder(const fs::path& folder, const std::string& name) {
  const fs::path top = *addons_ / name;
  if (folder == top) {
    shallow_.erase(name);
    unvouched_.erase(name);
  }
  if (!is_real_folder(folder)) return true;  // gone, or a link no reader follows
  if (folder == top) {
    if (!watcher_->watch(folder)) return false;
    if (!watch_below(folder)) shallow_.insert(name);
    return true;
  }
  if (shallow_.contains(name)) return true;
  if (watcher_->watched() < kMaxWatchedFolders && watcher_->watch(folder) && watch_below(folder)) return true;
  // The add-on's folders below no longer all fit: walked for every view from now on.
  watcher_->forget(folder);
  if (const auto entries = list_folder(top); entries.has_value()) {
    for (const FolderEntry& entry : *entries) {
      if (entry.type == EntryType::Folder) watcher_->forget(top / entry.name);
    }
  }
  shallow_.insert(name);
  return true;
}

bool GameFolderReads::age_out(std::int64_t now_ms) {
  if (all_unvouched_) return false;
  for (const std::string& name : unvouched_) {
    kept_->facts.forget(name);
    kept_->local_changes.forget(name);
  }
  if (!unvouched_.empty()) kept_->installed_at = pack_lua_modified_ms(kept_->game_folder);
  read_at_ = now_ms;
  return true;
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
        // Only the add-on folder itself is watched when its folders below are not.
        if (change.folder && (!shallow_.contains(name) || name == *rest)) rewatch.insert(change.path);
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
    const std::string name(first_part(*below(folder.native(), *addons_)));
    if (!rewatch_addon_folder(folder, name)) return false;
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
  if (watcher_ != nullptr && kept_.has_value() && trusted_ && kept_->game_folder == game_folder &&
      identity == identity_ && apply(watcher_->take_changes())) {
    const bool young = now_ms >= read_at_ && now_ms - read_at_ < kKeptReadLifeMs;
    if (young || age_out(now_ms)) {
      // Unwatched folders below an add-on folder: its files are walked again. A walk
      // lists afresh what this view did not read: the kept facts' listings are an
      // earlier view's.
      for (const std::string& name : shallow_) kept_->local_changes.forget(name);
      kept_->facts.drop_listings();
      return *kept_;
    }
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
