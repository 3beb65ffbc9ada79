// Finding which other add-on managers are installed, from the list of installed
// programs.
//
// A manager is found by the first installed-program entry whose display name begins
// with the manager's program name (ASCII case ignored, then the end or a space),
// whose display icon names a Windows program file ("X:\...\name.exe", an icon index
// after a comma dropped, quotes removed), and whose path the caller's map turns into a
// local path (a drive the Wine prefix does not define names nothing here).
// CurseForge counts only when its publisher is "overwolf" (ASCII case ignored). The
// texts are read as the Windows registry holds them; only the found path is mapped to
// the local file. Pure apart from the caller's path map; nothing here fails.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "managers/manager_kind.h"
#include "platform/programs.h"
#include "platform/wine_registry.h"

namespace brenmar {

struct DetectedManager {
  ManagerKind kind;
  std::string windows_path;             // the program path as the entry gives it
  std::filesystem::path program;        // the same file on this system
  std::filesystem::path wine_prefix{};  // the prefix whose registry lists it; it starts there
  friend bool operator==(const DetectedManager&, const DetectedManager&) = default;
};

// Turns a Windows program path into the local path of that file; none when it names
// nothing here.
using ProgramPathMap = std::function<std::optional<std::filesystem::path>(std::string_view windows_path)>;

// Whether a display name, trimmed, begins with `program_name` (ASCII case ignored) and
// ends there or goes on with a space.
bool display_name_has_prefix(std::string_view display_name, std::string_view program_name);

// The program path of a display icon text; none when it does not name a Windows
// ".exe" by an absolute drive path.
std::optional<std::string> program_path_from_icon(std::string_view display_icon);

// The first entry, in list order, that qualifies for the manager; none otherwise.
std::optional<DetectedManager> detect_manager(std::span<const InstalledProgram> programs, ManagerKind kind,
                                              const ProgramPathMap& map);

// detect_manager for each manager in table order: at most one of each.
std::vector<DetectedManager> detect_managers(std::span<const InstalledProgram> programs, const ProgramPathMap& map);

// The same over the installed programs of every Wine prefix, prefixes in order: the
// first prefix with a qualifying entry gives the manager, its path mapped through
// that prefix's drives.
std::vector<DetectedManager> detect_managers(const Programs& programs);
// The same from the registries of one detection (detection_registries of detect.h).
std::vector<DetectedManager> detect_managers(const Programs& programs, const WinePrefixRegistries& registries);

// Starts the manager's program in the prefix it was found in.
std::expected<void, PlatformFailure> launch_manager(Programs& programs, const DetectedManager& manager);

}  // namespace brenmar
