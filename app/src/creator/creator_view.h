// The Creator tab's whole view, in its two steps:
//
//   build_creator_local_reply  from local files only (the captures, the saved pack,
//                              the local releases file, the project-name cache); no
//                              request; `pending` set when the game has a folder
//   build_creator_state_reply  with the service: every capture built with the
//                              CurseForge check, marked against the newest release,
//                              and the publishing state; `pending` false
//
// Neither fails: without a game folder the reply says `found` false, a failed
// CurseForge check leaves a capture's base row and sets `unchecked`, and a service
// that cannot be reached shows as `unreachable` with no content rows.
#pragma once

#include "creator/creator_game.h"
#include "state/core.h"
#include "views/creator_records.h"

namespace brenmar {

CreatorReply build_creator_local_reply(Core& core, const CreatorGame& game);

CreatorReply build_creator_state_reply(Core& core, const CreatorGame& game);

}  // namespace brenmar
