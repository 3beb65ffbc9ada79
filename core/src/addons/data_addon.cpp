/*
 * Builds the small add-on that carries the user's pack, or a copy of the main add-on with a new
 * Pack.lua, and hands the result to install_own_folders. The interface value from the main
 * add-on's TOC goes into a fixed text, and the data add-on is staged only if that text or the
 * given Pack.lua bytes differ from what is installed. A staged folder is filled first, stamped
 * last and then swapped in. Results of read_toc_fields have three outcomes, tested in this order:
 * an error, an empty value for not installed, and the found folder.
 */
#include "addons/data_addon.h"

#include "addons/install_intent.h"
#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "game/toc.h"
#include "json/json_reader.h"
#include "lua_data/pack_lua.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

constexpr std::string_view kInterfaceTag = "## Interface:";
constexpr std::string_view kPackLuaName = "Pack.lua";
constexpr std::string_view kIconName = "brenmar.tga";

// look_no_follow describes the entry itself, so a link shows up as something other than a file;
// the second test catches reparse points that still report as files.
bool is_plain_file(const FileInfo& info, const FileNameRules& rules) {
  return info.type == EntryType::File && !rules.is_reparse_point(info);
}

}  // namespace

// The value is inserted as it was read, so 110007 gives the line "## Interface: 110007".
// data_addon_is compares the whole text byte for byte: changing a character here makes installed
// data add-ons count as outdated, and the next write replaces them.
std::string data_addon_toc_for(std::string_view interface_value) {
  std::string text = "## Interface: ";
  text += interface_value;
  text +=
      "\r\n"
      "## Title: Brenmar UI Data\r\n"
      "## Notes: Your setup from Brenmar. Keep it enabled.\r\n"
      "## Author: Brenmar UI\r\n"
      "## X-BrenmarUI-Install: 1\r\n"
      "## Group: BrenmarUI\r\n"
      "## IconTexture: Interface\\AddOns\\BrenmarUI_Data\\brenmar\r\n"
      "\r\n"
      "Pack.lua\r\n";
  return text;
}

std::optional<std::string> toc_interface_value(std::string_view text) {
  return first_toc_value(text, kInterfaceTag);
}

std::expected<std::string, FolderError> data_addon_toc_beside(const std::filesystem::path& main_folder,
                                                              const FileNameRules& rules) {
  auto bytes = read_marked_toc(main_folder, kMainAddon, rules);
  if (!bytes) return std::unexpected(FolderError::of(K::NotOurs));
  auto interface_value = toc_interface_value(decode_toc_text(std::move(*bytes)));
  if (!interface_value) return std::unexpected(FolderError::of(K::NotOurs));
  return data_addon_toc_for(*interface_value);
}

std::expected<DataAddonToc, FolderError> data_addon_toc_text(const std::filesystem::path& game_folder,
                                                             const FileNameRules& rules) {
  auto main = read_toc_fields(game_folder, kMainAddon, rules);
  if (!main) return std::unexpected(main.error());
  if (!*main) return std::unexpected(FolderError::of(K::NotInstalled));
  auto text = data_addon_toc_beside((*main)->folder, rules);
  if (!text) return std::unexpected(text.error());
  return DataAddonToc{std::move(*text), std::move(**main)};
}

bool pack_lua_is_current(const std::filesystem::path& folder, std::string_view pack_lua, const FileNameRules& rules) {
  auto path = entry_as_spelled(folder, kPackLuaName, rules);
  if (!path) return false;
  auto info = look_no_follow(*path);
  // The size is compared first, so a Pack.lua of another length is turned down without being read;
  // with equal sizes the bytes decide.
  if (!info || !is_plain_file(*info, rules) || info->size != pack_lua.size()) return false;
  auto bytes = read_file_limited(*path, pack_lua.size());
  return bytes && *bytes == pack_lua;
}

