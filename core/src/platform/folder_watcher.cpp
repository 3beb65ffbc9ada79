#include "platform/folder_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace brenmar {
namespace {

// What the program and the game do to add-on folders; reads (IN_ACCESS, IN_OPEN,
// IN_CLOSE_NOWRITE) are left out, so that reading what is watched changes nothing.
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kFolderComesOrGoes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

class InotifyWatcher final : public FolderWatcher {
 public:
  ~InotifyWatcher() override { close_all(); }

  void reset() override {
    // A new queue drops every earlier watch and every change still queued at once. The
    // mount table's file reports a mount or unmount made after it was opened.
    close_all();
    queue_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    lost_ = queue_ < 0 || mounts_ < 0;
  }

  bool watch(const std::filesystem::path& folder) override {
    if (queue_ < 0) return false;
    const int wd = ::inotify_add_watch(queue_, folder.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    // The same folder reached under a second path (a bind mount) keeps the newer one.
    if (auto known = paths_.find(wd); known != paths_.end()) wds_.erase(known->second);
    paths_[wd] = folder.native();
    wds_[folder.native()] = wd;
    return true;
  }

  void forget(const std::filesystem::path& folder) override {
    const std::string& top = folder.native();
    // The folder itself, then every path that continues it with a "/": those sort
    // between top + "/" and top + "0", the character after "/".
    drop(wds_.find(top));
    const auto end = wds_.lower_bound(top + "0");
    for (auto it = wds_.lower_bound(top + "/"); it != end;) it = drop(it);
  }

  FolderChanges take_changes() override {
    if (!lost_) read_queue();
    if (!lost_) {
      pollfd table{mounts_, POLLPRI, 0};
      if (::poll(&table, 1, 0) != 0) lost_ = true;
    }
    FolderChanges changes;
    changes.all = lost_;
    if (!lost_) changes.changes = std::exchange(pending_, {});
    return changes;
  }

  std::size_t watched() const override { return wds_.size(); }

 private:
  std::map<std::string, int>::iterator drop(std::map<std::string, int>::iterator at) {
    if (at == wds_.end()) return at;
    ::inotify_rm_watch(queue_, at->second);
    paths_.erase(at->second);
    return wds_.erase(at);
  }

  void read_queue() {
    alignas(inotify_event) char buffer[65536];
    while (true) {
      const ssize_t n = ::read(queue_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        lost_ = true;
        return;
      }
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        at += static_cast<ssize_t>(sizeof event + event.len);
        take(event, event.len > 0 ? std::string_view(name) : std::string_view());
      }
    }
  }

  void take(const inotify_event& event, std::string_view name) {
    if ((event.mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) != 0) {
      lost_ = true;
      return;
    }
    const auto known = paths_.find(event.wd);
    if (known == paths_.end()) return;  // a watch already forgotten
    if ((event.mask & IN_IGNORED) != 0) {
      // The system dropped the watch (its folder was removed): the removal itself was
      // reported before.
      wds_.erase(known->second);
      paths_.erase(known);
      return;
    }
    FolderChange change;
    if (name.empty()) {
      change.path = known->second;
      change.folder = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
    } else {
      change.path = std::filesystem::path(known->second) / name;
      change.folder = (event.mask & IN_ISDIR) != 0 && (event.mask & kFolderComesOrGoes) != 0;
    }
    // A file written in many steps is one change.
    if (!pending_.empty() && pending_.back() == change) return;
    pending_.push_back(std::move(change));
  }

  void close_all() {
    if (queue_ >= 0) ::close(queue_);
    if (mounts_ >= 0) ::close(mounts_);
    queue_ = -1;
    mounts_ = -1;
    paths_.clear();
    wds_.clear();
    pending_.clear();
  }

  int queue_ = -1;
  int mounts_ = -1;
  bool lost_ = true;  // nothing watched yet
  std::unordered_map<int, std::string> paths_;
  std::map<std::string, int> wds_;  // ordered, so a folder's sub-folders are a range
  std::vector<FolderChange> pending_;
};

// The f_type of the file systems whose changes are made where no watch here sees them.
constexpr std::array<unsigned long, 17> kUnwatchable = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFE534D42,  // SMB2
    0xFF534D42,  // CIFS
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x65735546,  // FUSE (sshfs, virtiofs and others)
    0x794C7630,  // overlay
    0x0BD00BD0,  // Lustre
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x786F4256,  // VirtualBox shared folders
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
};

}  // namespace

bool watch_sees_every_change(int folder_fd) {
  struct statfs fs {};
  if (::fstatfs(folder_fd, &fs) != 0) return true;
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
  return std::find(kUnwatchable.begin(), kUnwatchable.end(), type) == kUnwatchable.end();
}

std::unique_ptr<FolderWatcher> make_inotify_watcher() {
  return std::make_unique<InotifyWatcher>();
}

}  // namespace brenmar
