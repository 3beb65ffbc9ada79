// A scripted updater for the pass, the commands and the worker: what building, the
// check, the download and the install answer, and how often each was asked.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "updates/app_updater.h"
#include "updates/update_pass.h"

namespace brenmar::testing {

struct UpdaterScript {
  std::optional<UpdateFailureKind> build_failure;
  std::optional<UpdateFailureKind> check_failure;
  std::optional<std::string> offered;  // the version offered; none: nothing offered
  std::string download_url = "https://api.example/v1/app/linux/files/brenmar-ui";
  std::optional<UpdateFailureKind> download_failure;
  std::optional<UpdateFailureKind> install_failure;
};

struct UpdaterCounts {
  std::atomic<int> builds{0};
  std::atomic<int> checks{0};
  std::atomic<int> downloads{0};
  std::atomic<int> installs{0};
  std::atomic<int> probes{0};
  std::optional<std::string> installed_version;  // of the last install
};

class FakeUpdater final : public AppUpdater {
 public:
  FakeUpdater(const UpdaterScript& script, UpdaterCounts& counts) : script_(script), counts_(counts) {}

  std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> check() override {
    ++counts_.checks;
    if (script_.check_failure) return std::unexpected(*script_.check_failure);
    if (!script_.offered) return std::optional<ReleaseRecord>();
    return ReleaseRecord{*script_.offered, script_.download_url, "signature", "{}"};
  }
  std::expected<std::vector<std::uint8_t>, UpdateFailureKind> download(const ReleaseRecord& release) override {
    ++counts_.downloads;
    if (script_.download_failure) return std::unexpected(*script_.download_failure);
    return std::vector<std::uint8_t>(release.version.begin(), release.version.end());
  }
  std::expected<void, UpdateFailureKind> install(const ReleaseRecord& release, std::span<const std::uint8_t>) override {
    ++counts_.installs;
    counts_.installed_version = release.version;
    if (script_.install_failure) return std::unexpected(*script_.install_failure);
    return {};
  }

 private:
  UpdaterScript script_;
  UpdaterCounts& counts_;
};

// A builder over a script that the test may change between passes.
inline UpdaterBuilder fake_builder(const UpdaterScript& script, UpdaterCounts& counts) {
  return [&script,
          &counts](std::chrono::milliseconds timeout) -> std::expected<std::unique_ptr<AppUpdater>, UpdateFailureKind> {
    ++counts.builds;
    if (timeout != kUpdateRequestTimeout) return std::unexpected(UpdateFailureKind::Network);
    if (script.build_failure) return std::unexpected(*script.build_failure);
    return std::make_unique<FakeUpdater>(script, counts);
  };
}

}  // namespace brenmar::testing
