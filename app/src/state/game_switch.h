// switch_selected_game: selecting another game, as one move of the state.
//
// A writer that works without the install lock (the plan refresh) takes the selected
// flavor at its start and, before each write, checks under the written slot's lock
// that it is still selected. For that check to keep two games apart, a switch must
// take the old flavor's values out of the live slots before it stores the new
// selection, and publish the new flavor's values after it: storing first would let a
// writer of the new flavor write into the old flavor's live values (which the switch
// then saves under the old key), and taking out later would let an old writer pass
// the check after an A -> B -> A round trip while B's values are still live. A write
// that lands between the store and the publish is replaced by the publish: lost, never
// mixed.
//
// The caller holds the install lock (it only tries it). Nothing happens when `next`
// is already selected; with no selection yet, only the selection is stored.
#pragma once

#include "game/flavor.h"
#include "state/core.h"

namespace brenmar {

void switch_selected_game(Core& core, const GameFlavor& next);

}  // namespace brenmar
