// FakePrograms: a program list and starter in memory. A test double; the product never links it.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/programs.h"

namespace brenmar {

// A fake for tests: a fixed list, Windows paths looked up in a table, and the paths
// it was asked to start (after the same checks as the real one).
class FakePrograms final : public Programs {
 public:
  std::vector<InstalledProgram> installed;
  std::vector<std::pair<std::string, std::filesystem::path>> local_paths;
  bool start_fails = false;

  std::vector<InstalledProgram> list_installed_programs() const override { return installed; }
  // One list without a prefix.
  std::vector<PrefixPrograms> installed_programs_by_prefix() const override { return {{{}, installed}}; }
  // The same list, whatever the registries.
  std::vector<PrefixPrograms> installed_programs_by_prefix(const WinePrefixRegistries&) const override {
    return installed_programs_by_prefix();
  }
  std::expected<void, PlatformFailure> launch_program(const std::filesystem::path& path) override;
  std::expected<void, PlatformFailure> launch_program_in(const std::filesystem::path& path,
                                                         const std::filesystem::path& wine_prefix) override;
  std::optional<std::filesystem::path> local_program_path(std::string_view windows_path) const override;
  // The table, whatever the prefix.
  std::optional<std::filesystem::path> local_program_path_in(std::string_view windows_path,
                                                             const std::filesystem::path&) const override {
    return local_program_path(windows_path);
  }

  std::vector<std::filesystem::path> started() const;
  // The prefix of each start, in order (empty for launch_program).
  std::vector<std::filesystem::path> started_prefixes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> started_;
  std::vector<std::filesystem::path> started_prefixes_;
};

}  // namespace brenmar
