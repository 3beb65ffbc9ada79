#include "addons/game_folder.h"

#include <cerrno>
#include <optional>

#include "addons/work_folder.h"
#include "file_names/safe_paths.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

// Nothing can be written here, so no other program writes either; or the file system
// has no locks to give.
bool lock_not_needed(int errno_value) {
  return errno_value == EROFS || errno_value == ENOLCK || errno_value == EOPNOTSUPP || errno_value == ENOSYS;
}

// A folder below the game folder that would not open: a link (or a file) there is
// refused as a link is.
FolderError open_failure(int errno_value) {
  if (errno_value == ENOTDIR) return FolderError::of(K::Link);
  return folder_write_error(errno_value);
}

}  // namespace

struct GameFolderHandle::State {
  std::filesystem::path path;
  OpenFolder root;
  std::optional<FolderError> work_failure;  // when the work folder could not be had
  OpenFolder work;
  OpenFolder addons;
  OpenFolder backups;
  UniqueFd lock;
};

GameFolderHandle::GameFolderHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
GameFolderHandle::GameFolderHandle(GameFolderHandle&&) noexcept = default;
GameFolderHandle& GameFolderHandle::operator=(GameFolderHandle&&) noexcept = default;
GameFolderHandle::~GameFolderHandle() = default;

std::expected<GameFolderHandle, FolderError> GameFolderHandle::take(const std::filesystem::path& path,
                                                                    const FileNameRules& rules, FileOps& ops) {
  auto state = std::make_unique<State>();
  state->path = path;
  auto root = OpenFolder::open(path);
  if (!root) {
    if (root.error() == ENOENT || root.error() == ENOTDIR) return std::unexpected(FolderError::of(K::RootNotFolder));
    return std::unexpected(io_error_text(root.error()));
  }
  state->root = std::move(*root);
  auto made = safe_make_dir(path, kWorkFolder, rules, ops);
  if (!made) {
    if (made.error().kind == K::WriteFailed && lock_not_needed(made.error().failure.code)) {
      state->work_failure = made.error();
      return GameFolderHandle(std::move(state));
    }
    return std::unexpected(made.error());
  }
  auto work = state->root.child(kWorkFolder);
  if (!work) return std::unexpected(open_failure(work.error()));
  state->work = std::move(*work);
  auto fd = ops.lock_file(state->work, kGameFolderLockName);
  if (!fd) {
    if (!lock_not_needed(fd.error())) return std::unexpected(folder_write_error(fd.error()));
  } else {
    state->lock = std::move(*fd);
  }
  return GameFolderHandle(std::move(state));
}

const std::filesystem::path& GameFolderHandle::path() const {
  return state_->path;
}

const OpenFolder& GameFolderHandle::root() const {
  return state_->root;
}

bool GameFolderHandle::locked() const {
  return state_->lock.valid();
}

std::expected<const OpenFolder*, FolderError> GameFolderHandle::work() const {
  if (state_->work_failure) return std::unexpected(*state_->work_failure);
  return &state_->work;
}

std::expected<const OpenFolder*, FolderError> GameFolderHandle::addons(const FileNameRules& rules, FileOps& ops) {
  if (state_->addons.valid()) return &state_->addons;
  auto made = ensure_addons_folder(state_->path, rules, ops);
  if (!made) return std::unexpected(made.error());
  auto opened = state_->root.beneath(made->lexically_relative(state_->path));
  if (!opened) return std::unexpected(open_failure(opened.error()));
  state_->addons = std::move(*opened);
  return &state_->addons;
}

std::expected<const OpenFolder*, FolderError> GameFolderHandle::backups(FileOps& ops) {
  if (state_->backups.valid()) return &state_->backups;
  auto work = this->work();
  if (!work) return std::unexpected(work.error());
  constexpr std::string_view kBackups = "backups";
  if (auto made = ops.make_folder_in(**work, kBackups); !made && made.error() != EEXIST) {
    return std::unexpected(folder_write_error(made.error()));
  }
  auto opened = (*work)->child(kBackups);
  if (!opened) return std::unexpected(open_failure(opened.error()));
  state_->backups = std::move(*opened);
  return &state_->backups;
}

const OpenFolder* GameFolderHandle::backups_if_there() {
  if (state_->backups.valid()) return &state_->backups;
  if (state_->work_failure) return nullptr;
  auto opened = state_->work.child("backups");
  if (!opened) return nullptr;
  state_->backups = std::move(*opened);
  return &state_->backups;
}

std::expected<OpenFolder, FolderError> GameFolderHandle::open_below(const std::filesystem::path& path) const {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(state_->path.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return std::unexpected(folder_write_error(EINVAL));
  auto opened = state_->root.beneath(relative);
  if (!opened) return std::unexpected(open_failure(opened.error()));
  return std::move(*opened);
}

}  // namespace brenmar
