// FakeFolderWatcher: a FolderWatcher whose changes the test makes. It keeps the
// folders of the last watch() and how often it was armed; touch() is a change. A
// watch of more folders than `limit` is lost, as past the system's count of watches.
// The state sits in a shared record, so a test keeps its view of it after handing
// the watcher over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/folder_watcher.h"

namespace brenmar {

struct FakeWatchState {
  std::vector<std::filesystem::path> folders;
  int armed = 0;
  bool changed = true;  // nothing watched yet
  std::size_t limit = SIZE_MAX;

  void touch() { changed = true; }
};

class FakeFolderWatcher final : public FolderWatcher {
 public:
  explicit FakeFolderWatcher(std::shared_ptr<FakeWatchState> state) : state_(std::move(state)) {}

  void watch(std::span<const std::filesystem::path> folders) override {
    state_->folders.assign(folders.begin(), folders.end());
    ++state_->armed;
    state_->changed = folders.size() > state_->limit;
  }

  bool changed() override { return state_->changed; }

 private:
  std::shared_ptr<FakeWatchState> state_;
};

}  // namespace brenmar
