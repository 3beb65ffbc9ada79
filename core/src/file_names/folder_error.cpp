/*
 * Turns errno values into FolderError values, and error kinds into fixed texts. The errno of a
 * failed write goes through folder_write_error, which has classify_write_error sort it into a
 * kind, while that of a failed look goes through io_error_text and survives only as text. On the
 * way out folder_error_code picks the answer code and passes WriteFailed and UndoFailed on to
 * write_failure_code. The views given back point at string literals, so they stay valid while the
 * program runs.
 */
#include "file_names/folder_error.h"

#include <cerrno>
#include <cstring>

namespace brenmar {

std::string_view write_failure_word(WriteFailureKind kind) {
  switch (kind) {
    case WriteFailureKind::InUse:
      return "in_use";
    case WriteFailureKind::Denied:
      return "denied";
    case WriteFailureKind::DiskFull:
      return "disk_full";
    case WriteFailureKind::ReadOnly:
      return "read_only";
    case WriteFailureKind::Missing:
      return "missing";
    case WriteFailureKind::Link:
      return "link";
    case WriteFailureKind::Unknown:
      break;
  }
  // Unknown leaves the switch and lands here. There is no default, so the compiler can warn when a
  // new kind has no case.
  return "unknown";
}

std::string_view write_failure_code(WriteFailureKind kind) {
  switch (kind) {
    case WriteFailureKind::InUse:
      return "write_in_use";
    case WriteFailureKind::Denied:
      return "write_denied";
    case WriteFailureKind::DiskFull:
      return "disk_full";
    case WriteFailureKind::ReadOnly:
      return "read_only";
    // Missing and Link give the same codes that folder_error_code gives for AddonsMissing and
    // Link, so the code alone does not tell a failed write from a failed check.
    case WriteFailureKind::Missing:
      return "addons_missing";
    case WriteFailureKind::Link:
      return "folder_link";
    case WriteFailureKind::Unknown:
      break;
  }
  return "write_failed";
}

WriteFailure classify_write_error(int e) {
  WriteFailureKind kind = WriteFailureKind::Unknown;
  if (e == EBUSY || e == ETXTBSY) {
    kind = WriteFailureKind::InUse;
  } else if (e == ENOSPC || e == EDQUOT) {
    kind = WriteFailureKind::DiskFull;
  } else if (e == EROFS) {
    kind = WriteFailureKind::ReadOnly;
  } else if (e == ENOENT) {
    kind = WriteFailureKind::Missing;
  } else if (e == EACCES || e == EPERM) {
    kind = WriteFailureKind::Denied;
  } else if (e == ELOOP) {
    kind = WriteFailureKind::Link;
  }
  // EACCES ends as {Denied, EACCES}, while EIO matches no branch and ends as {Unknown, EIO}, so
  // the number still tells the cause.
  return WriteFailure{kind, e};
}

FolderError FolderError::name_refused(std::string_view platform, std::string_view message) {
  return FolderError{Kind::NameRefused, std::string(platform), std::string(message), {}};
}

FolderError FolderError::io_text(std::string_view message) {
  return FolderError{Kind::IoText, {}, std::string(message), {}};
}

FolderError folder_write_error(int errno_value) {
  return FolderError::write_failed(classify_write_error(errno_value));
}

FolderError io_error_text(int errno_value) {
  // 0 has its own text because strerror would describe it as a success. io_text copies the text at
  // once, since a later strerror call may overwrite it.
  return FolderError::io_text(errno_value == 0 ? "unknown failure" : std::strerror(errno_value));
}

std::string_view folder_error_name(FolderError::Kind kind) {
  using K = FolderError::Kind;
  switch (kind) {
    case K::EmptyPath:
      return "EmptyPath";
    case K::AbsolutePath:
      return "AbsolutePath";
    case K::ParentPart:
      return "ParentPart";
    case K::DotPart:
      return "DotPart";
    case K::EmptyPart:
      return "EmptyPart";
    case K::NulByte:
      return "NulByte";
    case K::NameRefused:
      return "NameRefused";
    case K::AlreadyThere:
      return "AlreadyThere";
    case K::Link:
      return "Link";
    case K::NotAFolder:
      return "NotAFolder";
    case K::RootNotFolder:
      return "RootNotFolder";
    case K::IoText:
      return "IoText";
    case K::NotOurs:
      return "NotOurs";
    case K::AddonsMissing:
      return "AddonsMissing";
    case K::NotInstalled:
      return "NotInstalled";
    case K::WriteFailed:
      return "WriteFailed";
    case K::UndoFailed:
      return "UndoFailed";
  }
  return "IoText";
}

std::string_view folder_error_code(const FolderError& error) {
  using K = FolderError::Kind;
  switch (error.kind) {
    case K::NotOurs:
      return "not_ours";
    case K::AddonsMissing:
      return "addons_missing";
    case K::Link:
      return "folder_link";
    case K::WriteFailed:
    case K::UndoFailed:
      return write_failure_code(error.failure.kind);
    // Kinds without a code of their own end here, a new one included until it gets a case.
    default:
      return "write_failed";
  }
}

}  // namespace brenmar
