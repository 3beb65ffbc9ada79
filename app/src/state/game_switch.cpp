/*
 * Trades one game's live install slots and flavor caches for another's, parking the old values in
 * the saved maps under the old key and publishing last what those maps held for the next.
 */
#include "state/game_switch.h"

#include <utility>

#include "state/flavor_caches.h"
#include "state/published_install_state.h"

namespace brenmar {

void switch_selected_game(Core& core, const GameFlavor& next) {
  const GameFlavor* old = core.selected_game.copy();
  // Flavors are compared by address, so two objects with the same key would count as different
  // games.
  if (old == &next) {
    return;
  }
  if (old == nullptr) {
    core.selected_game.set(&next);
    return;
  }
  InstallStateRecord old_state = take_install_state(core);
  FlavorCacheRecord old_caches = take_flavor_caches(core);
  core.selected_game.set(&next);
  InstallStateRecord next_state = exchange_saved_install_state(core, old->key, std::move(old_state), next.key);
  FlavorCacheRecord next_caches = exchange_saved_flavor_caches(core, old->key, std::move(old_caches), next.key);
  publish_install_state(core, std::move(next_state));
  restore_flavor_caches(core, std::move(next_caches));
}

}  // namespace brenmar
