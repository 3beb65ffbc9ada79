#include "addons/game_folder_lock.h"

#include <cerrno>

#include "addons/work_folder.h"
#include "file_names/safe_paths.h"

namespace brenmar {

namespace {

// Nothing can be written here, so no other program writes either; or the file system
// has no locks to give.
bool lock_not_needed(int errno_value) {
  return errno_value == EROFS || errno_value == ENOLCK || errno_value == EOPNOTSUPP || errno_value == ENOSYS;
}

}  // namespace

std::expected<GameFolderLock, FolderError> lock_game_folder(const std::filesystem::path& game_folder,
                                                            const FileNameRules& rules, FileOps& ops) {
  auto work = safe_make_dir(game_folder, kWorkFolder, rules, ops);
  if (!work) {
    if (work.error().kind == FolderError::Kind::WriteFailed && lock_not_needed(work.error().failure.code)) {
      return GameFolderLock();
    }
    return std::unexpected(work.error());
  }
  auto fd = ops.lock_file(*work / kGameFolderLockName);
  if (!fd) {
    if (lock_not_needed(fd.error())) return GameFolderLock();
    return std::unexpected(folder_write_error(fd.error()));
  }
  return GameFolderLock(std::move(*fd));
}

}  // namespace brenmar
