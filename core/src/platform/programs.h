// Installed programs: the uninstall lists of the registry, and starting one of them.
//
// On Linux the other add-on managers are Windows programs inside the Wine prefix, so
// the list is the prefix's uninstall entries, their Windows paths map to Linux paths
// through the prefix's drives (dos_devices.h), and a program starts through `wine`.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_failure.h"
#include "platform/process_environment.h"
#include "platform/registry.h"
#include "platform/spawn.h"

namespace brenmar {

// One entry of the installed-programs list; a value that is missing or is not text is
// an empty text, and the entry is listed all the same.
struct InstalledProgram {
  std::string display_name;
  std::string publisher;
  std::string display_icon;
  friend bool operator==(const InstalledProgram&, const InstalledProgram&) = default;
};

// Sub-keys taken from one uninstall root at most.
inline constexpr std::size_t kUninstallEntriesPerRoot = 4000;

// The uninstall entries of the current user, then of the machine, then of the
// machine's 32-bit view, each in registry order; nothing is de-duplicated.
std::vector<InstalledProgram> list_installed_programs(const RegistryReader& registry);

// The checks before a start: an existing entry that is a regular file (not a folder,
// not a link) whose extension is "exe" in any ASCII letter case.
bool is_startable_program(const std::filesystem::path& path);

class Programs {
 public:
  virtual ~Programs() = default;

  virtual std::vector<InstalledProgram> list_installed_programs() const = 0;
  // Starts the program detached, with no arguments, not waiting for it. Fails with
  // "that program" when the path does not pass is_startable_program or the start fails.
  virtual std::expected<void, PlatformFailure> launch_program(const std::filesystem::path& path) = 0;
  // The local path of a Windows program path taken from the list.
  virtual std::optional<std::filesystem::path> local_program_path(std::string_view windows_path) const = 0;
};

// The Wine backend: the prefix's registry; programs start as `wine <path>` with the
// prefix in WINEPREFIX, in a new session, standard input and output on /dev/null.
class WinePrograms final : public Programs {
 public:
  // `wine` is the name looked up in the environment's PATH, or a full path.
  WinePrograms(ProcessEnvironment env, std::string wine = "wine");

  std::vector<InstalledProgram> list_installed_programs() const override;
  std::expected<void, PlatformFailure> launch_program(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> local_program_path(std::string_view windows_path) const override;

 private:
  ProcessEnvironment env_;
  std::optional<std::filesystem::path> prefix_;
  std::string wine_;
  ChildReaper children_;
};

// A fake for tests: a fixed list, Windows paths looked up in a table, and the paths
// it was asked to start (after the same checks as the real one).
class FakePrograms final : public Programs {
 public:
  std::vector<InstalledProgram> installed;
  std::vector<std::pair<std::string, std::filesystem::path>> local_paths;
  bool start_fails = false;

  std::vector<InstalledProgram> list_installed_programs() const override { return installed; }
  std::expected<void, PlatformFailure> launch_program(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> local_program_path(std::string_view windows_path) const override;

  std::vector<std::filesystem::path> started() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> started_;
};

}  // namespace brenmar
