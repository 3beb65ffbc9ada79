/*
 * Turns the folders of AddOns into fingerprints and pairs those asked for with projects through a
 * lookup the caller supplies. A fingerprint is computed only when the folder's walk differs from
 * the one stored with it, and the lookup runs only when a fingerprint in AddOns has no cached
 * match entry. Both steps read and update the same cache, which also remembers a failed lookup, so
 * one call's outcome decides how much work the next does.
 */
#include "addons/installed_fingerprints.h"

#include <algorithm>

#include "addons/folder_walks.h"
#include "curseforge/fingerprint.h"
#include "files/files.h"
#include "text/utf8.h"

namespace brenmar {

std::optional<std::uint32_t> cached_folder_fingerprint(FingerprintCache& cache,
                                                       const std::filesystem::path& addons_folder,
                                                       const std::string& name) {
  const std::string names[] = {name};
  auto walked = walk_folder_files(addons_folder, names);
  if (!walked) return std::nullopt;
  std::vector<FolderFileSignature> signature;
  signature.reserve(walked->size());
  for (const FolderWalkEntry& file : *walked) signature.push_back({file.relative_path, file.size, file.modified});
  auto cached = cache.folders.find(name);
  // A stored result of none counts as a hit too, so a folder without a fingerprint is not read
  // again until its walk changes.
  if (cached != cache.folders.end() && cached->second.signature == signature) return cached->second.fingerprint;
  auto fingerprint = addon_folder_fingerprint(addons_folder / name, name);
  // The signature was taken before the files were read: a file changed in between makes the next
  // walk differ, and the fingerprint is computed again.
  cache.folders[name] = CachedFingerprint{std::move(signature), fingerprint};
  return fingerprint;
}

std::optional<std::vector<ProjectMatch>> list_installed_addons(FingerprintCache& cache,
                                                               const std::filesystem::path& addons_folder,
                                                               std::span<const std::string> names,
                                                               const FingerprintLookup& lookup, std::int64_t now_ms,
                                                               bool force) {
  std::vector<std::uint32_t> all;
  if (auto listed = list_folder(addons_folder)) {
    for (const FolderEntry& entry : *listed) {
      if (entry.type != EntryType::Folder || !is_valid_utf8(entry.name)) continue;
      if (auto fingerprint = cached_folder_fingerprint(cache, addons_folder, entry.name)) all.push_back(*fingerprint);
    }
  }
  std::vector<FolderFingerprint> pairs;
  for (const std::string& name : names) {
    if (auto fingerprint = cached_folder_fingerprint(cache, addons_folder, name)) {
      pairs.push_back({name, *fingerprint});
    }
  }

  const bool all_known =
      std::all_of(all.begin(), all.end(), [&](std::uint32_t f) { return cache.matches.contains(f); });
  if (!all_known) {
    // After a failure at 100000, a call at 129999 returns none and one at 130000 asks again.
    const bool resting = cache.lookup_failed && !force &&
                         (now_ms < cache.failed_at_ms || now_ms - cache.failed_at_ms < kFingerprintRetryMs);
    if (resting) return std::nullopt;
    // Asks for the whole list, known fingerprints included, because the answer replaces the cached
    // matches.
    auto answer = lookup(all);
    if (!answer) {
      cache.lookup_failed = true;
      cache.failed_at_ms = now_ms;
      return std::nullopt;
    }
    cache.matches = fingerprint_matches_for(*answer, all);
  }
  // Also reached without a lookup: once the unknown folder is gone, the earlier failure no longer
  // counts.
  cache.lookup_failed = false;
  return match_curseforge_projects(pairs, cache.matches);
}

std::optional<std::vector<InstalledProjectFolders>> collect_installed_addon_list(
    FingerprintCache& cache, const std::filesystem::path& addons_folder, std::span<const std::string> names,
    const FingerprintLookup& lookup, std::int64_t now_ms, bool force) {
  auto matches = list_installed_addons(cache, addons_folder, names, lookup, now_ms, force);
  // None stays apart from an empty list, which means that nothing matched.
  if (!matches) return std::nullopt;
  std::vector<InstalledProjectFolders> out;
  out.reserve(matches->size());
  for (ProjectMatch& match : *matches) out.push_back({std::move(match.folders), match.project});
  return out;
}

}  // namespace brenmar
