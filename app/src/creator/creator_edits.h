// The creator's changes of the saved pack: saving the pack built from a capture, and
// the three edits (interface flag, pasted profile, removed profile).
//
// Each edit rebuilds the pack of the chosen capture (the saved pack first among the
// references, so earlier edits carry over as far as the builder takes them), or
// edits the saved pack itself when that capture is gone; saving has no such fall-back.
// Building needs the newest release (a failed release lookup is the answer, unchanged)
// and the CurseForge check ("curseforge_unreachable"). The saved pack is replaced
// whole as the last step, so every refusal leaves the old file. Two edits at once both
// rebuild and the later replacement wins.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "creator/creator_game.h"
#include "errors/command_error.h"
#include "pack/pack.h"
#include "state/core.h"
#include "views/creator_records.h"

namespace brenmar {

// The pack the edits change. "game_not_found" without a folder; "no_capture" when the
// position names no capture and no pack is saved.
std::expected<Pack, CommandError> load_creator_capture(Core& core, const CreatorGame& game, std::uint64_t position);

// "invalid_request" when no group of the pack has the id `addon`.
std::expected<void, CommandError> set_addon_interface(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                      std::string_view addon, bool on);

struct ProfilePaste {
  std::string addon;                     // the group id
  std::optional<std::string> replacing;  // the pasted profile replaced
  std::string name;                      // trimmed by the caller
  std::string import;                    // trimmed by the caller
  std::optional<Resolution> resolution;
};

std::expected<void, CommandError> paste_capture_profile(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                        const ProfilePaste& paste);

// "invalid_request" for an id that names no pasted profile.
std::expected<void, CommandError> remove_capture_profile(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                         std::string_view profile);

// The pack of the capture saved, with what it changes against the pack saved before.
std::expected<SavePackReply, CommandError> save_capture_pack(Core& core, const CreatorGame& game,
                                                             std::uint64_t capture);

}  // namespace brenmar
