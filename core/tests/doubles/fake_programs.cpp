/*
 * Answers from in-memory tables and records accepted starts instead of running them. Both launch
 * methods end in launch_program_in, which checks the path and then appends to two parallel lists;
 * the accessors return copies of them, taken under the same mutex.
 */
#include "doubles/fake_programs.h"

#include "platform/platform_failure.h"

namespace brenmar {

std::expected<void, PlatformFailure> FakePrograms::launch_program(const std::filesystem::path& path) {
  return launch_program_in(path, {});
}

std::expected<void, PlatformFailure> FakePrograms::launch_program_in(const std::filesystem::path& path,
                                                                     const std::filesystem::path& wine_prefix) {
  // A refused start leaves both lists as they were.
  if (!is_startable_program(path) || start_fails) return std::unexpected(PlatformFailure{kFailureThatProgram});
  std::lock_guard lock(mutex_);
  // Both lists grow under one lock, so equal positions belong to the same start.
  started_.push_back(path);
  started_prefixes_.push_back(wine_prefix);
  return {};
}

std::optional<std::filesystem::path> FakePrograms::local_program_path(std::string_view windows_path) const {
  for (const auto& [windows, local] : local_paths) {
    if (windows == windows_path) return local;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> FakePrograms::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<std::filesystem::path> FakePrograms::started_prefixes() const {
  std::lock_guard lock(mutex_);
  return started_prefixes_;
}

}  // namespace brenmar
