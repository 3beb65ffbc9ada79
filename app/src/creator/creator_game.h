// The selected game as the creator commands see it: its flavor and folder, the
// captures the creator add-on left in its saved variables, and the saved pack of its
// flavor family in the app-data folder.
//
// The capture list is read again from disk on every call, so a position names
// whatever capture stands there now. The saved pack is read without a lock and
// replaced whole under its family's writer lock (Core::pack_file_locks); a pack that
// would not read back is never written, so an edit cannot make the saved pack vanish.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "pack/capture.h"
#include "pack/pack.h"
#include "state/core.h"
#include "views/capture_changes.h"

namespace brenmar {

struct CreatorGame {
  const GameFlavor* flavor = nullptr;           // the selected flavor; never null
  std::optional<std::filesystem::path> folder;  // none: the game has no folder
};

// The session clock in ms since 1970; 0 before 1970.
std::int64_t creator_now_ms(const Core& core);

// The captures of the game folder's accounts, sorted by account name; empty without a
// folder or an Account folder.
std::vector<AccountCapture> capture_list(const CreatorGame& game);

// The capture at `position`; null past the end.
const CreatorCapture* capture_at(std::span<const AccountCapture> list, std::uint64_t position);

// The first capture, in list order, whose add-on folders hold `addon` (bytes).
const CreatorCapture* capture_holding(std::span<const AccountCapture> list, std::string_view addon);

// TOC titles of the game folder; each name its own title without a folder.
TitleLookup game_titles(const CreatorGame& game);

// <app_data>/packs/<family>.json; none without an app-data folder.
std::optional<std::filesystem::path> saved_pack_path(const Core& core, const GameFlavor& flavor);

// The saved pack of the flavor's family; none when missing, unreadable or of the other
// family.
std::optional<Pack> load_saved_pack(const Core& core, const GameFlavor& flavor);

// Replaces the saved pack. "app_folder_failed" without an app-data folder or when a
// folder, write or rename fails; "release_too_large" or "internal" for a pack whose
// text would not read back. A refused pack leaves the old file in place.
std::expected<void, CommandError> store_saved_pack(Core& core, const GameFlavor& flavor, const Pack& pack);

// What a new pack is built against: the saved pack, then the newest release's pack,
// each when present.
std::vector<Pack> reference_packs(const std::optional<Pack>& saved, const std::optional<Pack>& newest = std::nullopt);

// The CommandError of an error code handed on as text: the two fixed errors for
// "invalid_request" and "internal", else the table's row.
CommandError error_of_code(std::string_view code);

}  // namespace brenmar
