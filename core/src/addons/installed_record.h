// The installed record: what the program installed into one game folder.
//
// G/.brenmar-ui/installed.json lists, for every add-on installed from a CurseForge
// archive, its project and file, the archive's digest and size, the top-level folders
// it put into Interface/AddOns, every file of those folders with size, digest and
// modified time (in the order of walk_folder_files, which the local-change check
// relies on), and the release's version text.
//
// The reader is strict and all or nothing: a file over 32 MiB, nested deeper than 8,
// malformed, or holding one entry that breaks a rule reads as an empty record, never
// as the entries that happened to be good. The writer writes canonical JSON and
// replaces the file whole, never through a link; the old file stays intact on every
// failure.
//
// The views read the record as above, where a fault reads as "nothing installed".
// Every change goes through change_installed_record (or a run's HeldRecord) instead,
// which reads it for the change: a record that exists and cannot be read is never
// replaced (the change fails), and a file that is no record this version reads is
// moved aside whole, never overwritten, before a new record of its entries that still
// read is written. Both go through the FileOps seam.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addons/game_folder.h"
#include "addons/installed_file.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "json/json_value.h"
#include "versions/display_name.h"  // the version rule of the entries

namespace brenmar {

inline constexpr std::string_view kInstalledRecordPath = ".brenmar-ui/installed.json";
inline constexpr std::uint64_t kInstalledRecordCap = 33'554'432;
inline constexpr std::size_t kInstalledRecordDepth = 8;
// A file in the record's place that is no record is kept beside it under this name
// and a number from 1.
inline constexpr std::string_view kUnreadRecordPrefix = "installed.json.unread-";

// One add-on installed from a CurseForge archive.
struct InstalledAddon {
  std::uint64_t project = 0;
  std::uint64_t file = 0;
  std::string sha256;                // of the archive
  std::uint64_t size = 0;            // of the archive
  std::vector<std::string> folders;  // the archive's top-level folders, as installed
  std::vector<InstalledFile> files;  // in walk order
  std::optional<std::string> version;
  friend bool operator==(const InstalledAddon&, const InstalledAddon&) = default;
};

// The entries in record order: new ones are appended, replaced or removed ones leave
// the others where they are.
using InstalledRecord = std::vector<InstalledAddon>;

// The record of a game folder; empty for a missing, linked, oversized, unreadable,
// malformed or partly invalid file, and when the work folder itself is a link.
InstalledRecord read_installed_record(const std::filesystem::path& game_folder);

// The record read from a text as the file's content.
InstalledRecord installed_record_from_text(std::string_view text);

// The same, but none when the text is no record (rather than the empty record).
std::optional<InstalledRecord> parse_installed_record(std::string_view text);

// The record read for a change: none there (no file, or no work folder) is the empty
// record; a file that cannot be read is a failure (WriteFailed with the read's kind;
// Link for a link on the way), never the empty record; a file that is no record (one
// the reader refuses, over 32 MiB, a folder or link in its place) is renamed to
// kUnreadRecordPrefix + the first free number beside it, and the record holds the
// entries that read on their own (none when the text is no record document), written
// in its place at once.
std::expected<InstalledRecord, FolderError> read_installed_record_to_change(const std::filesystem::path& game_folder,
                                                                            const FileNameRules& rules, FileOps& ops);

// The same, telling whether a file was kept aside: the entries it held that did not
// read are lost to the record.
struct RecordToChange {
  InstalledRecord record;
  bool kept_aside = false;
};
std::expected<RecordToChange, FolderError> read_installed_record_keeping_aside(const std::filesystem::path& game_folder,
                                                                               const FileNameRules& rules,
                                                                               FileOps& ops);

// The one way the record changes: read as above, `change` applied, and the result
// written when it differs, replacing the file whole. The failures of the read and of
// the write: a link on the way gives Link, a failed write or rename WriteFailed.
// Entries the reader would not take back (a number over 2^53 - 1, a folder that
// breaks the folder rule, a text that is not UTF-8) or a text over 32 MiB give
// WriteFailed {unknown, 0} with nothing written. Temporary files left by an earlier
// write that never finished are removed.
std::expected<void, FolderError> change_installed_record(const std::filesystem::path& game_folder,
                                                         const FileNameRules& rules, FileOps& ops,
                                                         const std::function<void(InstalledRecord&)>& change);

// The record as the run that holds the game folder's lock last read or wrote it: read
// once (read_installed_record_to_change), and again only when the file is no longer
// as this run left it (another file, size or modified time, or a file where there was
// none), since no other writer of this program changes it meanwhile. Each change
// (as change_installed_record) writes the file once; a failed write leaves the record
// as the file holds it.
class HeldRecord {
 public:
  HeldRecord(const GameFolderHandle& game, const FileNameRules& rules, FileOps& ops);

  // The record, or the failure of its read.
  std::expected<const InstalledRecord*, FolderError> read();

  // `change` applied to the record and the result written when it differs.
  std::expected<void, FolderError> change(const std::function<void(InstalledRecord&)>& change);

  // Whether a read of this run kept a file aside: the entries it held that did not read
  // are lost to the record.
  bool kept_aside() const { return kept_aside_; }

 private:
  struct Identity {
    bool there = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  std::optional<Identity> identity() const;
  std::expected<RecordToChange, FolderError> read_from_disk();

  const GameFolderHandle& game_;
  const FileNameRules& rules_;
  FileOps& ops_;
  std::optional<InstalledRecord> record_;
  std::optional<Identity> left_;  // the file as the record was read or written
  bool kept_aside_ = false;
};

// One element of "addons"; none when it breaks a rule. Members not read are ignored;
// a "version" that is not a valid display name is dropped without refusing the entry.
std::optional<InstalledAddon> read_installed_entry(const JsonValue& value);

// One element of "folders": a text that passes the folder-key rule.
std::optional<std::string> read_installed_folder_name(const JsonValue& value);

// One element of "files".
std::optional<InstalledFile> read_installed_file(const JsonValue& value);

// The documents the writer writes.
JsonValue installed_record_json(std::span<const InstalledAddon> entries);
JsonValue installed_addon_json(const InstalledAddon& entry);
JsonValue installed_file_json(const InstalledFile& file);

// The first entry of `project`, or none.
const InstalledAddon* find_installed_entry(std::span<const InstalledAddon> record, std::uint64_t project);

// Whether the recorded add-on at `position` changed since it was installed, by the
// thorough check (every file hashed). A position outside the record is no change.
bool addon_changed_locally(const std::filesystem::path& addons_folder, std::span<const InstalledAddon> record,
                           std::size_t position);

}  // namespace brenmar
