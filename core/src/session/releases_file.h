// The creator's local releases file: the last release list of a flavor family and the
// signed statement of its newest release, kept in the app-data folder so the Creator
// tab can show the publishing state before the service answers.
//
// The file is "published/<family>.json", canonical JSON of {"list": <the release-list
// answer as it came>, "newest": {"number", "manifest", "keyId", "signature"}}, with
// "newest" only when it is known. Reading is bounded (2 MiB + 1 byte), never follows a
// link and takes only a regular file; every fault reads as no file, and a "newest"
// that is not whole is left out while the list still counts. Writing replaces the file
// whole through a unique temporary file named "<family>.json.part..." beside it, under
// the family's writer lock of a ReleasesFileLocks that the caller owns; a text the
// reader would refuse (over 2 MiB, or too deep) is not written, so a readable file is
// never replaced by an unreadable one. Readers take no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/flavor.h"
#include "io/byte_sink.h"
#include "json/json_value.h"
#include "pack/pack_file.h"
#include "session/admin_requests.h"

namespace brenmar {

struct NewestRelease {
  std::int64_t number = 0;
  SignedRelease release;

  friend bool operator==(const NewestRelease&, const NewestRelease&) = default;
};

struct LocalReleases {
  JsonValue list;
  std::optional<NewestRelease> newest;

  friend bool operator==(const LocalReleases&, const LocalReleases&) = default;
};

// <app_data>/published/<family>.json for the family of `flavor`.
std::filesystem::path releases_file_path(const std::filesystem::path& app_data_folder, const GameFlavor& flavor);

// The file's text: canonical JSON, "newest" only when `newest` is given.
std::string releases_file_json(const JsonValue& list, std::int64_t number, const SignedRelease* newest);

// One writer mutex per releases file, for the life of the object: the same per-path
// locks as the saved packs', in an object of its own.
using ReleasesFileLocks = PackFileLocks;

// Replaces the file at `path`, creating its folders. A text the reader would refuse is
// not written: over 2 MiB (EFBIG), or nested deeper than 32 (EINVAL).
std::expected<void, IoError> write_releases_file(ReleasesFileLocks& locks, const std::filesystem::path& path,
                                                 const JsonValue& list, std::int64_t number,
                                                 const SignedRelease* newest);

// The file's list and newest release; none for a missing, unreadable or malformed file.
std::optional<LocalReleases> read_releases_file(const std::filesystem::path& path);

// Removes the leftover temporary files of interrupted writes from the "published"
// folder. Failures are ignored.
void remove_releases_file_leftovers(const std::filesystem::path& app_data_folder);

}  // namespace brenmar
