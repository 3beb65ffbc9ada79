// The maker's own add-ons: their install marks, the stamp lines that tell which build
// is installed, and the install of a staged own add-on with its stamp.
//
// A folder of one of the maker's add-ons counts as the program's own only when its TOC
// file holds the add-on's install mark line; a folder of that name without the mark,
// or one that is a link or no folder, is never changed (NotOurs). The stamp lines sit
// right below the mark: the environment, the build number, and the build number again
// as the add-on's version.
//
// TOC texts are read as UTF-8 with invalid sequences replaced and split into lines at
// LF, one CR before the LF dropped; trimming removes Unicode white space. TOC files are
// read only up to 64 KiB and never through a link. Names are looked up as the game
// does, ignoring case: the exact spelling first, else its first case twin on disk.
//
// Every write goes through a staging folder and install_own_folders, so a replaced
// folder lands in a backup and a failure leaves Interface/AddOns as it was. The moves
// of one step (the main add-on and the data add-on together) are covered by an intent
// (installing-brenmar.json, addons/install_intent.h): a stop on the way is finished or
// taken back as a whole by the next run, so the game never finds one of them missing,
// nor the new main add-on beside the old data add-on.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "addons/game_folder.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"
#include "files/open_folder.h"

namespace brenmar {

// One add-on of the maker, with the four fixed texts that identify it.
struct OwnAddon {
  std::string_view key;
  std::string_view folder;
  std::string_view toc_file;
  std::string_view mark_line;
};

inline constexpr OwnAddon kMainAddon{"brenmarui", "BrenmarUI", "BrenmarUI.toc", "## X-BrenmarUI-Install: 1"};
// The data add-on shares the main add-on's mark line.
inline constexpr OwnAddon kDataAddon{"brenmaruidata", "BrenmarUI_Data", "BrenmarUI_Data.toc",
                                     "## X-BrenmarUI-Install: 1"};
inline constexpr OwnAddon kCreatorAddon{"brenmarcreator", "BrenmarCreator", "BrenmarCreator.toc",
                                        "## X-BrenmarCreator-Install: 1"};

// The own add-on whose key is `key`; none for any other text.
const OwnAddon* find_own_addon(std::string_view key);

inline constexpr std::string_view kEnvironmentLine = "## X-Brenmar-Environment: ";
inline constexpr std::string_view kBuildLine = "## X-Brenmar-Version: ";
inline constexpr std::string_view kVersionLine = "## Version: ";

// An installed, marked own add-on.
struct InstalledStamp {
  std::filesystem::path folder;            // its folder in Interface/AddOns
  std::optional<std::string> environment;  // from its environment line
  std::uint64_t number = 0;                // from its build line; 0 without a valid one
  friend bool operator==(const InstalledStamp&, const InstalledStamp&) = default;
};

// The stamp written into a staged own add-on.
struct AddonStamp {
  std::uint64_t number = 0;
  std::string environment;
};

// `name` inside `folder` as spelled on disk: the exact name when something is there,
// else its first case twin; none when neither is there.
std::optional<std::filesystem::path> entry_as_spelled(const std::filesystem::path& folder, std::string_view name,
                                                      const FileNameRules& rules);

// Calls `line_fn` with each line of a TOC text: split at LF, one CR before it dropped.
template <class LineFn>
void for_each_toc_line(std::string_view text, LineFn line_fn) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line_fn(line);
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The bytes of the add-on's TOC file in `folder` when it is a plain file of at most
// 64 KiB holding the mark line (a line that, trimmed at its end, equals the mark).
std::optional<std::string> read_marked_toc(const std::filesystem::path& folder, const OwnAddon& addon,
                                           const FileNameRules& rules);

// The rest of the first line that, trimmed at both ends, begins with `tag`, trimmed at
// both ends (possibly empty); none without such a line.
std::optional<std::string> first_toc_value(std::string_view text, std::string_view tag);

// The first_toc_value of "## X-Brenmar-Environment:".
std::optional<std::string> read_environment_line(std::string_view text);

// The first "## X-Brenmar-Version:" line whose value is an unsigned decimal number (an
// optional '+', digits, at most 2^64 - 1); other such lines are passed over.
std::optional<std::uint64_t> read_version_line(std::string_view text);

// The stamp of the installed add-on; none when it is not installed (or AddOns is
// missing); NotOurs when its folder is no real folder or lacks the marked TOC; the
// failures of find_addons_folder.
std::expected<std::optional<InstalledStamp>, FolderError> read_toc_fields(const std::filesystem::path& game_folder,
                                                                          const OwnAddon& addon,
                                                                          const FileNameRules& rules);

// `text` without its lines that, trimmed, begin with `prefix` trimmed at its end, and
// with `prefix` + `value` inserted right below every mark line. Inserted lines end with
// CR LF when the text holds a CR LF anywhere, else LF; other lines keep their endings.
std::string rewrite_toc_line(std::string_view text, std::string_view mark_line, std::string_view prefix,
                             std::string_view value);

// The three stamp lines of `stamp` written below the mark line of `text`.
std::string stamp_toc_text(std::string_view text, std::string_view mark_line, const AddonStamp& stamp);

// Writes into the open staged add-on folder `staged`, which must carry the mark itself
// (NotOurs): with a stamp its TOC file gets the stamp lines, with `pack_lua` its
// Pack.lua is written. What is read and written is looked up in `staged` alone.
std::expected<void, FolderError> stamp_staged(const OwnAddon& addon, const OpenFolder& staged,
                                              const std::optional<AddonStamp>& stamp,
                                              std::optional<std::string_view> pack_lua, const FileNameRules& rules,
                                              FileOps& ops);

// A new, empty staging folder for the run of `game` (prepare_open_staging: a folder of
// the run's own when it holds no lock) and in it the folder where the own add-ons are
// staged, so that the next run finds them there after a stop.
struct OwnStaging {
  std::filesystem::path staging;  // cleared when the step is done (StagingCleanup of the whole staging)
  std::filesystem::path folder;
  OpenFolder opened;  // `folder`, opened in the staging folder where it was made
};
std::expected<OwnStaging, FolderError> prepare_own_staging(const GameFolderHandle& game, const FileNameRules& rules,
                                                           FileOps& ops);

// One staged folder of an own add-on, ready to move in: its path, the folder it is in
// and the folder itself, both opened where it was made. What is read of it goes through
// `opened`, and what arrives in AddOns must be that folder.
struct StagedOwnAddon {
  const OwnAddon* addon = nullptr;
  std::filesystem::path staged;
  OpenFolder in;
  OpenFolder opened;
};

// The folder `name` of `addon` staged in the open `in`, opened there.
std::expected<StagedOwnAddon, FolderError> staged_own_addon(const OwnAddon& addon, const OpenFolder& in,
                                                            std::string_view name);

// Moves the staged own add-ons in as one step, under their own names, replacing the
// installed ones: each installed one must be ours, each staged one carry its mark
// (NotOurs, nothing moved). The intent is written before the first move and goes once
// the moves are done or undone.
std::expected<void, FolderError> install_own_folders(GameFolderHandle& game, std::span<const StagedOwnAddon> staged,
                                                     const FileNameRules& rules, FileOps& ops, std::int64_t now_ms);

// Installs the staged add-on folder `staged` as the add-on's folder, replacing the
// installed one (when there is one, it must be ours): stamp_staged, then
// install_own_folders. The caller owns the staging folder.
std::expected<void, FolderError> stamp_and_install_staged(GameFolderHandle& game, const OwnAddon& addon,
                                                          const std::filesystem::path& staged,
                                                          const std::optional<AddonStamp>& stamp,
                                                          std::optional<std::string_view> pack_lua,
                                                          const FileNameRules& rules, FileOps& ops,
                                                          std::int64_t now_ms);

// Whether the installed stamp is older than `number` or of another environment. An
// installed stamp without an environment differs only from "production".
bool stamp_needs_update(const InstalledStamp& installed, std::uint64_t number, std::string_view environment);

enum class OwnAddonFreshness : int {
  NotInstalled = 0,
  Current = 1,
  ToWrite = 2,         // another environment, or an older build
  InstalledNewer = 3,  // the installed build is newer than the offered one
};

// How an installed own add-on compares with a build; without the build's environment
// any installed one is current.
OwnAddonFreshness own_addon_freshness(const std::optional<InstalledStamp>& installed, std::uint64_t number,
                                      std::optional<std::string_view> environment);

// Writes `bytes` whole to the new or emptied file `name` of the open `folder` through
// the seam; WriteFailed on any failure.
std::expected<void, FolderError> write_whole_file_in(const OpenFolder& folder, std::string_view name,
                                                     std::string_view bytes, FileOps& ops);

// entry_as_spelled in the open `folder`: the name as spelled there.
std::optional<std::string> entry_as_spelled_in(const OpenFolder& folder, std::string_view name,
                                               const FileNameRules& rules);

// read_marked_toc of the open `folder`, read through it.
std::optional<std::string> read_marked_toc_in(const OpenFolder& folder, const OwnAddon& addon,
                                              const FileNameRules& rules);

}  // namespace brenmar
