// SettingsStore: the settings file of one app-data folder and its one writer lock.
//
// Every change is a load, a change and a save of the whole file. Two changes that
// overlap would each start from the same file and the later save would undo the
// earlier change, so the store holds one lock across load, change and save: changes
// made through one store are never lost. Readers never wait for the writer lock; a
// save replaces the file by a rename, so a reader always sees one whole file.
//
// Reads keep the last record loaded with the file's identity (device, inode, size,
// change and modification times) and parse the file again only when that changed; a
// file changed within kStampSlackMs of the read (by `wall_ms`, the clock the file
// system stamps with) is read afresh every time, since a later write in place could
// carry the same stamps.
//
// The application owns one store per app-data folder and hands it to every accessor
// (settings/settings_accessors.h). It is safe to use from any thread.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "settings/settings.h"

namespace brenmar {

class SettingsStore {
 public:
  // Milliseconds since 1970 UTC.
  using WallClock = std::function<std::int64_t()>;
  static constexpr std::int64_t kStampSlackMs = 2000;

  explicit SettingsStore(std::filesystem::path app_data_folder, WallClock wall_ms = system_wall_ms);
  static std::int64_t system_wall_ms();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // The record as the file gives it now (the defaults on any fault).
  Settings load() const { return *snapshot(); }
  // The same, shared with other readers rather than copied.
  std::shared_ptr<const Settings> snapshot() const;

  // Under the writer lock: loads the record, lets `change` edit it, and saves it when
  // `change` answers true. The save's failure is the result; a record the loader would
  // refuse is not written (invalid input) and the file stays as it was.
  std::expected<void, SettingsError> update(const std::function<bool(Settings&)>& change);

  // Removes the temporary files that a save cut short left behind. Failures are
  // ignored. Meant for start-up, before the first change.
  void remove_leftovers() const;

 private:
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    timespec modified{};
  };
  struct Kept {
    FileStamp stamp;
    std::shared_ptr<const Settings> settings;
  };

  const std::filesystem::path folder_;
  const std::filesystem::path file_;
  const WallClock wall_ms_;
  std::mutex writer_;
  mutable std::mutex kept_mutex_;
  mutable std::optional<Kept> kept_;
};

}  // namespace brenmar
