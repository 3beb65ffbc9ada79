// The settings file: the user's choices, kept in settings.json in the app-data folder.
//
// Loading never fails: a missing file, a link, folder or other non-file in its place,
// a file over 65,536 bytes, content that is not UTF-8 or not JSON, and any key that
// breaks its rule all give the complete defaults (one bad key discards the whole file).
// Unknown keys are ignored and vanish at the next save. The legacy keys "foreverFolder"
// and "curseforgeLinks" are folded into "gameFolders" and "links" and never written.
//
// Saving writes only what is set, as canonical JSON, and replaces the file whole
// through a unique temporary file beside it. A record whose text the loader would
// refuse (a repeated key, a key outside its rule, a list over its limit, a text over
// 65,536 bytes) is never written: the save fails with invalid input and the file stays
// as it was.
//
// These functions take no lock; SettingsStore (settings/settings_store.h) serialises
// the writers of one folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_sink.h"
#include "managers/manager_kind.h"

namespace brenmar {

inline constexpr std::string_view kSettingsFileName = "settings.json";
// Prefix of the temporary files of a save (a unique suffix follows).
inline constexpr std::string_view kSettingsTempPrefix = "settings.json.part";
inline constexpr std::uint64_t kSettingsFileBytes = 65536;
// Entries of one group of "links", "addonOverrides" and "addons".
inline constexpr std::size_t kSettingsGroupEntries = 200;
// Entries of "hiddenGames", "seenGames" and "playedGames".
inline constexpr std::size_t kSettingsFlavorListEntries = 3;
// The largest CurseForge project number a link holds (2^53 - 1).
inline constexpr std::uint64_t kMaxProjectNumber = 9007199254740991;
// The one section of the page whose open state is kept.
inline constexpr std::string_view kEarlierReleasesSection = "earlierReleases";

enum class OnClose { Keep, Quit };

struct GameFolder {
  std::string key;  // group key, a flavor key in practice
  std::string folder;
  friend bool operator==(const GameFolder&, const GameFolder&) = default;
};

struct AddonChoice {
  std::string key;  // add-on key
  bool chosen = true;
  friend bool operator==(const AddonChoice&, const AddonChoice&) = default;
};

struct AddonChoiceGroup {
  std::string key;  // group key
  std::vector<AddonChoice> choices;
  friend bool operator==(const AddonChoiceGroup&, const AddonChoiceGroup&) = default;
};

// A CurseForge project linked to an add-on; both numbers are from 1 to 2^53 - 1.
struct ProjectLink {
  std::string addon_key;
  std::uint64_t project = 0;
  std::optional<std::uint64_t> kept_over;
  friend bool operator==(const ProjectLink&, const ProjectLink&) = default;
};

struct LinkGroup {
  std::string key;  // group key
  std::vector<ProjectLink> links;
  friend bool operator==(const LinkGroup&, const LinkGroup&) = default;
};

struct SectionOpen {
  std::string name;
  bool open = false;
  friend bool operator==(const SectionOpen&, const SectionOpen&) = default;
};

struct AddonOverride {
  std::string key;  // add-on key
  Updater updater;
  friend bool operator==(const AddonOverride&, const AddonOverride&) = default;
};

struct OverrideGroup {
  std::string key;  // group key
  std::vector<AddonOverride> overrides;
  friend bool operator==(const OverrideGroup&, const OverrideGroup&) = default;
};

// The file's contents; the defaults are the value-initialised record. Member names
// follow the JSON keys ("gameFolders" is game_folders).
struct Settings {
  std::vector<GameFolder> game_folders;  // sorted by key
  std::vector<AddonChoiceGroup> addons;
  std::vector<LinkGroup> links;  // sorted by key
  std::vector<SectionOpen> open;
  std::vector<OverrideGroup> addon_overrides;
  std::vector<std::string> hidden_games;
  std::optional<std::string> game;
  std::optional<std::vector<std::string>> seen_games;
  std::optional<std::vector<std::string>> played_games;
  std::optional<std::string> started_version;
  bool beta = false;
  bool auto_update = false;
  bool addon_updates_asked = false;
  std::optional<OnClose> on_close;
  std::optional<ManagerKind> addon_updates;  // none: the program itself
  friend bool operator==(const Settings&, const Settings&) = default;
};

// Why a save or a setter failed: its input breaks a rule of the file (nothing was
// read or written), or the file system refused.
struct SettingsError {
  enum class Kind { InvalidInput, Io };
  Kind kind = Kind::Io;
  IoError io;  // the file system's failure, for Io

  static SettingsError invalid_input() { return {Kind::InvalidInput, {}}; }
  static SettingsError io_failure(IoError e) { return {Kind::Io, std::move(e)}; }
};

// Key rules of the file. Flavor keys are those of flavor_from_key (game/flavor.h).
// A group key: 1 to 64 of a-z, 0-9 and "-".
bool is_valid_group_key(std::string_view text);
// An add-on key: 1 to 64 bytes of printable ASCII without " * / : < > ? \ |, and not
// "." or "..".
bool is_valid_addon_key(std::string_view text);
// A version text: 1 to 32 bytes of printable ASCII, the first not a space.
bool is_valid_version_text(std::string_view text);
// An absolute folder: UTF-8 that begins with "/" and holds no NUL.
bool is_absolute_folder(std::string_view text);
// A link project number: 1 to 2^53 - 1.
bool is_valid_project_number(std::uint64_t number);

// The record a settings text gives, or none when the text breaks any rule (a text
// over 65,536 bytes included).
std::optional<Settings> settings_from_text(std::string_view text);

// The canonical text of a record, or invalid input when settings_from_text would
// refuse it.
std::expected<std::string, SettingsError> settings_to_text(const Settings& settings);

// The record of <folder>/settings.json; the defaults on any fault. The file is read
// without following links and bounded before it is parsed.
Settings load_settings(const std::filesystem::path& folder);

// Creates the folder and its parents, then replaces <folder>/settings.json with the
// record's canonical text. Invalid input when the record does not pass the loader's
// rules; the file is then untouched.
std::expected<void, SettingsError> save_settings(const std::filesystem::path& folder, const Settings& settings);

}  // namespace brenmar
