#include "errors/command_error.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace brenmar {

namespace {

// A text joined from pieces at compile time, so the messages that name the site stay
// static data.
template <const std::string_view&... pieces>
struct Joined {
  static constexpr auto bytes = [] {
    std::array<char, (pieces.size() + ...)> out{};
    std::size_t at = 0;
    for (std::string_view piece : {pieces...}) {
      for (char c : piece) out[at++] = c;
    }
    return out;
  }();
  static constexpr std::string_view text{bytes.data(), bytes.size()};
};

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

// Two rows name parts of Windows that this system lacks; they carry the wording of
// this platform.
constexpr ErrorRow kTable[] = {
    // Game folders and game choice
    {"game_not_found", "The game wasn't found on this computer."},
    {"wow_folder_invalid", "This isn't a World of Warcraft folder."},
    {"addons_missing",
     "World of Warcraft's AddOns folder wasn't found. Check the game folder in the game menu at the top."},
    {"game_folder_gone", "That folder isn't there any more."},
    {"only_game", "This is the only game Brenmar UI manages, so it stays. Add another one first."},
    {"cancelled", "No folder was chosen."},
    {"installing", "Wait until Brenmar UI finishes installing, then switch."},
    // Installing and changing add-ons
    {"nothing_to_install", "Nothing to install yet."},
    {"not_ours", "A BrenmarUI folder that isn't Brenmar UI's is in your AddOns. Nothing was changed."},
    {"folder_link",
     "Brenmar UI didn't change the AddOn: its folder is a link to another place, which Brenmar UI never writes "
     "through."},
    {"folder_gone", "That AddOn's folder isn't there any more."},
    {"write_failed", "Brenmar UI couldn't write to your World of Warcraft folder for an unknown reason. Try again."},
    {"write_in_use",
     "Brenmar UI couldn't change the AddOn: another program has one of its files open. Close World of Warcraft or "
     "the program, then Try again."},
    {"write_denied",
     "Your system didn't let Brenmar UI change the AddOn's folder. Check that you can write to it and close "
     "programs that may have it open, then Try again."},
    {"disk_full", "There isn't enough free space on the game's drive. Free up space, then Try again."},
    {"read_only", "The game's drive is read-only, so Brenmar UI couldn't change your AddOns."},
    {"download_refused", "The download couldn't be verified, so nothing was installed."},
    {"download_too_large", "The download was larger than allowed, so nothing was installed."},
    // The service's add-on line, plans and releases
    {"catalog_busy", "Brenmar UI is busy right now. Try again in a minute."},
    {"catalog_unexpected", "Brenmar UI got an answer it doesn't understand. Try again later."},
    {"catalog_unreachable", "Brenmar UI can't connect right now. Try again."},
    {"catalog_not_set", "This build has no catalog address yet, so the catalog can't be reached."},
    {"not_available", "Installing isn't available right now. Try again later."},
    {"unknown_flavor", "That game version isn't offered."},
    {"update_needed", "Update Brenmar UI to install this version."},
    {"channel_not_allowed", "This account can't install this version."},
    {"no_release_on_channel", "Not available yet."},
    {"release_not_installable", "This version has been withdrawn by Brenmar. Try again later."},
    {"clock_wrong",
     "Your computer's clock is wrong, so this update can't be checked. Correct the clock and try again."},
    // Sign-in and the account
    {"signed_out", "You're signed out."},
    {"sign_in_busy", "You're already signed in."},
    {"sign_in_ended", "Your sign-in has ended. Sign in again."},
    {"sign_in_denied", Joined<kDeniedHead, kSiteName, kDeniedTail>::text},
    {"sign_in_failed", "Brenmar UI couldn't finish signing in. Start again."},
    {"sign_in_refused", Joined<kSiteName, kRefusedTail>::text},
    {"sign_in_invalid", "That sign-in can't be used. Start again."},
    {"sign_in_timed_out", "Sign-in timed out. Start again."},
    {"sign_in_unavailable", "Signing in can't start on this computer right now. Try again."},
    {"sign_in_rate_limited", "Too many sign-in attempts. Wait a minute and try again."},
    {"no_sign_in_waiting", "No sign-in is waiting."},
    {"identity_unreachable", Joined<kSiteName, kUnreachableTail>::text},
    {"disconnected", Joined<kDisconnectedHead, kSiteName, kDisconnectedTail>::text},
    {"disconnect_pending", Joined<kPendingHead, kSiteName, kPendingTail>::text},
    {"disconnect_unconfirmed", Joined<kUnconfirmedHead, kSiteName, kUnconfirmedTail>::text},
    {"credential_store_unavailable", "The system keyring couldn't be used: you'll sign in again next time."},
    // CurseForge links and lookups
    {"link_input", "That isn't a CurseForge project page or project number."},
    {"link_not_wow", "That CurseForge project isn't a World of Warcraft AddOn."},
    {"link_not_found", "That CurseForge project doesn't exist."},
    {"link_no_release", "This AddOn doesn't have a release for this game."},
    {"link_folder_missing", "This CurseForge project doesn't contain this AddOn."},
    {"link_distribution_off", "This project doesn't allow automatic third-party downloads."},
    {"curseforge_unreachable", "Couldn't check AddOns with CurseForge. Try again."},
    {"curseforge_unavailable", "CurseForge downloads are unavailable right now. Try again later."},
    // Creator captures and publishing
    {"no_capture", "That capture is no longer there. In game, Save and Store it again."},
    {"publish_failed", "Publishing didn't finish. Try again."},
    {"publish_refused", "This pack can't be published as it is. Save it again, then publish."},
    {"publish_in_progress", "A publish is still finishing. Try again in two minutes."},
    {"number_taken", "That release number was just published. Review again."},
    {"not_on_beta_yet", "Only a release that has been on beta can be made live."},
    {"release_too_large", "This pack is too large to publish. Remove something, then save again."},
    {"revisions_out_of_order", "Save your pack again, then publish."},
    {"earlier_publish_completed", "An earlier publish just finished. Review again."},
    // The program's own files and the browser
    {"settings_failed", "Brenmar UI couldn't save its settings on this PC."},
    {"app_folder_failed", "Brenmar UI couldn't save a file in its own folder on this PC."},
    {"link_unavailable", "The page couldn't be opened in your browser."},
};

constexpr std::string_view kInvalidRequestCode = "invalid_request";
constexpr std::string_view kInvalidRequestMessage = "That request isn't one this app makes.";
constexpr std::string_view kInternalCode = "internal";
constexpr std::string_view kInternalMessage = "Something went wrong inside the app. Try again.";

}  // namespace

CommandError CommandError::invalid_request() {
  return {kInvalidRequestCode, kInvalidRequestMessage};
}

CommandError CommandError::internal() {
  return {kInternalCode, kInternalMessage};
}

CommandError error_message_for_code(std::string_view code) {
  for (const ErrorRow& row : kTable) {
    // The row's own code text, equal to the caller's, keeps the result static.
    if (row.code == code) return {row.code, row.message};
  }
  return {kFallbackError.code, kFallbackError.message};
}

std::span<const ErrorRow> error_table() {
  return kTable;
}

JsonValue command_error_json(const CommandError& error) {
  return JsonValue(JsonObject{{"code", JsonValue(error.code())}, {"message", JsonValue(error.message())}});
}

}  // namespace brenmar
