// Mounts made by a test, in a mount namespace of the test's own thread, so that none
// reaches the rest of the system.
//
// enter_private_mounts() moves the calling thread into a new mount namespace whose
// mounts propagate nowhere; false where the system refuses (no right to make mounts),
// and the test then skips. Call it on the main thread before anything opens the mount
// table: /proc/self shows the main thread's namespace. A TestMount mounts on `target`
// (a bind mount of `source`, or an overlay of a lower and an upper folder) and unmounts
// when it goes, before the temporary folders that hold it are removed.
#pragma once

#include <filesystem>

namespace brenmar::testing {

bool enter_private_mounts();

class TestMount {
 public:
  static TestMount bind(const std::filesystem::path& source, const std::filesystem::path& target);
  // `work` is an empty folder on the file system of `upper`.
  static TestMount overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
                           const std::filesystem::path& work, const std::filesystem::path& target);
  TestMount(TestMount&& other) noexcept : target_(std::move(other.target_)) { other.target_.clear(); }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount();

  bool mounted() const { return !target_.empty(); }

 private:
  explicit TestMount(std::filesystem::path target) : target_(std::move(target)) {}
  std::filesystem::path target_;  // empty when the mount failed
};

}  // namespace brenmar::testing
