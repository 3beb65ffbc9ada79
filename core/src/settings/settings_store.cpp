#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "files/files.h"

namespace brenmar {
namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path app_data_folder, WallClock wall_ms)
    : folder_(std::move(app_data_folder)), file_(folder_ / kSettingsFileName), wall_ms_(std::move(wall_ms)) {}

std::int64_t SettingsStore::system_wall_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::shared_ptr<const Settings> SettingsStore::snapshot() const {
  struct stat info {};
  std::optional<FileStamp> stamp;
  if (::fstatat(AT_FDCWD, file_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    stamp = FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_ctim, info.st_mtim};
  }
  const bool settled = stamp.has_value() && static_cast<std::int64_t>(stamp->changed.tv_sec) * 1000 +
                                                    stamp->changed.tv_nsec / 1'000'000 + kStampSlackMs <
                                                wall_ms_();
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
