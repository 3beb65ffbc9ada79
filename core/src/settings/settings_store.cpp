/*
 * Runs each change between a load and a save under the writer lock; std::mutex is not recursive,
 * so a change must not call update on its own store.
 */
#include "settings/settings_store.h"

#include "files/files.h"

namespace brenmar {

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
