// FakeFolderWatcher: a FolderWatcher whose changes the test makes. It keeps the
// folders watched now and how often it started over; touch() makes it unable to tell
// what changed, change() reports one change. A watch beyond `limit` folders fails, as
// past the system's count of watches. The state sits in a shared record, so a test
// keeps its view of it after handing the watcher over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_watcher.h"

namespace brenmar {

struct FakeWatchState {
  std::vector<std::filesystem::path> folders;
  int armed = 0;
  bool all = true;  // nothing watched yet
  std::vector<FolderChange> changes;
  std::size_t limit = SIZE_MAX;

  void touch() { all = true; }
  void change(std::filesystem::path path, bool folder = false) { changes.push_back({std::move(path), folder}); }
};

class FakeFolderWatcher final : public FolderWatcher {
 public:
  explicit FakeFolderWatcher(std::shared_ptr<FakeWatchState> state) : state_(std::move(state)) {}

  void reset() override {
    state_->folders.clear();
    state_->changes.clear();
    state_->all = false;
    ++state_->armed;
  }

  bool watch(const std::filesystem::path& folder) override {
    if (std::find(state_->folders.begin(), state_->folders.end(), folder) != state_->folders.end()) return true;
    if (state_->folders.size() >= state_->limit) return false;
    state_->folders.push_back(folder);
    return true;
  }

  void forget(const std::filesystem::path& folder) override {
    const std::string below = folder.native() + "/";
    std::erase_if(state_->folders, [&](const std::filesystem::path& watched) {
      return watched == folder || watched.native().starts_with(below);
    });
  }

  FolderChanges take_changes() override {
    if (state_->all) return FolderChanges{true, {}};
    return FolderChanges{false, std::exchange(state_->changes, {})};
  }

  std::size_t watched() const override { return state_->folders.size(); }

 private:
  std::shared_ptr<FakeWatchState> state_;
};

}  // namespace brenmar
