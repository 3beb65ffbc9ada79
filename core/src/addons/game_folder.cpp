#include "addons/game_folder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addons/work_folder.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

// Nothing can be written here, so no other program writes either.
bool lock_not_needed(int errno_value) {
  return errno_value == EROFS;
}

// The file system keeps no locks (NFS without a lock manager): the lock is taken in a
// shared lock folder instead.
bool locks_refused(int errno_value) {
  return errno_value == ENOLCK || errno_value == EOPNOTSUPP || errno_value == ENOSYS;
}

// A folder below the game folder that would not open: a link (or a file) there is
// refused as a link is.
FolderError open_failure(int errno_value) {
  if (errno_value == ENOTDIR) return FolderError::of(K::Link);
  return folder_write_error(errno_value);
}

// Tries `attempt` until it gives anything but EWOULDBLOCK, at most kLockAttempts times
// with a pause of kLockPauseMs between two: EBUSY then, ECANCELED as soon as the program
// quits.
std::expected<UniqueFd, int> within_wait(const std::function<std::expected<UniqueFd, int>()>& attempt, FileOps& ops) {
  for (int tried = 1;; ++tried) {
    auto fd = attempt();
    if (fd || fd.error() != EWOULDBLOCK) return fd;
    if (tried >= kLockAttempts) return std::unexpected(EBUSY);
    if (ops.quit().stop_requested()) return std::unexpected(ECANCELED);
    ops.sleep_ms(kLockPauseMs);
    if (ops.quit().stop_requested()) return std::unexpected(ECANCELED);
  }
}

// The lock of the open work folder. What is no file under its name is kept aside once
// (renamed; a link is never followed).
std::expected<UniqueFd, int> lock_work_folder(const OpenFolder& work, FileOps& ops) {
  bool kept_aside = false;
  return within_wait(
      [&]() -> std::expected<UniqueFd, int> {
        auto fd = ops.lock_file(work, kGameFolderLockName);
        if (fd || fd.error() != EINVAL || kept_aside) return fd;
        kept_aside = true;
        if (auto kept = keep_unread_file(work / kGameFolderLockName, ops); !kept) return std::unexpected(EINVAL);
        return ops.lock_file(work, kGameFolderLockName);
      },
      ops);
}

// Whether the account `uid` may write in the folder `st` describes: its owner, a member
// of its group, anyone, as its permission bits say.
bool may_write_in(uid_t uid, const struct stat& st) {
  if (uid == 0) return true;
  if (uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (entry.pw_gid == st.st_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

// A shared lock folder: a sticky folder anyone may write in, of root's or this account's.
bool is_shared_lock_folder(const OpenFolder& folder) {
  struct stat st {};
  if (::fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const bool sticky_for_all = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return sticky_for_all && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// The lock of a game folder whose file system gives none, in the first shared lock
// folder whose lock file can be trusted: one named by the game folder's device and
// inode, which every account on this machine reaches. A lock file there may belong
// to this account, root, or an account that may write the work folder (who could
// harm the game folder anyway); anything else there (a planted link, FIFO, or a file of
// another account) is passed over for the next folder, never waited on. ENOLCK when no
// folder gives one.
std::expected<UniqueFd, int> lock_in_shared_folder(const OpenFolder& root, const OpenFolder& work, FileOps& ops) {
  struct stat game {};
  struct stat work_stat {};
  if (::fstat(root.fd(), &game) != 0 || ::fstat(work.fd(), &work_stat) != 0) return std::unexpected(ENOLCK);
  const std::string name = "brenmar-ui-" + std::to_string(game.st_dev) + "-" + std::to_string(game.st_ino) + ".lock";
  const uid_t self = ::geteuid();
  const auto trusted = [&](unsigned owner) {
    const auto uid = static_cast<uid_t>(owner);
    return uid == self || uid == 0 || uid == game.st_uid || may_write_in(uid, work_stat);
  };
  std::vector<std::pair<dev_t, ino_t>> tried;
  for (const std::filesystem::path& place : ops.shared_lock_folders()) {
    auto folder = OpenFolder::open(place);
    if (!folder || !is_shared_lock_folder(*folder)) continue;
    struct stat st {};
    if (::fstat(folder->fd(), &st) != 0) continue;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;  // /var/lock is often /run/lock
    tried.push_back(id);
    auto fd = within_wait([&] { return ops.lock_shared_file(*folder, name, trusted); }, ops);
    if (fd || fd.error() == EBUSY || fd.error() == ECANCELED) return fd;
  }
  return std::unexpected(ENOLCK);
}

// The failure of a lock not had: another program holds it (in use), the program quits
// (in use as well: the folder was not had, and nothing was written).
FolderError lock_failure(int errno_value) {
  if (errno_value == ECANCELED) return FolderError::write_failed(WriteFailure{WriteFailureKind::InUse, ECANCELED});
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
  auto work = open_work_folder(state->root, rules, ops);
  if (!work) {
    const FolderError& failure = work.error();
    if (failure.kind == K::WriteFailed &&
        (lock_not_needed(failure.failure.code) || locks_refused(failure.failure.code))) {
      state->work_failure = failure;
      return GameFolderHandle(std::move(state));
    }
    return std::unexpected(failure);
  }
  state->work = std::move(*work);
  auto fd = lock_work_folder(state->work, ops);
  if (!fd && locks_refused(fd.error())) fd = lock_in_shared_folder(state->root, state->work, ops);
  if (fd) {
    state->lock = std::move(*fd);
  } else if (!lock_not_needed(fd.error()) && !locks_refused(fd.error())) {
    return std::unexpected(lock_failure(fd.error()));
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
  auto made = ensure_addons_in(state_->root, rules, ops);
  if (!made) return std::unexpected(made.error());
  state_->addons = std::move(*made);
  return &state_->addons;
}

std::expected<std::filesystem::path, FolderError> GameFolderHandle::addons_path(const FileNameRules& rules,
                                                                                FileOps& ops) {
  auto opened = addons(rules, ops);
  if (!opened) return std::unexpected(opened.error());
  return (*opened)->path();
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
