// The data add-on BrenmarUI_Data, which carries the user's pack into the game, and the
// Pack.lua of the installed main add-on.
//
// The data add-on is the folder Interface/AddOns/BrenmarUI_Data with its TOC file (a
// fixed text of nine CR LF lines whose interface value is the installed main add-on's),
// Pack.lua (the bytes the caller gives) and, when the main add-on has one, its icon
// Media/Icons/brenmar.tga. It is written only when the installed one differs from what
// would be written, so a second write of the same pack makes no backup. Both writers
// need the main add-on installed and marked (NotInstalled, NotOurs), stage their
// folder in the game's staging folder, and remove that folder whatever the outcome.
//
// The readers here never fail: every problem gives false or none.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "addons/game_folder.h"
#include "addons/toc_stamp.h"
#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"

namespace brenmar {

// The largest Pack.lua installed_pack_lua reads.
inline constexpr std::uint64_t kInstalledPackLuaCap = 32ull * 1024 * 1024;

// The data add-on's TOC text for a main add-on's interface value.
std::string data_addon_toc_for(std::string_view interface_value);

// The value of the first line that, trimmed at both ends, begins with "## Interface:"
// (exact case), trimmed at both ends; none without such a line.
std::optional<std::string> toc_interface_value(std::string_view text);

struct DataAddonToc {
  std::string text;
  InstalledStamp main;  // the installed main add-on, whose folder holds the icon
};

// The TOC text the data add-on would get now: NotInstalled without the main add-on,
// NotOurs when it is not ours or its TOC has no interface line.
std::expected<DataAddonToc, FolderError> data_addon_toc_text(const std::filesystem::path& game_folder,
                                                             const FileNameRules& rules);

// The TOC text the data add-on gets beside the main add-on folder `main_folder`
// (installed or staged); NotOurs when it is not marked or has no interface line.
std::expected<std::string, FolderError> data_addon_toc_beside(const std::filesystem::path& main_folder,
                                                              const FileNameRules& rules);

// True only when the installed data add-on is exactly what write_data_addon would write
// (its TOC text and Pack.lua byte for byte).
bool data_addon_matches(const std::filesystem::path& game_folder, std::string_view pack_lua,
                        const FileNameRules& rules);

// Stages the data add-on that goes beside the main add-on folder `main_folder`
// (installed or staged) as BrenmarUI_Data in the open `into`: its TOC, the main add-on's icon and
// Pack.lua. None when the installed data add-on already is exactly that; NotOurs for an
// unmarked folder named BrenmarUI_Data. Nothing in AddOns changes.
std::expected<std::optional<StagedOwnAddon>, FolderError> stage_data_addon(const std::filesystem::path& game_folder,
                                                                           const std::filesystem::path& main_folder,
                                                                           std::string_view pack_lua,
                                                                           const OpenFolder& into,
                                                                           const FileNameRules& rules, FileOps& ops);

// Stages a copy of the installed main add-on with `pack_lua` as BrenmarUI in the open
// `into` (the stamp lines as installed); NotInstalled without it. Nothing in AddOns
// changes.
std::expected<StagedOwnAddon, FolderError> stage_main_pack_lua(const std::filesystem::path& game_folder,
                                                               std::string_view pack_lua, const OpenFolder& into,
                                                               const FileNameRules& rules, FileOps& ops);

// Writes the data add-on; false when it was already current and nothing was touched.
// An unmarked folder named BrenmarUI_Data gives NotOurs.
std::expected<bool, FolderError> write_data_addon(GameFolderHandle& game, std::string_view pack_lua,
                                                  const FileNameRules& rules, FileOps& ops, std::int64_t now_ms);

// Replaces the Pack.lua of the installed main add-on: the folder is copied into
// staging, given the new file and moved back in (the old one to a backup). The stamp
// lines stay as installed.
std::expected<void, FolderError> update_main_addon_pack_lua(GameFolderHandle& game, std::string_view pack_lua,
                                                            const FileNameRules& rules, FileOps& ops,
                                                            std::int64_t now_ms);

// Whether folder/Pack.lua is a plain file holding exactly `pack_lua`.
bool pack_lua_is_current(const std::filesystem::path& folder, std::string_view pack_lua, const FileNameRules& rules);

// The comparable text of the installed main add-on's Pack.lua (UTF-8, at most
// kInstalledPackLuaCap bytes); none when the add-on or a readable file is missing.
std::optional<std::string> installed_pack_lua(const std::filesystem::path& game_folder, const FileNameRules& rules);

}  // namespace brenmar
