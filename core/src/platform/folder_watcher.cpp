#include "platform/folder_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace brenmar {
namespace {

// What the program and the game do to add-on folders; reads (IN_ACCESS, IN_OPEN,
// IN_CLOSE_NOWRITE) are left out, so that reading what is watched changes nothing.
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

class InotifyWatcher final : public FolderWatcher {
 public:
  ~InotifyWatcher() override { close_queue(); }

  void watch(std::span<const std::filesystem::path> folders) override {
    // A new queue drops every earlier watch and every change still queued at once.
    close_queue();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    lost_ = fd_ < 0;
    for (const std::filesystem::path& folder : folders) {
      if (lost_) break;
      if (::inotify_add_watch(fd_, folder.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) lost_ = true;
    }
  }

  bool changed() override {
    if (lost_) return true;
    // Any event at all (an overflow and a watch that went away included) is a change.
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(fd_, events, sizeof events);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    lost_ = true;
    return true;
  }

 private:
  void close_queue() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  bool lost_ = true;  // nothing watched yet
};

}  // namespace

std::unique_ptr<FolderWatcher> make_inotify_watcher() {
  return std::make_unique<InotifyWatcher>();
}

}  // namespace brenmar
