// The failure of a platform operation: one fixed text naming what could not be used.
// Callers turn it into an error code of their own and never show the text.
#pragma once

#include <string_view>

namespace brenmar {

struct PlatformFailure {
  std::string_view what;
  friend bool operator==(const PlatformFailure&, const PlatformFailure&) = default;
};

inline constexpr std::string_view kFailureThatProgram = "that program";
inline constexpr std::string_view kFailureAppDataFolder = "the Windows app-data folder";
inline constexpr std::string_view kFailureCredentialStore = "Windows Credential Manager";
inline constexpr std::string_view kFailureBrowser = "the default browser";
inline constexpr std::string_view kFailureFileManager = "File Explorer";
inline constexpr std::string_view kRefusedLink = "opening anything but an HTTPS link";
inline constexpr std::string_view kRefusedFolder = "opening anything but a folder that is there";

}  // namespace brenmar
