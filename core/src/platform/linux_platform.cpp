/*
 * Builds the Linux implementation behind each member of Platform and hands the set to the caller,
 * who owns it.
 */
#include "platform/linux_platform.h"

#include <string>

#include "platform/keyring_token_store.h"
#include "platform/wine_registry.h"

namespace brenmar {

Platform make_linux_platform(const ProcessEnvironment& env, std::string_view site_domain) {
  Platform p;
  // Made first because the programs and disks below take this same list, while the registry gets
  // the single prefix that wine_prefix(env) gives.
  p.wine_prefixes = std::make_shared<HomeWinePrefixes>(env);
  p.registry = std::make_unique<WineRegistry>(wine_prefix(env));
  p.programs = std::make_unique<WinePrograms>(p.wine_prefixes, env, std::make_shared<ProcessSpawner>());
  p.processes = std::make_unique<ProcReader>(env);
  p.disks = std::make_unique<LinuxDisks>(p.wine_prefixes);
  p.opener = make_desktop_opener(env);
  p.token_store = std::make_unique<KeyringTokenStore>(std::string(kTokenStoreService), token_user_name(site_domain));
  p.folder_watcher = make_inotify_watcher();
  return p;
}

}  // namespace brenmar
