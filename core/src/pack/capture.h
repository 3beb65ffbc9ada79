// Capture from the creator add-on: the setup an admin designed in the game, read from
// the add-on's saved variables.
//
// The creator add-on (or, as a second source, the main add-on) stores a "capture" of
// the add-ons in use, their profiles, the edit-mode layouts, the switched-off
// DornwickUI modules and the cooldown-manager layouts in its saved-variables file.
// capture_creator_profiles reads one such file and checks every member strictly, in a
// fixed order; the first rule broken names its member, and nothing of a failing
// capture is kept. Capture versions 2 to 5 are read:
//
//   version  screenHeight   profiles                                  layouts
//   2        1440 required  `profile`: one {addon, name, import}      `editMode` (1440p)
//   3        1440 required  `profiles`: add-on -> {name, import}      `editMode` (1440p)
//   4, 5     not read       `profiles`: add-on -> {resolution or      `layouts`: resolution
//                           "all" alone -> {name, import, addonVersion}}  -> {name, import}
//
// Cooldown layouts are keyed by class token (and "_" specialization) up to version 4 and by
// layout id in version 5; the name a key gives must pass the cooldown name rule as a
// version 5 name does. Times ("at" of the capture and of each cooldown layout) must
// lie in the years 0000 to 9999. So the pack made from a capture reads back through
// the pack reader, unless its text is over the document limit.
//
// collect_account_captures reads every account folder of a game folder. Folders are
// looked up ignoring case as the game does; an account folder that is a link or whose
// name is not UTF-8 is skipped, no link is followed on the way to a file, and each
// file is read whole only up to the saved-variables cap. Nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/flavor.h"
#include "pack/pack.h"
#include "savedvars/lua_value.h"
#include "savedvars/saved_variables.h"

namespace brenmar {

// A capture as the pack takes it over (a Pack holds the same record under the names
// addon_folders, captured_profiles, addon_versions, layouts, cooldown_contents,
// legacy_version, modules_off, flavor and captured_at).
struct CreatorCapture {
  std::string character;
  std::string realm;
  std::vector<std::string> addons;                  // the maker's own add-ons removed; text order
  std::vector<CapturedProfile> profiles;            // add-on, then resolution rank
  std::vector<CapturedAddonVersion> addonVersions;  // versions 4 and 5; capture order
  std::vector<CapturedLayout> layouts;              // resolution rank; never empty
  std::vector<CapturedCooldown> cooldowns;          // class position, specialization, name
  std::optional<LegacyVersion> legacy_version;      // always empty in a capture
  std::optional<std::vector<std::string>> modules;  // DornwickUI modules switched off; text order
  const GameFlavor* flavor = &forever_flavor();     // the pack flavor: retail or forever
  std::int64_t at = 0;                              // seconds since 1970, as stored
  friend bool operator==(const CreatorCapture&, const CreatorCapture&) = default;
};

struct CaptureError {
  enum class Kind {
    Unreadable,  // not a valid saved-variables file (`unreadable` says why)
    NoCapture,   // neither saved table holds a capture
    BadMember,   // `member` broke a rule
  };
  Kind kind = Kind::NoCapture;
  SavedVariablesError unreadable{};  // only for Unreadable
  // One of "version", "screenHeight", "addons", "profiles", "addon", "name", "import",
  // "editMode", "layouts", "character", "realm", "at", "modules", "cooldowns".
  std::string member;

  static CaptureError unreadable_file(SavedVariablesError why) { return {Kind::Unreadable, why, {}}; }
  static CaptureError no_capture() { return {Kind::NoCapture, {}, {}}; }
  static CaptureError bad_member(std::string_view member) { return {Kind::BadMember, {}, std::string(member)}; }
  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// The capture of one saved-variables file: "BrenmarCreatorDB".capture, else
// "BrenmarUIDB".capture. The pack flavor is retail for a game flavor of the retail
// family, forever otherwise.
std::expected<CreatorCapture, CaptureError> capture_creator_profiles(std::string_view bytes,
                                                                     const GameFlavor& game_flavor);

// One account's capture.
struct AccountCapture {
  std::string account;  // the account folder's name
  CreatorCapture capture;
  friend bool operator==(const AccountCapture&, const AccountCapture&) = default;
};

// The capture of one account folder (an entry of WTF/Account): the first of
// SavedVariables/BrenmarCreator.lua and SavedVariables/BrenmarUI.lua that holds one.
// None when the folder is not a real folder, its name is not UTF-8, or neither file
// is readable within the cap and captures.
std::optional<AccountCapture> read_creator_saved_variables(const std::filesystem::path& account_folder,
                                                           const GameFlavor& game_flavor);

// The captures of every account folder of the game folder, sorted by account name
// bytes. A missing or unlistable WTF/Account folder gives an empty list.
std::vector<AccountCapture> collect_account_captures(const std::filesystem::path& game_folder,
                                                     const GameFlavor& game_flavor);

// The member readers of capture_creator_profiles, each failing with the bad member
// that the capture reports.

// A name and an import string.
struct CapturedEntry {
  std::string name;
  std::string import;
};
// A table with a non-empty `name` of at most 200 characters without control
// characters ("name") and a non-empty `import` ("import").
std::expected<CapturedEntry, CaptureError> capture_profile_entry(const LuaValue& value);

// The member `key` of `table` as a non-empty string; fails naming `key`.
std::expected<std::string, CaptureError> capture_text_member(const LuaValue& table, std::string_view key);

// `text` when it passes is_valid_name; fails naming `field`.
std::expected<std::string, CaptureError> check_text_field(std::string_view field, std::string_view text);

// The capture's `at`: a whole number of seconds within the years 0000 to 9999 ("at").
std::expected<std::int64_t, CaptureError> capture_time(const LuaValue& capture);

// The capture's `modules` {DornwickUI = {off = {name = true, ...}}}: none when absent
// or empty, or when "DornwickUI" is not among `kept_addons`; else the names in text
// order ("modules").
std::expected<std::optional<std::vector<std::string>>, CaptureError> capture_modules(
    const LuaValue& capture, std::span<const std::string> kept_addons);

// The capture's `cooldowns` for the capture `version` and the pack flavor, in cooldown
// order ("cooldowns").
std::expected<std::vector<CapturedCooldown>, CaptureError> capture_cooldowns(const LuaValue& capture,
                                                                             std::int64_t version,
                                                                             const GameFlavor& pack_flavor);

}  // namespace brenmar
