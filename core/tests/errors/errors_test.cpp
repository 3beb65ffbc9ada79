/*
 * Pins the program's table of error codes and messages, and the ways an error is taken from it.
 * Expected rows are written out by hand, given this platform's wording, and compared with the real
 * table by position. The other tests reach the same rows by code text, by enumerator and by the
 * error word in a service's JSON answer, and check what each gives when nothing matches. Two fixed
 * errors and the fallback stand outside the table, so their texts are checked on their own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "errors/command_error.h"
#include "errors/error_code.h"
#include "errors/service_error.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {
namespace {

// One expected row. It owns its strings because some messages are joined at run time by site() and
// others are replaced by the platform's wording before the comparison.
struct Row {
  std::string code;
  std::string message;
};

// Puts the site's name between two pieces of text, taking it from kSiteName so that a change of
// that name needs no edit in the rows. An empty head starts the message with the name, as in the
// identity_unreachable row.
std::string site(std::string_view head, std::string_view tail) {
  return std::string(head) + std::string(kSiteName) + std::string(tail);
}

// The rows as the product documents them, Windows wording included, in reading order.
std::vector<Row> documented_rows() {
  // The order counts: the table test compares row i here with row i of the real table, and the
  // enumerators are tied to the same positions. A new error therefore goes in at the same place in
  // the enumeration, the table and this list, or the rows after it stop matching.
  return {
      {"game_not_found", "The game wasn't found on this computer."},
      {"wow_folder_invalid", "This isn't a World of Warcraft folder."},
      {"addons_missing",
       "World of Warcraft's AddOns folder wasn't found. Check the game folder in the game menu at the top."},
      {"game_folder_gone", "That folder isn't there any more."},
      {"only_game", "This is the only game Brenmar UI manages, so it stays. Add another one first."},
      {"cancelled", "No folder was chosen."},
      {"installing", "Wait until Brenmar UI finishes installing, then switch."},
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
       "Windows didn't let Brenmar UI change the AddOn's folder. If Windows Security says it blocked a change, allow "
       "Brenmar UI there; otherwise close programs that may have the folder open, then Try again."},
      {"disk_full", "There isn't enough free space on the game's drive. Free up space, then Try again."},
      {"read_only", "The game's drive is read-only, so Brenmar UI couldn't change your AddOns."},
      {"download_refused", "The download couldn't be verified, so nothing was installed."},
      {"download_too_large", "The download was larger than allowed, so nothing was installed."},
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
      {"signed_out", "You're signed out."},
      {"sign_in_busy", "You're already signed in."},
      {"sign_in_ended", "Your sign-in has ended. Sign in again."},
      {"sign_in_denied", site("Sign-in was cancelled on ", ".")},
      {"sign_in_failed", "Brenmar UI couldn't finish signing in. Start again."},
      {"sign_in_refused", site("", " doesn't let this app sign in.")},
      {"sign_in_invalid", "That sign-in can't be used. Start again."},
      {"sign_in_timed_out", "Sign-in timed out. Start again."},
      {"sign_in_unavailable", "Signing in can't start on this computer right now. Try again."},
      {"sign_in_rate_limited", "Too many sign-in attempts. Wait a minute and try again."},
      {"no_sign_in_waiting", "No sign-in is waiting."},
      {"identity_unreachable", site("", " can't be reached. Check your connection and start again.")},
      {"disconnected", site("You're signed out. Brenmar UI is also disconnected from your ", " account.")},
      {"disconnect_pending",
       site("You're signed out on this computer. Disconnecting Brenmar UI from your ", " account…")},
      {"disconnect_unconfirmed", site("You can also disconnect Brenmar UI on ", " under Connected apps.")},
      {"credential_store_unavailable", "Windows Credential Manager couldn't be used: you'll sign in again next time."},
      {"link_input", "That isn't a CurseForge project page or project number."},
      {"link_not_wow", "That CurseForge project isn't a World of Warcraft AddOn."},
      {"link_not_found", "That CurseForge project doesn't exist."},
      {"link_no_release", "This AddOn doesn't have a release for this game."},
      {"link_folder_missing", "This CurseForge project doesn't contain this AddOn."},
      {"link_distribution_off", "This project doesn't allow automatic third-party downloads."},
      {"curseforge_unreachable", "Couldn't check AddOns with CurseForge. Try again."},
      {"curseforge_unavailable", "CurseForge downloads are unavailable right now. Try again later."},
      {"no_capture", "That capture is no longer there. In game, Save and Store it again."},
      {"publish_failed", "Publishing didn't finish. Try again."},
      {"publish_refused", "This pack can't be published as it is. Save it again, then publish."},
      {"publish_in_progress", "A publish is still finishing. Try again in two minutes."},
      {"number_taken", "That release number was just published. Review again."},
      {"not_on_beta_yet", "Only a release that has been on beta can be made live."},
      {"release_too_large", "This pack is too large to publish. Remove something, then save again."},
      {"revisions_out_of_order", "Save your pack again, then publish."},
      {"earlier_publish_completed", "An earlier publish just finished. Review again."},
      {"settings_failed", "Brenmar UI couldn't save its settings on this PC."},
      {"app_folder_failed", "Brenmar UI couldn't save a file in its own folder on this PC."},
      {"link_unavailable", "The page couldn't be opened in your browser."},
  };
}

// The rows that name Windows parts carry this platform's wording instead.
const std::map<std::string, std::string>& platform_wording() {
  // Keyed by code, with the whole message as the value: the text replaces the Windows one
  // outright. These are the two documented rows that mention Windows, and a later test requires
  // that word to be absent from the real table, so a new row that mentions it needs an entry here
  // as well.
  static const std::map<std::string, std::string> wording = {
      {"write_denied",
       "Your system didn't let Brenmar UI change the AddOn's folder. Check that you can write to it and close "
       "programs that may have it open, then Try again."},
      {"credential_store_unavailable", "The system keyring couldn't be used: you'll sign in again next time."},
  };
  return wording;
}

// Builds the expected table in two steps, documented rows first and platform wording over them,
// then compares codes and messages row by row. A changed text, a moved row and a missing row each
// make it fail.
TEST(ErrorTable, HoldsTheDocumentedRowsWithThePlatformWording) {
  std::vector<Row> want = documented_rows();
  for (Row& row : want) {
    // A code without an entry keeps its documented message. For write_denied the entry is found,
    // and the text about Windows Security gives way to the one about the system.
    if (auto it = platform_wording().find(row.code); it != platform_wording().end()) row.message = it->second;
  }
  std::vector<Row> got;
  for (const ErrorRow& row : error_table()) got.push_back({std::string(row.code), std::string(row.message)});
  // This must stop the test when it fails: the loop below indexes both lists with want's size, and
  // a shorter got would be read past its end.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The index is printed with a wrong code and the code with a wrong message, since after a
    // shifted row the expected code alone would not show where the lists part.
    EXPECT_EQ(got[i].code, want[i].code) << i;
    EXPECT_EQ(got[i].message, want[i].message) << want[i].code;
  }
  // The fallback is a constant beside the table, not a row in it, so the loop above never reaches
  // it.
  EXPECT_EQ(kFallbackError.code, "verification_failed");
  EXPECT_EQ(kFallbackError.message, "This update couldn't be verified, so nothing from it was used. Try again later.");
}

// Rules that hold for the form of each row, whatever its wording. The bounds fit the present codes
// exactly: not_ours has 8 characters and credential_store_unavailable has 28, so a shorter or
// longer code needs the bounds changed too.
TEST(ErrorTable, CodesAreUniqueSnakeCaseAndMessagesAreShortUtf8) {
  std::map<std::string_view, int> seen;
  for (const ErrorRow& row : error_table()) {
    EXPECT_GE(row.code.size(), 8u) << row.code;
    EXPECT_LE(row.code.size(), 28u) << row.code;
    for (char c : row.code) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << row.code;
    // A code seen for the first time starts at 0 and becomes 1; a second row with the same code
    // would give 2.
    EXPECT_EQ(++seen[row.code], 1) << row.code;
    // The size is in bytes, not characters: the ellipsis that ends the disconnect_pending message
    // counts as 3.
    EXPECT_LE(row.message.size(), 198u) << row.code;
    EXPECT_TRUE(is_valid_utf8(row.message)) << row.code;
    EXPECT_EQ(row.message.find("Windows"), std::string_view::npos) << row.code;
  }
  // These codes belong to the two fixed errors and the fallback. Were one of them a row, looking
  // it up by text would return that row instead of the fallback, which the tests below rely on.
  EXPECT_EQ(seen.count("internal"), 0u);
  EXPECT_EQ(seen.count("invalid_request"), 0u);
  EXPECT_EQ(seen.count("verification_failed"), 0u);
}

// Looks up each row by its own code, then tries near misses. The match is on the whole text, byte
// for byte: other case, a space at either end, a missing or an added character all give the
// fallback.
TEST(ErrorMessageForCode, MatchesWholeCodesExactly) {
  for (const ErrorRow& row : error_table()) {
    CommandError e = error_message_for_code(row.code);
    EXPECT_EQ(e.code(), row.code);
    EXPECT_EQ(e.message(), row.message);
  }
  struct Case {
    std::string code;
    std::string want_code;
  };
  for (const Case& c : {
           // The length 9 keeps the NUL at the end of the text. Without it the string would stop
           // at 8 characters, equal not_ours and be found. The last case, verification_failed, has
           // no row either, and gets its own code back because that is the fallback's code.
           Case{"not_ours", "not_ours"},
           Case{"credential_store_unavailable", "credential_store_unavailable"},
           Case{"Not_ours", "verification_failed"},
           Case{"not_ours ", "verification_failed"},
           Case{" not_ours", "verification_failed"},
           Case{"not_our", "verification_failed"},
           Case{"not_ours_", "verification_failed"},
           Case{std::string("not_ours\0", 9), "verification_failed"},
           Case{"internal", "verification_failed"},
           Case{"invalid_request", "verification_failed"},
           Case{"busy", "verification_failed"},
           Case{"", "verification_failed"},
           Case{"verification_failed", "verification_failed"},
       }) {
    CommandError e = error_message_for_code(c.code);
    EXPECT_EQ(e.code(), c.want_code) << c.code;
    if (c.want_code == "verification_failed") {
      EXPECT_EQ(e.message(), kFallbackError.message) << c.code;
    }
  }
}

// Ties the enumeration to the table from both sides: by position for the rows, then by name for a
// few enumerators, which would show two neighbours swapped in the enumeration alone.
TEST(CommandErrorByName, EachEnumeratorGivesItsOwnRow) {
  // Enumerator i names row i, so the whole table is reached by name.
  const auto table = error_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandError error = command_error(static_cast<ErrorCode>(i));
    EXPECT_EQ(error.code(), table[i].code) << "row " << i;
    // Compares addresses, not texts: the error's message has to be the table's own characters, so
    // a copy with the same wording would fail.
    EXPECT_EQ(error.message().data(), table[i].message.data()) << "row " << i;
  }
  // Names and texts agree where the program names them.
  struct Case {
    ErrorCode name;
    std::string_view code;
  };
  for (const Case& c :
       {Case{ErrorCode::GameNotFound, "game_not_found"}, Case{ErrorCode::SignInTimedOut, "sign_in_timed_out"},
        Case{ErrorCode::CatalogUnreachable, "catalog_unreachable"},
        Case{ErrorCode::ReleaseTooLarge, "release_too_large"},
        Case{ErrorCode::CredentialStoreUnavailable, "credential_store_unavailable"},
        Case{ErrorCode::LinkUnavailable, "link_unavailable"},
        Case{ErrorCode::VerificationFailed, "verification_failed"}}) {
    // The second check is needed because both sides could agree on the fallback: if the enumerator
    // and the text were both unknown, they would be equal and still not be the row that is meant.
    EXPECT_EQ(command_error(c.name), error_message_for_code(c.code)) << c.code;
    EXPECT_EQ(command_error(c.name).code(), c.code);
  }
  // VerificationFailed has no row, so the loop over the table does not cover it; by name it gives
  // the fallback, message included.
  EXPECT_EQ(command_error(ErrorCode::VerificationFailed).message(), kFallbackError.message);
}

// An error may be kept after the string it was looked up with has changed or gone.
TEST(ErrorMessageForCode, ResultOutlivesTheCallersText) {
  std::string code = "settings_failed";
  CommandError e = error_message_for_code(code);
  // If the error still viewed the caller's characters, its code would now read as a run of x.
  code.assign("xxxxxxxxxxxxxxx");
  EXPECT_EQ(e.code(), "settings_failed");
  EXPECT_EQ(e.message(), "Brenmar UI couldn't save its settings on this PC.");
}

TEST(FixedErrors, CarryTheirOwnTextsAndNeverComeFromTheTable) {
  struct Case {
    CommandError error;
    std::string_view code;
    std::string_view message;
  };
  for (const Case& c :
       {Case{CommandError::invalid_request(), "invalid_request", "That request isn't one this app makes."},
        Case{CommandError::internal(), "internal", "Something went wrong inside the app. Try again."}}) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
    // The lookup cannot give this pair: it answers the fallback row for the code.
    EXPECT_NE(error_message_for_code(c.code), c.error);
    EXPECT_EQ(error_message_for_code(c.code).code(), "verification_failed");
  }
}

TEST(CommandErrorJson, WritesCodeThenMessage) {
  // Compared as finished text, so the order of the two members counts as well as their values.
  EXPECT_EQ(json_write_ordered(command_error_json(command_error(ErrorCode::Cancelled))),
            R"({"code":"cancelled","message":"No folder was chosen."})");
  EXPECT_EQ(json_write_ordered(command_error_json(CommandError::invalid_request())),
            R"({"code":"invalid_request","message":"That request isn't one this app makes."})");
}

// Reads one named member of a JSON object as text. Anything else gives no value: another type, a
// nested or differently cased name, a body that is not an object, broken JSON, a repeated name or
// bytes that are not UTF-8.
TEST(ServiceErrorField, ReadsOnlyATopLevelStringMember) {
  struct Case {
    std::string body;
    std::optional<std::string> want;
  };
  for (const Case& c : {
           // An empty string is still a value and differs from none. The escape reaches the reader
           // undecoded, because the literal is raw, and comes back as the two UTF-8 bytes of é.
           Case{R"({"error":"busy"})", "busy"},
           Case{R"({"a":1,"error":"x y","error_description":"z"})", "x y"},
           Case{R"({"error":""})", ""},
           Case{R"({"error":"\u00e9"})", "\xC3\xA9"},
           Case{R"({"error":1})", std::nullopt},
           Case{R"({"error":null})", std::nullopt},
           Case{R"({"error":["busy"]})", std::nullopt},
           Case{R"({"inner":{"error":"busy"}})", std::nullopt},
           Case{R"({"Error":"busy"})", std::nullopt},
           Case{R"({})", std::nullopt},
           Case{R"(["error","busy"])", std::nullopt},
           Case{R"("error")", std::nullopt},
           Case{"", std::nullopt},
           Case{"not json", std::nullopt},
           Case{R"({"error":"busy")", std::nullopt},
           Case{R"({"error":"busy","error":"busy"})", std::nullopt},
           Case{"{\"error\":\"\xFF\"}", std::nullopt},
       }) {
    EXPECT_EQ(service_error_field(c.body, "error"), c.want) << c.body;
  }
}

TEST(ServiceErrorField, BoundsTheBodyAtTwoMebibytes) {
  // A valid object padded with white space to exactly the limit, then one byte more.
  const std::string head = R"({"error":"busy"})";
  // The head has 16 bytes, so 2097136 spaces follow. White space after a JSON value is allowed,
  // which leaves the size as the only thing that changes between the two reads.
  std::string body = head + std::string(kJsonDocumentBytes - head.size(), ' ');
  ASSERT_EQ(body.size(), 2097152u);
  EXPECT_EQ(service_error_field(body, "error"), "busy");
  body.push_back(' ');
  EXPECT_EQ(service_error_field(body, "error"), std::nullopt);
  // A body over the limit counts as unreadable, so the user is told that the catalog can't be
  // reached although the text says busy.
  EXPECT_EQ(service_error_code(body).code(), "catalog_unreachable");
}

// Turns a service's error body into a row. The word busy becomes catalog_busy, five other words
// are row codes already and stay, and everything else tried here becomes catalog_unreachable.
TEST(ServiceErrorCode, MapsTheServiceWordsAndNothingElse) {
  struct Case {
    std::string body;
    std::string_view code;
  };
  for (const Case& c : {
           // A word that is a row's code is not enough: catalog_busy and signed_out both have
           // rows, yet from the service they give catalog_unreachable, so an answer cannot pick
           // just any message.
           Case{R"({"error":"busy"})", "catalog_busy"},
           Case{R"({"error":"busy","error_description":"later"})", "catalog_busy"},
           Case{R"({"error":"not_available"})", "not_available"},
           Case{R"({"error":"unknown_flavor"})", "unknown_flavor"},
           Case{R"({"error":"channel_not_allowed"})", "channel_not_allowed"},
           Case{R"({"error":"no_release_on_channel"})", "no_release_on_channel"},
           Case{R"({"error":"release_not_installable"})", "release_not_installable"},
           Case{R"({"error":"catalog_busy"})", "catalog_unreachable"},
           Case{R"({"error":"Busy"})", "catalog_unreachable"},
           Case{R"({"error":"internal"})", "catalog_unreachable"},
           Case{R"({"error":"signed_out"})", "catalog_unreachable"},
           Case{R"({"error":5})", "catalog_unreachable"},
           Case{R"({"error":null})", "catalog_unreachable"},
           Case{R"({})", "catalog_unreachable"},
           Case{R"([])", "catalog_unreachable"},
           Case{"", "catalog_unreachable"},
           Case{"<html>busy</html>", "catalog_unreachable"},
           Case{R"({"detail":{"error":"busy"}})", "catalog_unreachable"},
           Case{R"({"error":"busy","error":"busy"})", "catalog_unreachable"},
       }) {
    CommandError e = service_error_code(c.body);
    EXPECT_EQ(e.code(), c.code) << c.body;
    // The whole error has to equal the row, so a right code with another message fails too.
    EXPECT_EQ(e, error_message_for_code(c.code)) << c.body;
  }
  EXPECT_EQ(service_error_code(R"({"error":"busy"})").message(),
            "Brenmar UI is busy right now. Try again in a minute.");
  EXPECT_EQ(service_error_code("").message(), "Brenmar UI can't connect right now. Try again.");
}

}  // namespace
}  // namespace brenmar
