// TOC files of add-ons and what the program reads from them.
//
// An add-on lives in a folder of the game's Interface/AddOns and describes itself in
// one or more TOC files: plain files directly inside that folder whose name, ignoring
// ASCII letter case, is the folder's name followed by ".toc", or by "-" or "_" and
// anything ending in ".toc". The readers walk an add-on's TOC files in a fixed order
// (the file named exactly after the folder first, then the others by name bytes) and
// read each at most once and only up to kTocCap bytes, as UTF-8 with one leading
// byte-order mark dropped and invalid sequences replaced; a larger or unreadable file
// counts as absent. Lines end at a line feed and are trimmed of Unicode white space
// before they are tested. Nothing here fails or writes, and no link is followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"

namespace brenmar {

inline constexpr std::uint64_t kTocCap = 64 * 1024;

// The game folder's Interface/AddOns folder (each part found ignoring case); none when
// it is not a real folder.
std::optional<std::filesystem::path> addons_folder_of(const std::filesystem::path& game_folder);

// Whether `file_name` is a TOC file name of the add-on folder `folder_name`.
bool is_addon_toc_name(std::string_view folder_name, std::string_view file_name);

// The TOC files of the add-on folder `name` inside an AddOns folder, in reading order;
// empty when that folder is not a real folder or cannot be listed.
std::vector<std::filesystem::path> scan_addons_folder(const std::filesystem::path& addons_folder,
                                                      std::string_view name);

// The same, given the game folder.
std::vector<std::filesystem::path> addon_toc_files(const std::filesystem::path& game_folder, std::string_view name);

// Whether the add-on folder has at least one TOC file.
bool addon_folder_has_entries(const std::filesystem::path& addons_folder, std::string_view name);

// A title value with the game's "|" escape codes removed: colour codes "|c" plus 8
// bytes and "|r" (coloured text is kept only before the first visible plain text),
// textures "|T...|t" and atlases "|A...|a" with their contents, "||" as one "|"; any
// other "|" is dropped. The result is not trimmed.
std::string strip_title_codes(std::string_view value);

// What the readers take from one TOC text: the bytes as UTF-8 with invalid sequences
// replaced; the title, version and id line as described below for one file.
std::string decode_toc_text(std::string bytes);
std::optional<std::string> toc_title_from_text(std::string_view text);
std::optional<std::string> toc_version_from_text(std::string_view text);
bool toc_text_has_wago_id(std::string_view text);

// The first non-empty title ("## Title:" line, codes removed, trimmed) of the add-on's
// TOC files; only the first title line of each file counts. None when no file has one.
std::optional<std::string> read_toc_title(const std::filesystem::path& game_folder, std::string_view name);

// read_toc_title, or the folder name when it gives none.
std::string toc_title_or_folder(const std::filesystem::path& game_folder, std::string_view name);

// None when the add-on has no TOC file; else the first non-empty "## Version:" value
// (only the first such line of each file counts), or an empty text when none has one.
std::optional<std::string> read_toc_version(const std::filesystem::path& game_folder, std::string_view name);

// Whether any line of any of the add-on's TOC files is "## X-Wago-ID:" with a value.
bool any_toc_has_wago_id(const std::filesystem::path& game_folder, std::string_view name);

// The three readers at once, each TOC file read once: for callers that show many
// add-ons.
struct AddonTocSummary {
  bool has_toc = false;
  std::optional<std::string> title;
  std::string version;  // empty when no file gives one
  bool has_wago_id = false;
  friend bool operator==(const AddonTocSummary&, const AddonTocSummary&) = default;
};
AddonTocSummary read_addon_toc_summary(const std::filesystem::path& addons_folder, std::string_view name);

// The same over TOC files already listed, in reading order (scan_addons_folder's).
AddonTocSummary summarize_toc_files(std::span<const std::filesystem::path> files);

// One add-on folder read at once through one descriptor, each TOC file read relative
// to it: whether it has TOC files (scan_addons_folder not empty), their summary when
// `read_fields` (else only has_toc is set), and, when the folder was found under the
// name asked rather than a case twin, its entries each looked at, with the folder's
// identity when it holds a sub-folder: what a walk of its files needs of it.
struct AddonFolderRead {
  AddonTocSummary fields;
  std::optional<LookedFolder> entries;
};
AddonFolderRead read_addon_folder(const std::filesystem::path& addons_folder, std::string_view name, bool read_fields);

// The modification time, in whole milliseconds since 1970 UTC, of
// Interface/AddOns/BrenmarUI/Pack.lua when it is a plain file; none when it is anything
// else, cannot be looked at, or its time lies before 1970.
std::optional<std::int64_t> pack_lua_modified_ms(const std::filesystem::path& game_folder);

}  // namespace brenmar