namespace {

// Whether the installed data add-on has exactly this TOC text and Pack.lua.
bool data_addon_is(const std::filesystem::path& game_folder, std::string_view toc_text, std::string_view pack_lua,
                   const FileNameRules& rules) {
  auto data = read_toc_fields(game_folder, kDataAddon, rules);
  // A read error and an unmarked folder both become false here, the same as a missing add-on. The
  // functions that write call read_toc_fields themselves to tell those cases apart.
  if (!data || !*data) return false;
  const std::filesystem::path& folder = (*data)->folder;
  if (!pack_lua_is_current(folder, pack_lua, rules)) return false;
  auto toc_path = entry_as_spelled(folder, kDataAddon.toc_file, rules);
  if (!toc_path) return false;
  auto bytes = read_file_limited(*toc_path, toc_text.size());
  return bytes && *bytes == toc_text;
}

}  // namespace

bool data_addon_matches(const std::filesystem::path& game_folder, std::string_view pack_lua,
                        const FileNameRules& rules) {
  auto toc = data_addon_toc_text(game_folder, rules);
  return toc && data_addon_is(game_folder, toc->text, pack_lua, rules);
}

std::expected<std::optional<StagedOwnAddon>, FolderError> stage_data_addon(const std::filesystem::path& game_folder,
                                                                           const std::filesystem::path& main_folder,
                                                                           std::string_view pack_lua,
                                                                           const OpenFolder& into,
                                                                           const FileNameRules& rules, FileOps& ops) {
  auto toc = data_addon_toc_beside(main_folder, rules);
  if (!toc) return std::unexpected(toc.error());
  // Asked only for its error: data_addon_is would turn an unmarked folder into a plain false, and
  // staging would go on to prepare a replacement for a folder that is not ours.
  if (auto data = read_toc_fields(game_folder, kDataAddon, rules); !data) return std::unexpected(data.error());
  // An empty optional is success with nothing to install, not a failure.
  if (data_addon_is(game_folder, *toc, pack_lua, rules)) return std::optional<StagedOwnAddon>();

  // Everything is made and written in the open folders: a staging folder swapped for a
  // link meanwhile is never written through.
  if (auto made = ops.make_folder_in(into, kDataAddon.folder); !made) {
    return std::unexpected(folder_write_error(made.error()));
  }
  auto own = staged_own_addon(kDataAddon, into, kDataAddon.folder);
  if (!own) return std::unexpected(own.error());
  // Points into `own`, which must therefore stay where it is until the return moves it out.
  const OpenFolder* staged = &own->opened;
  if (auto written = write_whole_file_in(*staged, kDataAddon.toc_file, *toc, ops); !written) {
    return std::unexpected(written.error());
  }
  // The icon is optional: anything but a plain file reached without a link means none.
  // Its folders are opened from the game folder down, so none swapped for a link is
  // copied from.
  if (auto main = open_folder_below(game_folder, main_folder)) {
    // A missing icon or icon folder is passed over, but once a plain icon is found, a failed copy
    // ends the staging with its error.
    if (auto icons = main->beneath("Media/Icons")) {
      if (auto info = icons->look(kIconName); info && is_plain_file(*info, rules)) {
        if (auto copied = ops.copy_file_in(*icons, kIconName, *staged, kIconName); !copied) {
          return std::unexpected(folder_write_error(copied.error()));
        }
      }
    }
  }
  // Pack.lua has not been written up to here: it goes in with this call. The nullopt passes no new
  // stamp.
  if (auto stamped = stamp_staged(kDataAddon, *staged, std::nullopt, pack_lua, rules, ops); !stamped) {
    return std::unexpected(stamped.error());
  }
  return std::optional<StagedOwnAddon>(std::move(*own));
}

