/*
 * Obtains the release list and the newest release's verified pack, either from the service or from
 * the local releases file. On the service path the list is fetched first, its highest number picks
 * the pack, and the pack comes from the cache or is fetched, verified and cached. The file is
 * written at the end from the raw list answer and the cached statement, and the local path later
 * parses and verifies both again.
 */
#include "creator/release_state.h"

#include <algorithm>

#include "session/releases_file.h"

namespace brenmar {

namespace {

// Flavors are compared by address, so `flavor` has to be the very object the selection points to.
// An equal copy would count as not selected and bypass the cache.
bool still_selected(Core& core, const GameFlavor& flavor) {
  return core.selected_game.copy() == &flavor;
}

}  // namespace

std::optional<std::int64_t> newest_release_number(std::span<const AdminRelease> releases) {
  if (releases.empty()) return std::nullopt;
  return std::max_element(releases.begin(), releases.end(),
                          [](const AdminRelease& a, const AdminRelease& b) { return a.number < b.number; })
      ->number;
}

// An empty `pack` is stored too. It records that the release carries no pack, so
// fetch_release_pack finds the entry and does not ask again.
void keep_release_pack(Core& core, const GameFlavor& flavor, std::int64_t number, std::optional<Pack> pack) {
  auto packs = core.release_packs.lock();
  if (still_selected(core, flavor)) packs->insert_or_assign(number, std::move(pack));
}

std::expected<std::optional<Pack>, CommandError> fetch_release_pack(Core& core, const GameFlavor& flavor,
                                                                    std::int64_t number) {
  {
    auto packs = core.release_packs.lock();
    if (still_selected(core, flavor)) {
      if (auto kept = packs->find(number); kept != packs->end()) return kept->second;
    }
  }
  auto release = fetch_admin_release(core.session, flavor.family, number);
  if (!release.has_value()) return std::unexpected(release.error());
  auto pack = verify_release_signature(core.session, *release);
  if (!pack.has_value()) return std::unexpected(pack.error());
  // The cache gets a copy, which leaves the original to be moved out as the result.
  keep_release_pack(core, flavor, number, *pack);
  {
    auto statements = core.signed_releases.lock();
    if (still_selected(core, flavor)) statements->insert_or_assign(number, std::move(*release));
  }
  return std::move(*pack);
}

std::expected<ReleaseState, CommandError> creator_release_state(Core& core, const GameFlavor& flavor) {
  auto answer = fetch_admin_releases(core.session, flavor.family);
  if (!answer.has_value()) return std::unexpected(answer.error());
  auto releases = release_list_from_answer(*answer);
  if (!releases.has_value()) return std::unexpected(releases.error());
  ReleaseState state{std::move(*releases), std::nullopt};
  const std::optional<std::int64_t> newest = newest_release_number(state.releases);
  if (newest.has_value()) {
    auto pack = fetch_release_pack(core, flavor, *newest);
    if (!pack.has_value()) return std::unexpected(pack.error());
    state.newest_pack = std::move(*pack);
  }
  // This point is reached only when the newest pack was obtained, so a failed request or
  // verification leaves the earlier file as it was.
  if (core.app_data_folder.has_value()) {
    std::optional<SignedRelease> statement;
    if (newest.has_value()) {
      auto statements = core.signed_releases.lock();
      // The statement can be absent although the pack is cached, because keep_release_pack stores
      // no statement for a pack that was just published. The file is then written with a null
      // statement.
      if (auto kept = statements->find(*newest); kept != statements->end()) statement = kept->second;
    }
    // A failed write keeps the previous file; the answer does not depend on it.
    (void)write_releases_file(core.releases_file_locks, releases_file_path(*core.app_data_folder, flavor), *answer,
                              newest.value_or(0), statement ? &*statement : nullptr);
  }
  return state;
}

std::optional<ReleaseState> local_release_state(const Core& core, const GameFlavor& flavor) {
  if (!core.app_data_folder.has_value()) return std::nullopt;
  auto file = read_releases_file(releases_file_path(*core.app_data_folder, flavor));
  if (!file.has_value()) return std::nullopt;
  auto releases = release_list_from_answer(file->list);
  if (!releases.has_value()) return std::nullopt;
  ReleaseState state{std::move(*releases), std::nullopt};
  // A file without a newest statement still gives its list, with `newest_pack` empty. A statement
  // that fails verification drops the list as well.
  if (file->newest.has_value()) {
    auto pack = verify_release_signature(core.session, file->newest->release);
    if (!pack.has_value()) return std::nullopt;
    state.newest_pack = std::move(*pack);
  }
  return state;
}

}  // namespace brenmar
