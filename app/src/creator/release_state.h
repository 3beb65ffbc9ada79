// The publishing state of the selected game's flavor family: the releases the service
// lists and the verified pack of the newest one, with a copy in the local releases
// file so the Creator tab can first be drawn from local files.
//
//   fetch_release_pack     one release's verified pack, kept in Core::release_packs
//                          (and its statement in signed_releases) so that a number is
//                          asked for only once
//   creator_release_state  the list and the newest pack from the service; rewrites the
//                          local releases file (a failed write keeps the old file)
//   local_release_state    the same from the local releases file only; none for a
//                          missing file or a newest statement that no longer verifies
//
// The newest release is the one with the highest number, whatever order the service
// lists them in. The two caches belong to the selected flavor (they move on a game
// change), so each read and store checks under the cache's lock that the flavor taken
// at the start is still selected: a request that outlives a game change neither reads
// nor fills the other game's cache. No lock is held across a request, and the two
// caches' locks are never held together.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "pack/pack.h"
#include "session/admin_requests.h"
#include "state/core.h"

namespace brenmar {

struct ReleaseState {
  std::vector<AdminRelease> releases;  // in the service's order
  std::optional<Pack> newest_pack;     // none without releases or when the newest carries no pack
};

// The highest number of the list; none for an empty list.
std::optional<std::int64_t> newest_release_number(std::span<const AdminRelease> releases);

std::expected<std::optional<Pack>, CommandError> fetch_release_pack(Core& core, const GameFlavor& flavor,
                                                                    std::int64_t number);

// Keeps a verified or just published pack under its number while `flavor` is selected.
void keep_release_pack(Core& core, const GameFlavor& flavor, std::int64_t number, std::optional<Pack> pack);

std::expected<ReleaseState, CommandError> creator_release_state(Core& core, const GameFlavor& flavor);

std::optional<ReleaseState> local_release_state(const Core& core, const GameFlavor& flavor);

}  // namespace brenmar
