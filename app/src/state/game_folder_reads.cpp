#include "state/game_folder_reads.h"

#include <cstddef>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "game/toc.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

bool real_folder(const fs::path& path) {
  std::error_code failed;
  return fs::symlink_status(path, failed).type() == fs::file_type::directory;
}

// The folders whose changes change what the view reads of `game_folder`: the first
// `shallow` of them up to the add-on folders themselves, then, when `deep`, every
// folder below those, which the checks for local changes walk (unless there are too
// many of them to watch).
struct Watched {
  std::vector<fs::path> folders;
  std::size_t shallow = 0;
  bool deep = true;

  friend bool operator==(const Watched&, const Watched&) = default;
};

Watched watched_folders(const fs::path& game_folder) {
  Watched watched{{game_folder}};
  std::vector<fs::path>& folders = watched.folders;
  const fs::path record_folder = (game_folder / kInstalledRecordPath).parent_path();
  if (real_folder(record_folder)) folders.push_back(record_folder);
  const std::optional<fs::path> addons = addons_folder_of(game_folder);
  if (!addons.has_value()) {
    if (real_folder(game_folder / "Interface")) folders.push_back(game_folder / "Interface");
    watched.shallow = folders.size();
    return watched;
  }
  folders.push_back(addons->parent_path());
  folders.push_back(*addons);
  const std::size_t first_addon = folders.size();
  std::error_code failed;
  for (fs::directory_iterator it(*addons, failed), end; !failed && it != end; it.increment(failed)) {
    // A link to a folder is no add-on folder of the game (the readers do not follow it).
    if (it->is_directory(failed) && !it->is_symlink(failed)) folders.push_back(it->path());
  }
  // Every folder below the add-on folders, never through a link, while they are few
  // enough to watch; one that cannot be listed leaves the deep watch untrusted.
  watched.shallow = folders.size();
  for (std::size_t i = first_addon; i < watched.shallow && watched.deep; ++i) {
    failed.clear();
    const fs::path top = folders[i];
    for (fs::recursive_directory_iterator it(top, failed), end; !failed && it != end; it.increment(failed)) {
      if (it->is_symlink(failed) || !it->is_directory(failed)) continue;
      if (folders.size() >= kMaxWatchedFolders) {
        watched.deep = false;
        break;
      }
      folders.push_back(it->path());
    }
    if (failed) watched.deep = false;
  }
  if (!watched.deep) folders.resize(watched.shallow);
  return watched;
}

}  // namespace

bool GameFolderReads::arm(const fs::path& game_folder) {
  // A folder added between the listing and the watch would go unwatched: the listing
  // is taken again once the watch holds, until the two agree.
  Watched watched = watched_folders(game_folder);
  for (int tries = 0; tries < 3; ++tries) {
    const std::span<const fs::path> folders = watched.folders;
    watcher_->watch(folders);
    bool deep = watched.deep;
    if (deep && watcher_->changed()) {
      // More folders than the system lets this program watch: the add-on folders alone.
      deep = false;
      watcher_->watch(folders.first(watched.shallow));
    }
    Watched again = watched_folders(game_folder);
    if (again == watched) {
      deep_ = deep;
      return true;
    }
    watched = std::move(again);
  }
  return false;
}

GameFolderRead& GameFolderReads::of(const fs::path& game_folder) {
  const bool current =
      watcher_ != nullptr && kept_.has_value() && kept_->game_folder == game_folder && !watcher_->changed();
  if (current && trusted_) {
    // Unwatched folders below the add-on folders: their files are walked again.
    if (!deep_) kept_->local_changes = LocalChangeAnswers();
    return *kept_;
  }
  kept_.reset();
  trusted_ = watcher_ != nullptr && arm(game_folder);
  kept_.emplace(GameFolderRead{game_folder, read_installed_record(game_folder),
                               AddonFolderFacts::of_game_folder(game_folder), LocalChangeAnswers(),
                               pack_lua_modified_ms(game_folder)});
  return *kept_;
}

}  // namespace brenmar
