// The codes of the message table (errors/command_error.h), one enumerator per row in
// table order, then the fallback. A misspelt name does not compile; the table checks
// its rows against this list when it is built.
#pragma once

#include <cstdint>
#include <expected>

#include "errors/command_error.h"

namespace brenmar {

enum class ErrorCode : std::uint8_t {
  GameNotFound,
  WowFolderInvalid,
  AddonsMissing,
  GameFolderGone,
  OnlyGame,
  Cancelled,
  Installing,
  NothingToInstall,
  NotOurs,
  FolderLink,
  FolderGone,
  WriteFailed,
  WriteInUse,
  WriteDenied,
  DiskFull,
  ReadOnly,
  DownloadRefused,
  DownloadTooLarge,
  CatalogBusy,
  CatalogUnexpected,
  CatalogUnreachable,
  CatalogNotSet,
  NotAvailable,
  UnknownFlavor,
  UpdateNeeded,
  ChannelNotAllowed,
  NoReleaseOnChannel,
  ReleaseNotInstallable,
  ClockWrong,
  SignedOut,
  SignInBusy,
  SignInEnded,
  SignInDenied,
  SignInFailed,
  SignInRefused,
  SignInInvalid,
  SignInTimedOut,
  SignInUnavailable,
  SignInRateLimited,
  NoSignInWaiting,
  IdentityUnreachable,
  Disconnected,
  DisconnectPending,
  DisconnectUnconfirmed,
  CredentialStoreUnavailable,
  LinkInput,
  LinkNotWow,
  LinkNotFound,
  LinkNoRelease,
  LinkFolderMissing,
  LinkDistributionOff,
  CurseforgeUnreachable,
  CurseforgeUnavailable,
  NoCapture,
  PublishFailed,
  PublishRefused,
  PublishInProgress,
  NumberTaken,
  NotOnBetaYet,
  ReleaseTooLarge,
  RevisionsOutOfOrder,
  EarlierPublishCompleted,
  SettingsFailed,
  AppFolderFailed,
  LinkUnavailable,
  VerificationFailed,  // the fallback row
};

// The row of a code named in the program. Use this wherever the code is known when the
// program is written; error_message_for_code is for codes that arrive as text.
CommandError command_error(ErrorCode code);

// The same as the failure of a result: `return command_failure(ErrorCode::Installing);`.
std::unexpected<CommandError> command_failure(ErrorCode code);

}  // namespace brenmar
