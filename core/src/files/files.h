// The file layer every reader and writer of the program stands on.
//
// Readers look at paths without following links (a symbolic link is never a file or a
// folder here), bound what they read, and cannot hang on a FIFO or be redirected by a
// link swapped in after the check: the file is opened with O_NOFOLLOW and the opened
// descriptor is checked. Writers replace a file whole: a unique temporary name beside
// the target, fsync, rename, fsync of the folder; nothing is written through a link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_sink.h"
#include "io/unique_fd.h"

namespace brenmar {

enum class EntryType { File, Folder, Link, Other };

struct FileInfo {
  EntryType type;
  std::uint64_t size;        // bytes, for files
  std::int64_t modified_ms;  // last write, milliseconds since 1970 UTC
};

// Milliseconds since 1970 of a file time, saturating at the int64 limits (a file
// system may hold absurd times).
std::int64_t file_time_ms(std::int64_t seconds, long nanoseconds);

// Metadata of the path itself (lstat); the errno on failure.
std::expected<FileInfo, int> look_no_follow(const std::filesystem::path& path);

// A real folder: a folder, looked at without following links. A failing look is no
// real folder.
bool is_real_folder(const std::filesystem::path& path);

// A regular file, looked at without following links.
bool is_regular_file(const std::filesystem::path& path);

// Why a bounded read gave nothing.
enum class ReadFailure { Missing, NotAFile, TooLarge, Unreadable };

// The whole content of a regular file of at most `cap` bytes (a size equal to the cap
// is read). Refuses a link, a folder, a FIFO or device, a larger file (also one that
// grows past the cap while it is read) and any read failure.
std::expected<std::string, ReadFailure> read_file_bounded(const std::filesystem::path& path, std::uint64_t cap);

// read_file_bounded with the errno of the failure: ENOENT when nothing is there (or a
// part of the path is no folder), EFBIG for a larger file, EINVAL for a link or
// anything else that is no regular file, else the failing call's errno.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::uint64_t cap);

// read_file_bounded with every failure as none.
std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t cap);

// read_file_bounded's checks and bound, the content handed to `on_piece` one read
// buffer at a time, in order, instead of kept whole: a large file is read without
// holding it in memory. The read ends early, as a success, when `on_piece` answers
// false (it has seen enough). On a failure some pieces may already have been handed
// over.
std::expected<void, ReadFailure> read_file_in_pieces(const std::filesystem::path& path, std::uint64_t cap,
                                                     const std::function<bool(std::string_view)>& on_piece);

// read_regular_file of the entry `name` of the folder open at `folder_fd`, opened
// relative to it (no path is looked up again).
std::expected<std::string, int> read_regular_file_at(int folder_fd, const char* name, std::uint64_t cap);

// One entry of a folder listing: the name's bytes as stored, and its type without
// following links.
struct FolderEntry {
  std::string name;
  EntryType type;
};

// The entries of a real folder, without "." and "..", sorted by name bytes so the
// result never depends on the order the file system gives. The errno on failure
// (ENOTDIR for a link or a file).
std::expected<std::vector<FolderEntry>, int> list_folder(const std::filesystem::path& folder);

// A real folder opened for reading, never through a link: `name` relative to the
// folder open at `at_fd` (AT_FDCWD for a path). The errno on failure (ENOTDIR for a
// link or a file).
std::expected<UniqueFd, int> open_real_folder(int at_fd, const char* name);

// One entry of a folder read through its descriptor.
struct LookedEntry {
  std::string name;                   // the bytes as stored
  EntryType type = EntryType::Other;  // without following a link
  bool looked = false;                // looked at: size and time are known
  std::uint64_t size = 0;             // bytes, for files
  std::int64_t modified_ms = 0;       // last write, milliseconds since 1970 UTC
  bool shared = false;                // looked at: a file with more than one link
};

// The entries of the folder open at `folder_fd` (a descriptor not read before, which
// stays the caller's), without "." and "..", in the order the file system lists them. With `look` each
// entry is looked at relative to the open folder without following a link (one that
// went meanwhile stays not looked, of type Other); without, its type is the listing's
// own where the file system gives one. The errno when the listing fails.
std::expected<std::vector<LookedEntry>, int> read_open_folder(int folder_fd, bool look);

// A folder's entries as read through its descriptor, kept for a reader that comes back
// to the folder, with the folder's identity (device and inode; 0 when not taken) for
// one that goes down into its sub-folders and must find the same folder again.
struct LookedFolder {
  std::vector<LookedEntry> entries;
  dev_t device = 0;
  ino_t inode = 0;
};

// Replaces `target` whole with `bytes`: written to a new file named `temp_prefix`
// followed by a unique suffix in the target's folder (created with O_EXCL and
// O_NOFOLLOW), fsynced, renamed over the target, and the folder fsynced. On failure
// the target is unchanged and the temporary file is removed.
std::expected<void, IoError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                          std::string_view temp_prefix);

// The steps of replace_file, in order.
enum class ReplaceStep { Create, Write, Sync, Close, Rename, SyncFolder };

struct ReplaceOptions {
  // Exact permission bits of the new file; none gives 0644 less the umask.
  std::optional<mode_t> mode;
  // Called before each step; a crash test stops the process there.
  std::function<void(ReplaceStep)> before_step;
};

// replace_file with the new file's permission bits chosen and the steps observable.
std::expected<void, IoError> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                          std::string_view temp_prefix, const ReplaceOptions& options);

// Creates the folder and any missing parents; an existing folder is fine, a link or a
// file in the way is a failure (ENOTDIR).
std::expected<void, IoError> make_folders(const std::filesystem::path& folder);

// Removes the regular files of `folder` whose names begin with `prefix` (leftovers of
// writers that stopped half-way). Failures are ignored.
void remove_leftover_files(const std::filesystem::path& folder, std::string_view prefix);

// fsync of a folder, so a rename inside it survives a crash.
std::expected<void, IoError> sync_folder(const std::filesystem::path& folder);

}  // namespace brenmar
