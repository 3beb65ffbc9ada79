// RecordingSpawner: a Spawner that starts nothing and keeps every request, so a test
// sees the program, arguments and environment a start would have had.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spawn.h"

namespace brenmar::testing {

class RecordingSpawner final : public Spawner {
 public:
  std::expected<void, int> start_detached(const SpawnRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return {};
  }

  std::vector<SpawnRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SpawnRequest> requests_;
};

// The value of `name` in a request's environment; none when it is not set.
inline std::optional<std::string> environment_value(const SpawnRequest& request, std::string_view name) {
  for (const std::string& entry : request.environment) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace brenmar::testing
