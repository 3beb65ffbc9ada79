/*
 * Builds the shared state by moving each part out of CoreParts into its member. A missing opener,
 * program list, registry, process or disk reader throws, while a missing token store, file
 * operations object or prefix list gets a substitute.
 */
#include "state/core.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace brenmar {
namespace {

template <typename T>
std::unique_ptr<T> required(std::unique_ptr<T> part, const char* what) {
  if (part == nullptr) {
    throw std::invalid_argument(std::string("Core needs ") + what);
  }
  return part;
}

std::unique_ptr<SettingsStore> settings_store_of(
    const std::expected<std::filesystem::path, PlatformFailure>& app_data_folder) {
  if (!app_data_folder.has_value()) {
    return nullptr;
  }
  return std::make_unique<SettingsStore>(*app_data_folder);
}

// The quit token goes to a supplied object as well as to the default one, so either can learn of
// the quit.
std::unique_ptr<FileOps> file_ops_or_system(std::unique_ptr<FileOps> ops, std::stop_token quit) {
  if (ops == nullptr) ops = std::make_unique<SystemFileOps>();
  ops->quit_with(std::move(quit));
  return ops;
}

// The session's own token store wins; the platform's is moved out only when there is none.
SessionParts with_token_store(SessionParts session, Platform& platform) {
  if (session.token_store == nullptr) {
    session.token_store = std::move(platform.token_store);
  }
  return session;
}

// Without a list, the fixed one holds the single prefix, or nothing when no prefix is set.
std::shared_ptr<const WinePrefixList> prefix_list_or_fixed(std::shared_ptr<const WinePrefixList> list,
                                                           const std::optional<std::filesystem::path>& prefix) {
  if (list != nullptr) {
    return list;
  }
  std::vector<std::filesystem::path> fixed;
  if (prefix.has_value()) {
    fixed.push_back(*prefix);
  }
  return std::make_shared<FixedWinePrefixes>(std::move(fixed));
}

}  // namespace

// Initialisers run in the order the members are declared. The trust keys are copied before the
// session parts are moved away, and quit, wine_prefix and app_data_folder must precede file_ops,
// wine_prefixes and settings, which read those members rather than the emptied parts.
Core::Core(CoreParts parts)
    : trust_keys(parts.session.trust_keys),
      session(with_token_store(std::move(parts.session), parts.platform)),
      opener(required(std::move(parts.platform.opener), "an opener")),
      game_folder_reads(LockRank::GameFolderReads, GameFolderReads(std::move(parts.platform.folder_watcher))),
      updater_configured(parts.updater_configured),
      programs(required(std::move(parts.platform.programs), "the installed programs")),
      registry(required(std::move(parts.platform.registry), "a registry reader")),
      processes(required(std::move(parts.platform.processes), "a process reader")),
      disks(required(std::move(parts.platform.disks), "a disk reader")),
      file_ops(file_ops_or_system(std::move(parts.file_ops), quit.get_token())),
      app_data_folder(std::move(parts.app_data_folder)),
      wine_prefix(std::move(parts.wine_prefix)),
      wine_prefixes(prefix_list_or_fixed(std::move(parts.platform.wine_prefixes), wine_prefix)),
      settings(settings_store_of(app_data_folder)) {}

CoreHandle build_core(CoreParts parts) {
  return std::make_shared<Core>(std::move(parts));
}

std::int64_t core_now_ms(const Core& core) {
  // A clock set before 1970, say at -5 ms, yields 0.
  return std::max<std::int64_t>(core.session.clock().now_ms(), 0);
}

}  // namespace brenmar
