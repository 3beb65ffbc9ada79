/*
 * Applies the creator's changes to a game's saved pack. Each edit takes the same path:
 * load_creator_capture rebuilds the pack from the chosen capture, or takes the saved pack when
 * there is no capture at that position, then the edit is applied and the result stored.
 * save_capture_pack has neither the edit nor the fallback, and reports what changed. Errors return
 * at once and storing is the last step that can fail, so a refused edit stores nothing.
 */
#include "creator/creator_edits.h"

#include <algorithm>

#include "creator/capture_build.h"
#include "creator/release_state.h"
#include "errors/error_code.h"
#include "pack/pack_edit.h"
#include "views/capture_changes.h"

namespace brenmar {

namespace {

// The build of a capture against the saved pack and the newest release.
std::expected<CaptureBuild, CommandError> rebuild(Core& core, const CreatorGame& game, const CreatorCapture& capture,
                                                  const std::optional<Pack>& saved) {
  // game.folder must be set, which both callers check beforehand. The release state is asked
  // first, so its error is the one reported when the CurseForge check would fail too.
  auto releases = creator_release_state(core, *game.flavor);
  if (!releases.has_value()) return std::unexpected(releases.error());
  const std::vector<Pack> references = reference_packs(saved, releases->newest_pack);
  // The last argument is the retry flag: a recent failed check does not hold this one back.
  auto build = build_pack_from_capture(core, *game.folder, capture, references, true);
  if (!build.has_value()) return std::unexpected(command_error(ErrorCode::CurseforgeUnreachable));
  return std::move(*build);
}

// The edit gets the pack by value with the current time and returns a PackEdit. It runs before
// this function returns, so the lambdas below can capture their arguments by reference.
template <typename Edit>
std::expected<void, CommandError> edit_saved_pack(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                  Edit edit) {
  auto pack = load_creator_capture(core, game, capture);
  if (!pack.has_value()) return std::unexpected(pack.error());
  PackEdit edited = edit(std::move(*pack), creator_now_ms(core));
  if (!edited.has_value()) return std::unexpected(edited.error());
  return store_saved_pack(core, *game.flavor, *edited);
}

}  // namespace

std::expected<Pack, CommandError> load_creator_capture(Core& core, const CreatorGame& game, std::uint64_t position) {
  if (!game.folder.has_value()) return std::unexpected(command_error(ErrorCode::GameNotFound));
  std::optional<Pack> saved = load_saved_pack(core, *game.flavor);
  const std::vector<AccountCapture> captures = capture_list(game);
  const CreatorCapture* capture = capture_at(captures, position);
  // A missing capture is not yet an error: a pack saved earlier is returned as it stands, without
  // a rebuild. Only when both are missing is there nothing to work on.
  if (capture == nullptr) {
    if (saved.has_value()) return std::move(*saved);
    return std::unexpected(command_error(ErrorCode::NoCapture));
  }
  auto build = rebuild(core, game, *capture, saved);
  if (!build.has_value()) return std::unexpected(build.error());
  return std::move(build->pack);
}

std::expected<void, CommandError> set_addon_interface(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                      std::string_view addon, bool on) {
  return edit_saved_pack(core, game, capture, [&](Pack pack, std::int64_t now) -> PackEdit {
    // Group ids are compared, not folder names, so a folder that sits in a group with another id
    // is refused as an invalid request.
    const bool known = std::any_of(pack.groups.begin(), pack.groups.end(),
                                   [&](const PackAddonGroup& group) { return group.id == addon; });
    if (!known) return std::unexpected(CommandError::invalid_request());
    return pack_set_interface(std::move(pack), addon, on, now);
  });
}

std::expected<void, CommandError> paste_capture_profile(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                        const ProfilePaste& paste) {
  return edit_saved_pack(core, game, capture, [&](Pack pack, std::int64_t now) {
    std::optional<std::string_view> replacing;
    if (paste.replacing.has_value()) replacing = *paste.replacing;
    return pack_paste_profile(std::move(pack), paste.addon, replacing, paste.name, paste.import, paste.resolution, now,
                              core.session.random());
  });
}

std::expected<void, CommandError> remove_capture_profile(Core& core, const CreatorGame& game, std::uint64_t capture,
                                                         std::string_view profile) {
  return edit_saved_pack(core, game, capture,
                         [&](Pack pack, std::int64_t now) { return remove_profile(std::move(pack), profile, now); });
}

std::expected<SavePackReply, CommandError> save_capture_pack(Core& core, const CreatorGame& game,
                                                             std::uint64_t capture) {
  if (!game.folder.has_value()) return std::unexpected(command_error(ErrorCode::GameNotFound));
  const std::vector<AccountCapture> captures = capture_list(game);
  const CreatorCapture* chosen = capture_at(captures, capture);
  // Unlike load_creator_capture this does not fall back to the saved pack, since without a capture
  // there is nothing new to save.
  if (chosen == nullptr) return std::unexpected(command_error(ErrorCode::NoCapture));
  const std::optional<Pack> saved = load_saved_pack(core, *game.flavor);
  auto build = rebuild(core, game, *chosen, saved);
  if (!build.has_value()) return std::unexpected(build.error());
  SavePackReply reply;
  // The rows are compared with the pack loaded before this save; a null pointer stands for no
  // earlier pack.
  reply.changes =
      diff_addon_rows(build->pack, saved ? &*saved : nullptr, build->unidentified, toc_titles_of(*game.folder));
  // A failed store drops the reply, so the caller sees changes and a saved time only for a pack
  // that was stored.
  if (auto stored = store_saved_pack(core, *game.flavor, build->pack); !stored) return std::unexpected(stored.error());
  reply.saved_at = pack_saved_at(build->pack);
  return reply;
}

}  // namespace brenmar
