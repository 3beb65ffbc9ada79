#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "files/files.h"

namespace brenmar {
namespace {

// A write in place within this long of the last change could share its timestamps
// (file systems keep them at a coarse tick).
constexpr time_t kStampSlackSeconds = 2;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path app_data_folder)
    : folder_(std::move(app_data_folder)), file_(folder_ / kSettingsFileName) {}

std::shared_ptr<const Settings> SettingsStore::snapshot() const {
  struct stat info {};
  std::optional<FileStamp> stamp;
  if (::fstatat(AT_FDCWD, file_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    stamp = FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_ctim, info.st_mtim};
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const bool settled = stamp.has_value() && stamp->changed.tv_sec + kStampSlackSeconds < now.tv_sec;
  if (settled) {
    const std::lock_guard lock(kept_mutex_);
    if (kept_.has_value()) {
      const FileStamp& kept = kept_->stamp;
      if (kept.device == stamp->device && kept.inode == stamp->inode && kept.size == stamp->size &&
          same_time(kept.changed, stamp->changed) && same_time(kept.modified, stamp->modified)) {
        return kept_->settings;
      }
    }
  }
  // Read after the stamp was taken, so what is kept is never older than its stamp.
  auto settings = std::make_shared<const Settings>(load_settings(folder_));
  const std::lock_guard lock(kept_mutex_);
  if (settled) {
    kept_ = Kept{*stamp, settings};
  } else {
    kept_.reset();
  }
  return settings;
}

std::expected<void, SettingsError> SettingsStore::update(const std::function<bool(Settings&)>& change) {
  std::lock_guard<std::mutex> lock(writer_);
  Settings settings = load_settings(folder_);
  if (!change(settings)) return {};
  return save_settings(folder_, settings);
}

void SettingsStore::remove_leftovers() const {
  remove_leftover_files(folder_, kSettingsTempPrefix);
}

}  // namespace brenmar
