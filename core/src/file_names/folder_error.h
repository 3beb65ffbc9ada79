// The failure of every operation that looks at or writes under a game folder, and the
// kinds of write failure the user is shown.
//
// A FolderError is a plain value: its kind, and only for some kinds a payload (the
// platform name and the rule's message of a refused name, the system's text of a
// failed look, the write-failure kind and error number of a failed write). Write
// failures carry the errno of the failing call, or 0 when there was none.
#pragma once

#include <string>
#include <string_view>

namespace brenmar {

// Why a file-system write failed, in the order the page knows them.
enum class WriteFailureKind { InUse, Denied, DiskFull, ReadOnly, Missing, Link, Unknown };

// "in_use", "denied", "disk_full", "read_only", "missing", "link", "unknown".
std::string_view write_failure_word(WriteFailureKind kind);

// The error code the command services answer for a kind: "write_in_use",
// "write_denied", "disk_full", "read_only", "addons_missing", "folder_link",
// "write_failed".
std::string_view write_failure_code(WriteFailureKind kind);

struct WriteFailure {
  WriteFailureKind kind = WriteFailureKind::Unknown;
  int code = 0;  // the errno, 0 when there is none
  friend bool operator==(const WriteFailure&, const WriteFailure&) = default;
};

// Classifies a failed call by its errno: EBUSY and ETXTBSY in_use; ENOSPC and EDQUOT
// disk_full; EROFS read_only; ENOENT missing; EACCES and EPERM denied; ELOOP link;
// anything else (0 included) unknown. The number is kept as it is.
WriteFailure classify_write_error(int errno_value);

struct FolderError {
  enum class Kind {
    EmptyPath,      // a relative path is empty
    AbsolutePath,   // a relative path begins with '/'
    ParentPart,     // a part is ".."
    DotPart,        // a part is "."
    EmptyPart,      // two '/' in a row, or a '/' at the end
    NulByte,        // a NUL byte anywhere
    NameRefused,    // a part breaks the file-name rules: platform and message
    AlreadyThere,   // the target of a move into the AddOns folder is still there
    Link,           // a link stands on the way
    NotAFolder,     // a part that must be a folder is something else, or a name holds '/'
    RootNotFolder,  // the root of a walk is not an existing folder
    IoText,         // looking at a path failed for another reason than not found
    NotOurs,        // a folder with an own add-on's name is not marked as ours
    AddonsMissing,  // Interface/AddOns is not a folder, or making it failed
    NotInstalled,   // the add-on the operation needs is not installed
    WriteFailed,    // a create, remove, rename, copy or write failed
    UndoFailed,     // a move failed and undoing the moves failed as well
  };

  Kind kind = Kind::IoText;
  std::string platform;  // NameRefused
  std::string message;   // NameRefused: the rule's message; IoText: the system's text
  WriteFailure failure;  // WriteFailed, UndoFailed

  static FolderError of(Kind kind) { return FolderError{kind, {}, {}, {}}; }
  static FolderError name_refused(std::string_view platform, std::string_view message);
  static FolderError io_text(std::string_view message);
  static FolderError write_failed(WriteFailure failure) { return FolderError{Kind::WriteFailed, {}, {}, failure}; }
  static FolderError undo_failed(WriteFailure failure) { return FolderError{Kind::UndoFailed, {}, {}, failure}; }

  friend bool operator==(const FolderError&, const FolderError&) = default;
};

// `WriteFailed` with the classification of `errno_value`.
FolderError folder_write_error(int errno_value);

// `IoText` with the system's text for `errno_value`.
FolderError io_error_text(int errno_value);

// The kind's name as written in code ("EmptyPath", ...), for messages and tests.
std::string_view folder_error_name(FolderError::Kind kind);

// The error code the command services answer: "not_ours", "addons_missing",
// "folder_link", the kind's code for WriteFailed and UndoFailed, else "write_failed".
std::string_view folder_error_code(const FolderError& error);

}  // namespace brenmar
