/*
 * Compares the saved pack with the release before it, posts it and caches what the service
 * accepted; a separate call moves a release to the stable channel. The comparison is finished
 * before the post, so once the service has accepted the pack no later step can answer with an
 * error.
 */
#include "creator/creator_publishing.h"

#include "creator/release_state.h"
#include "errors/error_code.h"
#include "session/admin_requests.h"
#include "views/capture_changes.h"

namespace brenmar {

std::expected<PublishedPack, CommandError> publish_saved_pack(Core& core, const CreatorGame& game,
                                                              std::int64_t number) {
  const GameFlavor& flavor = *game.flavor;
  const std::optional<Pack> saved = load_saved_pack(core, flavor);
  if (!saved.has_value()) return std::unexpected(command_error(ErrorCode::PublishRefused));
  std::optional<Pack> previous;
  // Number 1 has nothing before it, so `previous` stays empty and the comparison gets null. Number
  // 5 is compared with release 4, and a release 4 that carries no pack also gives null.
  if (number >= 2) {
    auto fetched = fetch_release_pack(core, flavor, number - 1);
    if (!fetched.has_value()) return std::unexpected(fetched.error());
    previous = std::move(*fetched);
  }
  PublishedPack published;
  published.changes = diff_addon_rows(*saved, previous ? &*previous : nullptr, {}, game_titles(game));
  auto confirmed = publish_pack(core.session, flavor.family, *saved, number);
  if (!confirmed.has_value()) return std::unexpected(confirmed.error());
  published.number = *confirmed;
  keep_release_pack(core, flavor, published.number, *saved);
  return published;
}

std::expected<void, CommandError> make_release_stable(Core& core, const GameFlavor& flavor, std::int64_t release) {
  return publish_to_channel(core.session, flavor.family, release);
}

}  // namespace brenmar