// The whole folder is copied, because the install step swaps folders and not single files. The
// copy starts from the installed folder, so the other files stay as the user has them.
std::expected<StagedOwnAddon, FolderError> stage_main_pack_lua(const std::filesystem::path& game_folder,
                                                               std::string_view pack_lua, const OpenFolder& into,
                                                               const FileNameRules& rules, FileOps& ops) {
  auto main = read_toc_fields(game_folder, kMainAddon, rules);
  if (!main) return std::unexpected(main.error());
  if (!*main) return std::unexpected(FolderError::of(K::NotInstalled));
  // Copied from the folder opened from the game folder down into the open `into`: a
  // folder swapped for a link on the way is never copied from or into.
  auto source = open_folder_below(game_folder, (*main)->folder);
  if (!source) return std::unexpected(FolderError::of(K::Link));
  if (auto copied = copy_folder_tree(*source, into, kMainAddon.folder, rules, ops); !copied) {
    return std::unexpected(copied.error());
  }
  auto own = staged_own_addon(kMainAddon, into, kMainAddon.folder);
  if (!own) return std::unexpected(own.error());
  if (auto stamped = stamp_staged(kMainAddon, own->opened, std::nullopt, pack_lua, rules, ops); !stamped) {
    return std::unexpected(stamped.error());
  }
  return std::move(*own);
}

std::expected<bool, FolderError> write_data_addon(GameFolderHandle& game, std::string_view pack_lua,
                                                  const FileNameRules& rules, FileOps& ops, std::int64_t now_ms) {
  const std::filesystem::path& game_folder = game.path();
  // False stands for a problem as well as for a difference. The two reads that follow bring such a
  // problem out as an error before a staging folder is made.
  if (data_addon_matches(game_folder, pack_lua, rules)) return false;
  auto toc = data_addon_toc_text(game_folder, rules);
  if (!toc) return std::unexpected(toc.error());
  if (auto data = read_toc_fields(game_folder, kDataAddon, rules); !data) return std::unexpected(data.error());
  auto own = prepare_own_staging(game, rules, ops);
  if (!own) return std::unexpected(own.error());
  // This must be a named object: its destructor removes the staging folder on every return below.
  // What is declared after it is destroyed first, so `staged` is gone by then.
  const StagingCleanup cleanup(ops, game_folder, own->staging);
  auto staged = stage_data_addon(game_folder, toc->main.folder, pack_lua, own->opened, rules, ops);
  if (!staged) return std::unexpected(staged.error());
  // Staging compares again; if the add-on has become current since the first check, nothing is
  // installed.
  if (!*staged) return false;
  if (auto installed = install_own_folders(game, std::span(&**staged, 1), rules, ops, now_ms); !installed) {
    return std::unexpected(installed.error());
  }
  return true;
}

// Does not compare first, unlike write_data_addon: a call with the Pack.lua that is already
// installed still copies and swaps the folder, and so makes a backup.
std::expected<void, FolderError> update_main_addon_pack_lua(GameFolderHandle& game, std::string_view pack_lua,
                                                            const FileNameRules& rules, FileOps& ops,
                                                            std::int64_t now_ms) {
  const std::filesystem::path& game_folder = game.path();
  auto main = read_toc_fields(game_folder, kMainAddon, rules);
  if (!main) return std::unexpected(main.error());
  if (!*main) return std::unexpected(FolderError::of(K::NotInstalled));
  auto own = prepare_own_staging(game, rules, ops);
  if (!own) return std::unexpected(own.error());
  const StagingCleanup cleanup(ops, game_folder, own->staging);
  auto copy = stage_main_pack_lua(game_folder, pack_lua, own->opened, rules, ops);
  if (!copy) return std::unexpected(copy.error());
  return install_own_folders(game, std::span(&*copy, 1), rules, ops, now_ms);
}

std::optional<std::string> installed_pack_lua(const std::filesystem::path& game_folder, const FileNameRules& rules) {
  auto main = read_toc_fields(game_folder, kMainAddon, rules);
  if (!main || !*main) return std::nullopt;
  auto path = entry_as_spelled((*main)->folder, kPackLuaName, rules);
  if (!path) return std::nullopt;
  auto info = look_no_follow(*path);
  if (!info || !is_plain_file(*info, rules)) return std::nullopt;
  auto text = read_file_limited(*path, kInstalledPackLuaCap);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  // The result is comparable text and not the file's bytes, so hold it against text that also went
  // through pack_lua_comparable_text. For a byte comparison use pack_lua_is_current.
  return pack_lua_comparable_text(*text);
}

}  // namespace brenmar
