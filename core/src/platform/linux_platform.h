// The platform objects of this system, built once at start-up from the environment
// and held by the application state. Each member is an interface whose fake (see its
// header) can stand in for it in tests.
#pragma once

#include <memory>
#include <string_view>

#include "platform/disks.h"
#include "platform/folder_watcher.h"
#include "platform/opener.h"
#include "platform/process_environment.h"
#include "platform/processes.h"
#include "platform/programs.h"
#include "platform/registry.h"
#include "platform/token_store.h"
#include "platform/wine_prefixes.h"

namespace brenmar {

struct Platform {
  // The Wine prefixes every road reads (wine_prefixes.h), shared with the programs and
  // disks below.
  std::shared_ptr<const WinePrefixList> wine_prefixes;
  std::unique_ptr<RegistryReader> registry;
  std::unique_ptr<Programs> programs;
  std::unique_ptr<ProcessReader> processes;
  std::unique_ptr<DiskReader> disks;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<TokenStore> token_store;
  // Watches the selected game's add-on folders so that an unchanged install view is
  // not read from disk again; none reads them for every view.
  std::unique_ptr<FolderWatcher> folder_watcher;
};

// The Linux objects: the prefix list of the home, the registry of the environment's
// own prefix, the programs of every prefix, /proc, the mount table, the desktop's
// default handlers and the keyring. `site_domain` forms the token
// entry's user name.
Platform make_linux_platform(const ProcessEnvironment& env, std::string_view site_domain);

}  // namespace brenmar
