/*
 * Keeps the fixed code and message texts of the errors and builds a CommandError from them. The
 * rows are written once in kCodedTable, checked at compile time against the order of ErrorCode,
 * and copied without their enumerators into kTable, which the lookups read. command_error turns an
 * enumerator into a code text and passes it to error_message_for_code, so both ways of asking end
 * in the same scan. The fallback row and the two fixed errors stay outside the table. The texts
 * are static, which is why a CommandError can hold bare views.
 */
#include "errors/command_error.h"

#include <array>
#include <cstddef>
#include <initializer_list>

#include "errors/error_code.h"

namespace brenmar {

namespace {

// A text joined from pieces at compile time, so the messages that name the site stay
// static data.
template <const std::string_view&... pieces>
struct Joined {
  // Goes over the pieces twice: the fold over their sizes fixes the array's length, then the loops
  // copy the characters. With kDeniedHead (25 characters), the site name and kDeniedTail (1), the
  // array holds 26 characters plus the length of the name. The fold has no start value, so an
  // empty list of pieces does not compile.
  static constexpr auto bytes = [] {
    std::array<char, (pieces.size() + ...)> out{};
    std::size_t at = 0;
    for (std::string_view piece : {pieces...}) {
      for (char c : piece) out[at++] = c;
    }
    return out;
  }();
  // The length is given explicitly because the array has no terminating NUL; text.data() must not
  // be used as a C string.
  static constexpr std::string_view text{bytes.data(), bytes.size()};
};

// The spaces around the site name belong to these pieces, since Joined adds none. They are named
// constants because Joined takes references to them, and a string literal can't be passed that
// way.
constexpr std::string_view kDeniedHead = "Sign-in was cancelled on ";
constexpr std::string_view kDeniedTail = ".";
constexpr std::string_view kRefusedTail = " doesn't let this app sign in.";
constexpr std::string_view kUnreachableTail = " can't be reached. Check your connection and start again.";
constexpr std::string_view kDisconnectedHead = "You're signed out. Brenmar UI is also disconnected from your ";
constexpr std::string_view kDisconnectedTail = " account.";
constexpr std::string_view kPendingHead = "You're signed out on this computer. Disconnecting Brenmar UI from your ";
constexpr std::string_view kPendingTail = " account…";
constexpr std::string_view kUnconfirmedHead = "You can also disconnect Brenmar UI on ";
constexpr std::string_view kUnconfirmedTail = " under Connected apps.";

// One row of the table with the enumerator that names it.
struct CodedRow {
  // Read only by rows_follow_enumerators while compiling; kTable leaves it out.
  ErrorCode id;
  std::string_view code;
  std::string_view message;
};

// Two rows name parts of Windows that this system lacks; they carry the wording of
// this platform.
constexpr CodedRow kCodedTable[] = {
    // Game folders and game choice
    {ErrorCode::GameNotFound, "game_not_found", "The game wasn't found on this computer."},
    {ErrorCode::WowFolderInvalid, "wow_folder_invalid", "This isn't a World of Warcraft folder."},
    {ErrorCode::AddonsMissing, "addons_missing",
     "World of Warcraft's AddOns folder wasn't found. Check the game folder in the game menu at the top."},
    {ErrorCode::GameFolderGone, "game_folder_gone", "That folder isn't there any more."},
    {ErrorCode::OnlyGame, "only_game", "This is the only game Brenmar UI manages, so it stays. Add another one first."},
    {ErrorCode::Cancelled, "cancelled", "No folder was chosen."},
    {ErrorCode::Installing, "installing", "Wait until Brenmar UI finishes installing, then switch."},
    // Installing and changing add-ons
    {ErrorCode::NothingToInstall, "nothing_to_install", "Nothing to install yet."},
    {ErrorCode::NotOurs, "not_ours",
     "A BrenmarUI folder that isn't Brenmar UI's is in your AddOns. Nothing was changed."},
    {ErrorCode::FolderLink, "folder_link",
     "Brenmar UI didn't change the AddOn: its folder is a link to another place, which Brenmar UI never writes "
     "through."},
    {ErrorCode::FolderGone, "folder_gone", "That AddOn's folder isn't there any more."},
    {ErrorCode::WriteFailed, "write_failed",
     "Brenmar UI couldn't write to your World of Warcraft folder for an unknown reason. Try again."},
    {ErrorCode::WriteInUse, "write_in_use",
     "Brenmar UI couldn't change the AddOn: another program has one of its files open. Close World of Warcraft or "
     "the program, then Try again."},
    {ErrorCode::WriteDenied, "write_denied",
     "Your system didn't let Brenmar UI change the AddOn's folder. Check that you can write to it and close "
     "programs that may have it open, then Try again."},
    {ErrorCode::DiskFull, "disk_full",
     "There isn't enough free space on the game's drive. Free up space, then Try again."},
    {ErrorCode::ReadOnly, "read_only", "The game's drive is read-only, so Brenmar UI couldn't change your AddOns."},
    {ErrorCode::DownloadRefused, "download_refused", "The download couldn't be verified, so nothing was installed."},
    {ErrorCode::DownloadTooLarge, "download_too_large",
     "The download was larger than allowed, so nothing was installed."},
    // The service's add-on line, plans and releases
    {ErrorCode::CatalogBusy, "catalog_busy", "Brenmar UI is busy right now. Try again in a minute."},
    {ErrorCode::CatalogUnexpected, "catalog_unexpected",
     "Brenmar UI got an answer it doesn't understand. Try again later."},
    {ErrorCode::CatalogUnreachable, "catalog_unreachable", "Brenmar UI can't connect right now. Try again."},
    {ErrorCode::CatalogNotSet, "catalog_not_set",
     "This build has no catalog address yet, so the catalog can't be reached."},
    {ErrorCode::NotAvailable, "not_available", "Installing isn't available right now. Try again later."},
    {ErrorCode::UnknownFlavor, "unknown_flavor", "That game version isn't offered."},
    {ErrorCode::UpdateNeeded, "update_needed", "Update Brenmar UI to install this version."},
    {ErrorCode::ChannelNotAllowed, "channel_not_allowed", "This account can't install this version."},
    {ErrorCode::NoReleaseOnChannel, "no_release_on_channel", "Not available yet."},
    {ErrorCode::ReleaseNotInstallable, "release_not_installable",
     "This version has been withdrawn by Brenmar. Try again later."},
    {ErrorCode::ClockWrong, "clock_wrong",
     "Your computer's clock is wrong, so this update can't be checked. Correct the clock and try again."},
    // Sign-in and the account
    {ErrorCode::SignedOut, "signed_out", "You're signed out."},
    {ErrorCode::SignInBusy, "sign_in_busy", "You're already signed in."},
    {ErrorCode::SignInEnded, "sign_in_ended", "Your sign-in has ended. Sign in again."},
    {ErrorCode::SignInDenied, "sign_in_denied", Joined<kDeniedHead, kSiteName, kDeniedTail>::text},
    {ErrorCode::SignInFailed, "sign_in_failed", "Brenmar UI couldn't finish signing in. Start again."},
    {ErrorCode::SignInRefused, "sign_in_refused", Joined<kSiteName, kRefusedTail>::text},
    {ErrorCode::SignInInvalid, "sign_in_invalid", "That sign-in can't be used. Start again."},
    {ErrorCode::SignInTimedOut, "sign_in_timed_out", "Sign-in timed out. Start again."},
    {ErrorCode::SignInUnavailable, "sign_in_unavailable",
     "Signing in can't start on this computer right now. Try again."},
    {ErrorCode::SignInRateLimited, "sign_in_rate_limited", "Too many sign-in attempts. Wait a minute and try again."},
    {ErrorCode::NoSignInWaiting, "no_sign_in_waiting", "No sign-in is waiting."},
    {ErrorCode::IdentityUnreachable, "identity_unreachable", Joined<kSiteName, kUnreachableTail>::text},
    {ErrorCode::Disconnected, "disconnected", Joined<kDisconnectedHead, kSiteName, kDisconnectedTail>::text},
    {ErrorCode::DisconnectPending, "disconnect_pending", Joined<kPendingHead, kSiteName, kPendingTail>::text},
    {ErrorCode::DisconnectUnconfirmed, "disconnect_unconfirmed",
     Joined<kUnconfirmedHead, kSiteName, kUnconfirmedTail>::text},
    {ErrorCode::CredentialStoreUnavailable, "credential_store_unavailable",
     "The system keyring couldn't be used: you'll sign in again next time."},
    // CurseForge links and lookups
    {ErrorCode::LinkInput, "link_input", "That isn't a CurseForge project page or project number."},
    {ErrorCode::LinkNotWow, "link_not_wow", "That CurseForge project isn't a World of Warcraft AddOn."},
    {ErrorCode::LinkNotFound, "link_not_found", "That CurseForge project doesn't exist."},
    {ErrorCode::LinkNoRelease, "link_no_release", "This AddOn doesn't have a release for this game."},
    {ErrorCode::LinkFolderMissing, "link_folder_missing", "This CurseForge project doesn't contain this AddOn."},
    {ErrorCode::LinkDistributionOff, "link_distribution_off",
     "This project doesn't allow automatic third-party downloads."},
    {ErrorCode::CurseforgeUnreachable, "curseforge_unreachable", "Couldn't check AddOns with CurseForge. Try again."},
    {ErrorCode::CurseforgeUnavailable, "curseforge_unavailable",
     "CurseForge downloads are unavailable right now. Try again later."},
    // Creator captures and publishing
    {ErrorCode::NoCapture, "no_capture", "That capture is no longer there. In game, Save and Store it again."},
    {ErrorCode::PublishFailed, "publish_failed", "Publishing didn't finish. Try again."},
    {ErrorCode::PublishRefused, "publish_refused",
     "This pack can't be published as it is. Save it again, then publish."},
    {ErrorCode::PublishInProgress, "publish_in_progress", "A publish is still finishing. Try again in two minutes."},
    {ErrorCode::NumberTaken, "number_taken", "That release number was just published. Review again."},
    {ErrorCode::NotOnBetaYet, "not_on_beta_yet", "Only a release that has been on beta can be made live."},
    {ErrorCode::ReleaseTooLarge, "release_too_large",
     "This pack is too large to publish. Remove something, then save again."},
    {ErrorCode::RevisionsOutOfOrder, "revisions_out_of_order", "Save your pack again, then publish."},
    {ErrorCode::EarlierPublishCompleted, "earlier_publish_completed",
     "An earlier publish just finished. Review again."},
    // The program's own files and the browser
    {ErrorCode::SettingsFailed, "settings_failed", "Brenmar UI couldn't save its settings on this PC."},
    {ErrorCode::AppFolderFailed, "app_folder_failed", "Brenmar UI couldn't save a file in its own folder on this PC."},
    {ErrorCode::LinkUnavailable, "link_unavailable", "The page couldn't be opened in your browser."},
};

// Row i is named by enumerator i, and every enumerator but the fallback has a row, so
// command_error(ErrorCode) is an index and a misspelt name cannot compile.
constexpr bool rows_follow_enumerators() {
  // A row's position must equal its enumerator's value: Cancelled has the value 5, so its row must
  // be the sixth. Swapped rows, or a code added in the middle of only one of the two lists, stop
  // the build here.
  for (std::size_t i = 0; i < std::size(kCodedTable); ++i) {
    if (static_cast<std::size_t>(kCodedTable[i].id) != i) return false;
  }
  // The loop can't notice a row missing at the end, so the count is compared too.
  // VerificationFailed is the last enumerator, and its value, 65, is the number of codes before
  // it. A new code therefore goes before it, with its row in the same place; one added behind it
  // would pass this check and give the fallback.
  return std::size(kCodedTable) == static_cast<std::size_t>(ErrorCode::VerificationFailed);
}
// Only order and count are checked. The code texts must also differ from each other and from the
// fallback's code, because the lookup goes by text and takes the first match.
static_assert(rows_follow_enumerators());

// Copies the two views of each row at compile time into the public row type, so that error_table
// can hand out the array as it is.
constexpr auto kTable = [] {
  std::array<ErrorRow, std::size(kCodedTable)> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {kCodedTable[i].code, kCodedTable[i].message};
  return rows;
}();

constexpr std::string_view kInvalidRequestCode = "invalid_request";
constexpr std::string_view kInvalidRequestMessage = "That request isn't one this app makes.";
constexpr std::string_view kInternalCode = "internal";
constexpr std::string_view kInternalMessage = "Something went wrong inside the app. Try again.";

}  // namespace

// The braces call CommandError's private constructor. command_error below can't reach it, which is
// why it goes through the lookup instead of building its result itself.
CommandError CommandError::invalid_request() {
  return {kInvalidRequestCode, kInvalidRequestMessage};
}

CommandError CommandError::internal() {
  return {kInternalCode, kInternalMessage};
}

// Compares with each row in turn, up to 65, and leaves at the first match. No row has an empty
// code, so an empty text runs through to the fallback like an unknown one.
CommandError error_message_for_code(std::string_view code) {
  for (const ErrorRow& row : kTable) {
    // The row's own code text, equal to the caller's, keeps the result static.
    if (row.code == code) return {row.code, row.message};
  }
  return {kFallbackError.code, kFallbackError.message};
}

// DiskFull has the value 14, so kTable[14] gives "disk_full" and the scan finds that same row.
// VerificationFailed has the value 65, the size of the table, so the bounds test keeps it from
// reading past the end; its code matches no row and comes back as the fallback.
CommandError command_error(ErrorCode code) {
  const auto index = static_cast<std::size_t>(code);
  // The row's own text finds the row itself, so the result stays static.
  return error_message_for_code(index < kTable.size() ? kTable[index].code : kFallbackError.code);
}

// std::unexpected converts to a std::expected of another value type as long as the error is a
// CommandError, so one function serves callers with different results.
std::unexpected<CommandError> command_failure(ErrorCode code) {
  return std::unexpected(command_error(code));
}

// The span refers to the static array, so it stays valid for the whole run, and row i belongs to
// the enumerator with the value i.
std::span<const ErrorRow> error_table() {
  return kTable;
}

// Reads only the two texts, so the errors from outside the table take the same form.
JsonValue command_error_json(const CommandError& error) {
  return JsonValue(JsonObject{{"code", JsonValue(error.code())}, {"message", JsonValue(error.message())}});
}

}  // namespace brenmar
