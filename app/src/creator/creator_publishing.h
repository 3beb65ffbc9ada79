// Publishing the saved pack of the selected game's flavor family as a numbered
// release, and making a release the stable one.
//
// Every request names the family key ("forever" for forever-beta too). The caller
// refreshes the plan after either one succeeds; that refresh never changes the answer.
#pragma once

#include <cstdint>
#include <expected>

#include "creator/creator_game.h"
#include "errors/command_error.h"
#include "game/flavor.h"
#include "state/core.h"
#include "views/creator_records.h"

namespace brenmar {

struct PublishedPack {
  std::int64_t number = 0;  // the number the service gave the release
  CaptureChanges changes;   // the saved pack against release number - 1
};

// "publish_refused" without a saved pack. From number 2 the previous release is
// fetched and verified first (its failure is the answer); then the pack is posted and,
// once accepted, kept in the release cache under the service's number.
std::expected<PublishedPack, CommandError> publish_saved_pack(Core& core, const CreatorGame& game, std::int64_t number);

// Puts the release on the family's stable channel ("not_on_beta_yet" when it never was
// on beta).
std::expected<void, CommandError> make_release_stable(Core& core, const GameFlavor& flavor, std::int64_t release);

}  // namespace brenmar
