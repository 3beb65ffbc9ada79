// SettingsStore: the settings file of one app-data folder and its one writer lock.
//
// Every change is a load, a change and a save of the whole file. Two changes that
// overlap would each start from the same file and the later save would undo the
// earlier change, so the store holds one lock across load, change and save: changes
// made through one store are never lost. Readers take no lock; a save replaces the
// file by a rename, so a reader always sees one whole file.
//
// The application owns one store per app-data folder and hands it to every accessor
// (settings/settings_accessors.h). It is safe to use from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>

#include "settings/settings.h"

namespace brenmar {

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path app_data_folder) : folder_(std::move(app_data_folder)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // The record as the file gives it now (the defaults on any fault).
  Settings load() const { return load_settings(folder_); }

  // Under the writer lock: loads the record, lets `change` edit it, and saves it when
  // `change` answers true. The save's failure is the result; a record the loader would
  // refuse is not written (invalid input) and the file stays as it was.
  std::expected<void, SettingsError> update(const std::function<bool(Settings&)>& change);

  // Removes the temporary files that a save cut short left behind. Failures are
  // ignored. Meant for start-up, before the first change.
  void remove_leftovers() const;

 private:
  const std::filesystem::path folder_;
  std::mutex writer_;
};

}  // namespace brenmar
