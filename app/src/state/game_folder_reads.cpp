#include "state/game_folder_reads.h"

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

// The folders whose changes change what the view reads of `game_folder`.
std::vector<fs::path> watched_folders(const fs::path& game_folder) {
  std::vector<fs::path> folders{game_folder};
  const fs::path record_folder = (game_folder / kInstalledRecordPath).parent_path();
  if (real_folder(record_folder)) folders.push_back(record_folder);
  if (const std::optional<fs::path> addons = addons_folder_of(game_folder)) {
    folders.push_back(addons->parent_path());
    folders.push_back(*addons);
    std::error_code failed;
    for (fs::directory_iterator it(*addons, failed), end; !failed && it != end; it.increment(failed)) {
      // A link to a folder is no add-on folder of the game (the readers do not follow it).
      if (it->is_directory(failed) && !it->is_symlink(failed)) folders.push_back(it->path());
    }
  } else if (real_folder(game_folder / "Interface")) {
    folders.push_back(game_folder / "Interface");
  }
  return folders;
}

}  // namespace

bool GameFolderReads::arm(const fs::path& game_folder) {
  // A folder added between the listing and the watch would go unwatched: the listing
  // is taken again once the watch holds, until the two agree.
  std::vector<fs::path> folders = watched_folders(game_folder);
  for (int tries = 0; tries < 3; ++tries) {
    watcher_->watch(folders);
    std::vector<fs::path> again = watched_folders(game_folder);
    if (again == folders) return true;
    folders = std::move(again);
  }
  return false;
}

GameFolderRead& GameFolderReads::of(const fs::path& game_folder) {
  const bool current =
      watcher_ != nullptr && kept_.has_value() && kept_->game_folder == game_folder && !watcher_->changed();
  if (current && trusted_) return *kept_;
  kept_.reset();
  trusted_ = watcher_ != nullptr && arm(game_folder);
  kept_.emplace(GameFolderRead{game_folder, read_installed_record(game_folder),
                               AddonFolderFacts::of_game_folder(game_folder), pack_lua_modified_ms(game_folder)});
  return *kept_;
}

}  // namespace brenmar
