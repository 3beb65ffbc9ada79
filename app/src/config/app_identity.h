// The application's identity: the names and version that start-up checks and reports.
//
// The identifier is also the name of the app-data folder; the two are one constant.
// The version is kept as text and parsed at start as a semantic version (major.minor.
// patch, an optional "-" pre-release and "+" build metadata); its dotted form is what
// app_info reports and the user-agent carries.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/process_environment.h"  // kAppIdentifier, the one text of the identifier

namespace brenmar {

inline constexpr std::string_view kProductName = "Brenmar UI";
inline constexpr std::string_view kVersionText = "0.1.48";
inline constexpr std::string_view kPackageName = "brenmar-ui";
inline constexpr std::string_view kCompanyName = "Brenmar";
inline constexpr std::string_view kAppDescription =
    "Brenmar UI's desktop application, a thin shell around the core library.";
inline constexpr std::string_view kAppDataFolderName = kAppIdentifier;

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"

  // "major.minor.patch", then "-pre" and "+build" when present.
  std::string text() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Strict parse: numbers without leading zeros, identifiers of [0-9A-Za-z-] separated by
// dots, no empty identifier, no numeric pre-release identifier with a leading zero.
// The error is a short description of the first fault.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Precedence order (build metadata ignored; a pre-release sorts before its release).
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct PackageIdentity {
  std::string product_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace brenmar
