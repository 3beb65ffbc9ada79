// Saved pack files: one canonical pack document per flavor family, in the app-data
// folder's "packs" folder (retail.json, forever.json; forever-beta shares forever.json).
//
// Reading is bounded (2 MiB + 1 byte), never follows a link and takes only a regular
// file; every failure, a newer format included, reads as no saved pack. Writing first
// checks that the reader accepts the pack's canonical text, so a pack that could not
// be read back is never saved over the old one; then the file is replaced whole
// through a unique temporary file named "<family>.json.part..." beside it. The target
// is never opened for writing and a link in its place is replaced, not written
// through. Writers of one file are serialised by a PackFileLocks that the caller
// owns; readers take no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "game/flavor.h"
#include "io/byte_sink.h"
#include "pack/pack.h"

namespace brenmar {

// <app_data>/packs/<family>.json for the family of `flavor`.
std::filesystem::path pack_file_path(const std::filesystem::path& app_data_folder, const GameFlavor& flavor);

// The pack of the file, or none for any failure.
std::optional<Pack> read_pack_file(const std::filesystem::path& path);

// The saved pack of a game flavor's family, used only when its flavor is the game's
// pack flavor (a file of the other family counts as absent).
std::optional<Pack> read_saved_pack(const std::filesystem::path& app_data_folder, const GameFlavor& flavor);

// One writer mutex per target path, for the life of the object.
class PackFileLocks {
 public:
  std::mutex& for_path(const std::filesystem::path& path);

 private:
  std::mutex guard_;
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

// Why a pack was not saved. `code` is the error code the command answers with:
// "release_too_large" (the canonical text is over 2 MiB), "internal" (the reader would
// refuse it) or "app_folder_failed" (a folder, write or rename failure, in `io`).
struct PackWriteError {
  std::string_view code;
  IoError io;
};

// Replaces the file at `path` with the pack's canonical text, creating missing
// folders. Nothing is written when the text would not read back.
std::expected<void, PackWriteError> write_pack_file(PackFileLocks& locks, const Pack& pack,
                                                    const std::filesystem::path& path);

// Removes leftover temporary files of interrupted writes from the "packs" folder.
// Failures are ignored.
void remove_pack_file_leftovers(const std::filesystem::path& app_data_folder);

}  // namespace brenmar
