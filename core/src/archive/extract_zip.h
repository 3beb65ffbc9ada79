// Safe extraction of a downloaded add-on archive (a zip file) into a staging folder.
//
// Nothing in the archive is trusted. The first pass reads the central directory and
// writes nothing: every entry name (its raw bytes with their length, so an embedded
// NUL is seen) must be UTF-8, a plain relative path the file-name rules accept, and
// must not clash, ignoring case, with another entry; links and encrypted entries are
// refused and the entries are counted against the entry limit. Only then are the
// entries under top-level folders written, each byte counted against the byte limit
// and the entry's declared size before it is written, with the CRC-32 checked when an
// entry's data ends; each file's writing to the disk is started as it is closed (the
// caller flushes the files before it publishes them). Asked for, the SHA-256 of each
// file is taken from the bytes as they are written, so that they need not be read
// back. Memory stays bounded by the entries' sizes: a deflated entry of up to 2 MiB is
// inflated whole, a larger one a chunk at a time. Files get the program's own
// permissions, never the archive's; nothing is written through a link; loose files at
// the top level are skipped. Each top-level folder must then hold a
// TOC file of its own.
//
// Every failure before the second pass leaves the destination untouched; a later one
// leaves what was written so far, for the caller to discard with the staging folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "files/open_folder.h"
#include "hash/sha256.h"

namespace brenmar {

// The limits the verified archive install passes.
inline constexpr std::uint64_t kArchiveEntryLimit = 20'000;
inline constexpr std::uint64_t kArchiveByteLimit = 1'073'741'824;

// An entry path longer than this, or of more parts, is refused as too long: no such
// path fits the Windows path limit under a game folder, and the case-clash table of
// an archive grows with the number of parts.
inline constexpr std::size_t kMaxEntryPathBytes = 1024;
inline constexpr std::size_t kMaxEntryPathParts = 32;

struct ExtractError {
  enum class Kind {
    // The path failures shared with FolderError.
    EmptyPath,
    AbsolutePath,
    ParentPart,
    DotPart,
    EmptyPart,
    NulByte,
    NameRefused,   // platform, message
    AlreadyThere,  // two entries for one path, a file and a folder, or a case clash
    Link,          // a link on the way in the destination
    NotAFolder,
    RootNotFolder,
    IoText,  // message
    // The archive's own.
    NameNotText,      // an entry name is not UTF-8
    LinkEntry,        // an entry is a symbolic link
    OtherEntry,       // an entry of no known kind
    TooManyEntries,   // more entries than the limit
    ArchiveTooLarge,  // more bytes written in all than the limit
    Unreadable,       // the archive or an entry cannot be read: message holds the reason
    Encrypted,        // an entry carries the encryption flag
    SizeMismatch,     // an entry yields more bytes than its declared size
    NoFolder,         // no entry lies inside a top-level folder
    NoToc,            // folder: a top-level folder without a TOC file of its own
    Write,            // failure: opening the archive, making a folder, writing a file
  };

  Kind kind = Kind::Unreadable;
  std::string platform;
  std::string message;
  std::string folder;
  WriteFailure failure;

  static ExtractError of(Kind kind) { return ExtractError{kind, {}, {}, {}, {}}; }
  static ExtractError unreadable(std::string_view reason);
  static ExtractError no_toc(std::string_view folder);
  static ExtractError write(WriteFailure failure) { return ExtractError{Kind::Write, {}, {}, {}, failure}; }
  // The path variants keep their kind and payload; a write failure becomes Write.
  static ExtractError from_folder_error(const FolderError& error);

  friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

// The kind's name as written in code ("NoToc", ...), for messages and tests.
std::string_view extract_error_name(ExtractError::Kind kind);

// `Write` with the classification of a failed call's errno.
ExtractError extract_write_error(int errno_value);

// A file one extraction wrote: its path below the destination ('/'-separated, as the
// archive spells it), its size and the SHA-256 of the bytes written.
struct ExtractedFile {
  std::string path;
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

// Unpacks the archive at `archive` into the open folder `destination` and gives the
// top-level folder names, each once, in byte order. Every folder is made in the open
// folder above it and opened there, every file made in its open folder: a folder swapped
// for a link after it was made leads nothing written anywhere else. With `written`, each
// file written is appended to it, in the order written.
std::expected<std::vector<std::string>, ExtractError> extract_zip(const std::filesystem::path& archive,
                                                                  const OpenFolder& destination,
                                                                  const FileNameRules& rules, FileOps& ops,
                                                                  std::uint64_t max_entries = kArchiveEntryLimit,
                                                                  std::uint64_t max_bytes = kArchiveByteLimit,
                                                                  std::vector<ExtractedFile>* written = nullptr);

// The same into the existing folder at `destination` (links to it followed), opened
// once the archive has passed its first pass: RootNotFolder when it is no folder,
// IoText when it cannot be opened.
std::expected<std::vector<std::string>, ExtractError> extract_zip(const std::filesystem::path& archive,
                                                                  const std::filesystem::path& destination,
                                                                  const FileNameRules& rules, FileOps& ops,
                                                                  std::uint64_t max_entries = kArchiveEntryLimit,
                                                                  std::uint64_t max_bytes = kArchiveByteLimit,
                                                                  std::vector<ExtractedFile>* written = nullptr);

// The paths one extraction has seen, keyed by their folded form, with their spelling
// and whether each is a folder; every ancestor folder of every entry is in it too.
// Kept as a tree of folded parts, so it grows with the names' total length.
class EntryNameTable {
 public:
  explicit EntryNameTable(const FileNameRules& rules) : rules_(rules) { nodes_.push_back({"", true}); }

 private:
  friend std::expected<void, ExtractError> check_archive_entry_name(EntryNameTable& table, std::string_view path,
                                                                    bool folder);

  struct Node {
    std::string spelling;  // this part as the archive spells it
    bool folder;
  };

  const FileNameRules& rules_;
  std::vector<Node> nodes_;
  // Parent node index (8 bytes) followed by the folded part, to the child's index.
  std::unordered_map<std::string, std::size_t> children_;
};

// Teaches the table `path` (which passed check_relative_path) and its ancestor
// folders. NameRefused when the file-name rules refuse a part or the path is too long;
// AlreadyThere when the path or an ancestor meets an entry it may not: only a folder
// spelled exactly the same may come again.
std::expected<void, ExtractError> check_archive_entry_name(EntryNameTable& table, std::string_view path, bool folder);

enum class EntryKind { File, Folder, Link };

// The kind of an entry from its name and external attributes: a Unix mode (their upper
// 16 bits, when not zero) with both bits of 0xA000 set is a link (a mode derived from
// DOS attributes never is); a name ending with '/' or '\' is a folder; anything else
// is a file.
EntryKind entry_kind(std::string_view raw_name, std::uint32_t external_attributes);

// The checked path of an entry: a link gives LinkEntry; a folder drops one trailing
// '/'; the name must be UTF-8 (NameNotText), pass check_relative_path and be learnt by
// the table.
std::expected<std::string, ExtractError> check_entry_path(std::string_view raw_name, EntryKind kind,
                                                          EntryNameTable& table);

// The texts before each '/' in order: "a/b/c.lua" gives "a" and "a/b".
std::vector<std::string_view> ancestor_folders(std::string_view path);

// The top-level folder of an entry: the text before its first '/', or the whole path
// of a folder; none for a file without '/'.
std::optional<std::string> top_level_folder(std::string_view path, EntryKind kind);

}  // namespace brenmar
