// Installed programs: the uninstall lists of the registry, and starting one of them.
//
// On Linux the other add-on managers are Windows programs inside Wine prefixes, so
// each prefix's uninstall entries are listed (prefixes in the order of the prefix
// list, wine_prefixes.h), a Windows path maps to a Linux path through the drives of
// the prefix that listed it (dos_devices.h), and a program starts through `wine` with
// that prefix in WINEPREFIX.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_failure.h"
#include "platform/process_environment.h"
#include "platform/registry.h"
#include "platform/spawn.h"
#include "platform/wine_prefixes.h"
#include "platform/wine_registry.h"

namespace brenmar {

// One entry of the installed-programs list; a value that is missing or is not text is
// an empty text, and the entry is listed all the same.
struct InstalledProgram {
  std::string display_name;
  std::string publisher;
  std::string display_icon;
  friend bool operator==(const InstalledProgram&, const InstalledProgram&) = default;
};

// The installed programs of one Wine prefix (empty where there is no prefix).
struct PrefixPrograms {
  std::filesystem::path wine_prefix;
  std::vector<InstalledProgram> programs;
  friend bool operator==(const PrefixPrograms&, const PrefixPrograms&) = default;
};

// Sub-keys taken from one uninstall root at most.
inline constexpr std::size_t kUninstallEntriesPerRoot = 4000;

// The uninstall roots below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, and the machine's
// 32-bit view of them: the keys list_installed_programs reads.
inline constexpr std::string_view kUninstallRootKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kUninstallRootKey32 =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::array<std::string_view, 2> kInstalledProgramsKeys{kUninstallRootKey, kUninstallRootKey32};

// The uninstall entries of the current user, then of the machine, then of the
// machine's 32-bit view, each in registry order; nothing is de-duplicated.
std::vector<InstalledProgram> list_installed_programs(const RegistryReader& registry);

// The checks before a start: an existing entry that is a regular file (not a folder,
// not a link) whose extension is "exe" in any ASCII letter case.
bool is_startable_program(const std::filesystem::path& path);

class Programs {
 public:
  virtual ~Programs() = default;

  // Every prefix's entries, one list.
  virtual std::vector<InstalledProgram> list_installed_programs() const = 0;
  // The entries of each prefix, prefixes in order.
  virtual std::vector<PrefixPrograms> installed_programs_by_prefix() const = 0;
  // The same for one detection that also reads other keys: the prefixes of
  // `registries` (the same list), read through them (wine_registry.h).
  virtual std::vector<PrefixPrograms> installed_programs_by_prefix(const WinePrefixRegistries& registries) const = 0;
  // Starts the program detached, with no arguments, not waiting for it. Fails with
  // "that program" when the path does not pass is_startable_program or the start fails.
  // launch_program starts it in the first prefix, launch_program_in in the one given.
  virtual std::expected<void, PlatformFailure> launch_program(const std::filesystem::path& path) = 0;
  virtual std::expected<void, PlatformFailure> launch_program_in(const std::filesystem::path& path,
                                                                 const std::filesystem::path& wine_prefix) = 0;
  // The local path of a Windows program path taken from the list: through the first
  // prefix, or through the prefix that listed it.
  virtual std::optional<std::filesystem::path> local_program_path(std::string_view windows_path) const = 0;
  virtual std::optional<std::filesystem::path> local_program_path_in(
      std::string_view windows_path, const std::filesystem::path& wine_prefix) const = 0;
};

// The Wine backend: the registries of the listed prefixes; programs start as
// `wine <path>` with their prefix in WINEPREFIX, in a new session, standard input and
// output on /dev/null.
class WinePrograms final : public Programs {
 public:
  // The environment's one prefix ($WINEPREFIX, else ~/.wine), started directly.
  // `wine` is the name looked up in the environment's PATH, or a full path.
  WinePrograms(ProcessEnvironment env, std::string wine = "wine");
  WinePrograms(std::shared_ptr<const WinePrefixList> prefixes, ProcessEnvironment env, std::shared_ptr<Spawner> spawner,
               std::string wine = "wine");

  std::vector<InstalledProgram> list_installed_programs() const override;
  std::vector<PrefixPrograms> installed_programs_by_prefix() const override;
  std::vector<PrefixPrograms> installed_programs_by_prefix(const WinePrefixRegistries& registries) const override;
  std::expected<void, PlatformFailure> launch_program(const std::filesystem::path& path) override;
  std::expected<void, PlatformFailure> launch_program_in(const std::filesystem::path& path,
                                                         const std::filesystem::path& wine_prefix) override;
  std::optional<std::filesystem::path> local_program_path(std::string_view windows_path) const override;
  std::optional<std::filesystem::path> local_program_path_in(std::string_view windows_path,
                                                             const std::filesystem::path& wine_prefix) const override;

 private:
  std::optional<std::filesystem::path> first_prefix() const;

  std::shared_ptr<const WinePrefixList> prefixes_;
  ProcessEnvironment env_;
  std::shared_ptr<Spawner> spawner_;
  std::string wine_;
};

}  // namespace brenmar
