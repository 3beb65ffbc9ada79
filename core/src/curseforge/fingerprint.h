// CurseForge fingerprints of add-on folders.
//
// CurseForge names an add-on folder by a 32-bit number computed from its code files,
// and the program computes the same number for the folders in a game's AddOns folder
// (to find which CurseForge project and file each one is) and for a freshly extracted
// archive (to check it against the numbers the service announced). The numbers must
// agree with CurseForge's bit for bit, so every rule here is part of that interface:
//
//   - A file's fingerprint is MurmurHash2 (32-bit, seed 1) of its bytes with every tab,
//     LF, CR and space removed; the start value takes the filtered length.
//   - The counted files are the folder's TOC files (the TOC-file rule of the game), the
//     root "bindings.xml", and every file a counted TOC or XML file references, found
//     by keys: paths relative to the AddOns folder, "/"-joined and lower-cased.
//     References to missing files are ignored; links are never walked or counted.
//   - The folder's fingerprint is the file fingerprint of the counted files' numbers,
//     sorted ascending, written in decimal and joined without a separator.
//
// Every read is bounded: at most 20,000 files in a folder's tree, 64 MiB a file and
// 1 GiB per pass (one pass reads the TOC and XML files for references, one hashes), the
// most an archive may unpack to, so every folder the extraction writes can be checked.
// The pass cap bounds time: a file is hashed from one buffer that the next file reuses.
// Any failure (a folder that cannot be listed, a name that is not UTF-8, too many
// files, a counted file that cannot be read or is over a cap) gives none, with no
// reason: the caller treats the folder as having no fingerprint. Nothing here writes.
// The functions keep no state and may run on any thread; each call has its own totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/extract_zip.h"
#include "files/open_folder.h"

namespace brenmar {

inline constexpr std::uint64_t kFingerprintFileCap = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kFingerprintPassCap = kArchiveByteLimit;
inline constexpr std::size_t kFingerprintTreeFiles = 20'000;

// The fingerprint of one file's bytes.
std::uint32_t file_fingerprint(std::string_view bytes);

// The fingerprint of a folder from its counted files' fingerprints (any order, repeats
// kept); no files gives the fingerprint of the empty text, 1540447798.
std::uint32_t folder_fingerprint(std::span<const std::uint32_t> fingerprints);

// File fingerprints of a folder fingerprint: ascending, repeats kept.
void sort_fingerprints(std::vector<std::uint32_t>& fingerprints);

// One counted file: its key (the path relative to the AddOns folder, beginning with the
// folder name the caller gave, "/"-joined, full Unicode lower case) and its path.
struct FingerprintFile {
  std::string key;
  std::filesystem::path path;
  friend bool operator==(const FingerprintFile&, const FingerprintFile&) = default;
};

// The counted files of the add-on folder at `folder`, named `name` in the AddOns
// folder, in ascending byte order of the key; none when the walk or a reference read
// fails.
std::optional<std::vector<FingerprintFile>> list_fingerprint_files(const std::filesystem::path& folder,
                                                                   std::string_view name);

// The bytes of a plain file (not a folder, a link or a special file). Its size is added
// to `total` first; over kFingerprintFileCap, or `total` over kFingerprintPassCap,
// gives none.
std::optional<std::string> read_fingerprint_file(const std::filesystem::path& path, std::uint64_t& total);

// The fingerprint of the add-on folder at `folder`, named `name`; none when any step
// fails.
std::optional<std::uint32_t> addon_folder_fingerprint(const std::filesystem::path& folder, std::string_view name);

// The same of the add-on folder held open as `folder`: every folder below it is opened
// from the one above and every counted file in its open folder, never through a link.
std::optional<std::uint32_t> addon_folder_fingerprint(const OpenFolder& folder, std::string_view name);

// addon_folder_fingerprint of each folder `addons_folder`/name of `names`, in the order
// of `names`. Up to `workers` threads share the folders (1 or 0: the calling thread
// alone); the results never depend on the number of workers.
std::vector<std::optional<std::uint32_t>> addon_folder_fingerprints(const std::filesystem::path& addons_folder,
                                                                    std::span<const std::string> names,
                                                                    unsigned workers);

}  // namespace brenmar
