// The Pack.lua an install run started from, kept until a run answers.
//
// A run asks the player to finish the setup in game when the installed Pack.lua at its
// end differs from the one at its start. A run that stops (killed, or failed after the
// new Pack.lua was written) never answers, and the next run, starting from the new
// Pack.lua, would ask nothing. So the digest of the text a run started from is kept in
// G/.brenmar-ui/setup-before.json (replaced whole) until a run answers, and every run
// in between starts from it. A file that does not read is no kept text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "addons/game_folder.h"
#include "file_names/folder_error.h"
#include "files/file_ops.h"

namespace brenmar {

inline constexpr std::string_view kPackLuaBeforeName = "setup-before.json";

// What a run compares with: the SHA-256 text of the installed Pack.lua's comparable
// text, none when there is no Pack.lua.
using PackLuaDigest = std::optional<std::string>;

PackLuaDigest pack_lua_digest(const std::optional<std::string>& text);

// The kept digest; none when nothing is kept (or what is kept does not read). Read,
// kept and removed in the work folder the game folder's handle opened, never through
// a link that took its place.
std::optional<PackLuaDigest> read_kept_pack_lua(const GameFolderHandle& game, FileOps& ops);

// Keeps `digest`; the work folder must exist.
std::expected<void, FolderError> keep_pack_lua(const GameFolderHandle& game, const PackLuaDigest& digest, FileOps& ops);

// Removes the kept digest (a run answered).
void forget_kept_pack_lua(const GameFolderHandle& game, FileOps& ops);

}  // namespace brenmar
