/*
 * Judges how each add-on of a pack stands on disk, by weighing its folders, the installed record,
 * the latest known files and the failures of earlier installs. Small lookups feed
 * evaluate_installed_addon, and manager_claimed_state can then refine its InstalledOutside answer.
 * A second path walks AddOns, fingerprints the folders through a caller-owned cache and matches
 * them to projects, asking the lookup only about fingerprints not yet known. The rest compares TOC
 * scans, reads versions out of file names and takes an add-on's folders and record entry away.
 */
#include "addons/addon_states.h"

#include <algorithm>
#include <system_error>

#include "addons/addon_folder_names.h"
#include "addons/folder_moves.h"
#include "addons/folder_walks.h"
#include "addons/work_folder.h"
#include "curseforge/fingerprint.h"
#include "files/files.h"
#include "game/toc.h"
#include "json/json_reader.h"
#include "versions/unicode_text.h"

namespace brenmar {

namespace {

using S = AddonDiskState;
using R = AddonWriteResult::Kind;

// True when no folder of the group has a TOC file of its own.
bool group_missing(const PackAddonGroup& group, const std::filesystem::path& addons_folder) {
  // One folder with entries makes the group present. A group that lists no folders counts as
  // missing, since none_of holds for an empty range.
  return std::none_of(group.folders.begin(), group.folders.end(),
                      [&](const std::string& folder) { return addon_folder_has_entries(addons_folder, folder); });
}

const InstalledAddon* entry_of_project(const InstalledRecord& record, std::uint64_t project) {
  return find_installed_entry(record, project);
}

// One common folder is enough, whatever projects the two belong to.
bool shares_a_folder(const PackAddonGroup& group, const InstalledAddon& entry) {
  return std::any_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& f) { return contains_folder_name(group.folders, f); });
}

// The key is project and file together, so a failure with file 10 no longer counts once the latest
// file is 12. The pointer leads into the map and lasts no longer than its element.
const AddonWriteResult* failure_for(const InstallFailureMap& failures, std::uint64_t project, std::uint64_t file) {
  auto it = failures.find({project, file});
  return it == failures.end() ? nullptr : &it->second;
}

// Works on A to Z alone, independent of the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // The size test has to come first: with a text shorter than the suffix the subtraction would
  // wrap around and substr would throw.
  return text.size() >= suffix.size() && same_folder_name(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::string_view addon_disk_state_word(AddonDiskState state) {
  // The switch has no default, so a compiler that warns about unhandled enum values points out a
  // new state without a word. A value outside the enum falls through to the last return.
  switch (state) {
    case S::NotManaged:
      return "not_managed";
    case S::Installed:
      return "installed";
    case S::ManualInstall:
      return "manual_install";
    case S::Missing:
      return "missing";
    case S::Unchecked:
      return "unchecked";
    case S::InstalledOutside:
      return "installed_outside";
    case S::OutsideCurrent:
      return "outside_current";
    case S::OutsideBehind:
      return "outside_behind";
    case S::UpToDate:
      return "up_to_date";
    case S::UpdateAvailable:
      return "update_available";
    case S::ChangedLocally:
      return "changed_locally";
    case S::InstalledSeparately:
      return "installed_separately";
    case S::CouldntDownload:
      return "couldnt_download";
    case S::CouldntVerify:
      return "couldnt_verify";
    case S::WillRemove:
      return "will_remove";
    case S::CouldntWrite:
      return "couldnt_write";
  }
  return "not_managed";
}

// Null has three causes: the group has no project, the answer does not list it, or it holds
// another alternative than InstallableFile. The pointer leads into `latest`, which must outlive
// its use.
const InstallableFile* latest_file_for_row(const PackAddonGroup& group, const LatestAnswer& latest) {
  if (!group.curseforge_project) return nullptr;
  auto it = latest.find(*group.curseforge_project);
  return it == latest.end() ? nullptr : std::get_if<InstallableFile>(&it->second);
}

const ManualOnly* manual_entry_for_row(const PackAddonGroup& group, const LatestAnswer& latest) {
  if (!group.curseforge_project) return nullptr;
  auto it = latest.find(*group.curseforge_project);
  return it == latest.end() ? nullptr : std::get_if<ManualOnly>(&it->second);
}

std::optional<AddonWriteFailure> recorded_write_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                                        const LatestAnswer& latest) {
  const InstallableFile* file = latest_file_for_row(group, latest);
  if (file == nullptr) return std::nullopt;
  // The project can be dereferenced here because latest_file_for_row returns null for a group
  // without one.
  const AddonWriteResult* failure = failure_for(failures, *group.curseforge_project, file->file);
  if (failure == nullptr || failure->kind != R::CouldNotWrite) return std::nullopt;
  return failure->failure;
}

// Works in two stages. The first settles rows without a project, manual-only rows, rows not chosen
// and folders that nothing on record explains. The second compares the record's entry with the
// latest file. `fallback` carries the first stage's view into the second, where only a ManualOnly
// failure uses it.
AddonDiskState evaluate_installed_addon(const PackAddonGroup& group, bool chosen,
                                        const std::filesystem::path& addons_folder, const InstalledRecord& record,
                                        const InstallFailureMap& failures, const LatestAnswer& latest) {
  const bool missing = group_missing(group, addons_folder);
  if (!group.curseforge_project) {
    if (!chosen) return S::NotManaged;
    return missing ? S::ManualInstall : S::Installed;
  }
  const std::uint64_t project = *group.curseforge_project;
  const bool manual_only = manual_entry_for_row(group, latest) != nullptr;

  S fallback = S::Installed;
  if (missing || manual_only) {
    if (!chosen) return S::NotManaged;
    if (manual_only) return missing ? S::ManualInstall : S::Installed;
    fallback = S::ManualInstall;
  } else {
    // An entry counts through its project or through a shared folder, so folders recorded under
    // another project are not reported as installed from outside.
    const bool recorded = entry_of_project(record, project) != nullptr ||
                          std::any_of(record.begin(), record.end(),
                                      [&](const InstalledAddon& entry) { return shares_a_folder(group, entry); });
    if (recorded) {
      if (!chosen) return S::NotManaged;
      fallback = S::Installed;
    } else {
      const InstallableFile* file = latest_file_for_row(group, latest);
      if (file == nullptr) return S::InstalledOutside;
      // Folders with neither an entry nor a failure for the latest file give InstalledOutside,
      // whether or not the row is chosen. A recorded failure shows that an install was tried, so
      // the row goes on to the second stage.
      if (failure_for(failures, project, file->file) == nullptr) return S::InstalledOutside;
      if (!chosen) return S::NotManaged;
      fallback = S::Installed;
    }
  }

  const InstallableFile* file = latest_file_for_row(group, latest);
  const InstalledAddon* entry = entry_of_project(record, project);
  // With no latest file to compare against, the entry's own files decide: untouched ones read as
  // UpToDate. Without an entry, or with its files not present, only presence on disk is left to go
  // by.
  if (file == nullptr) {
    if (entry != nullptr) {
      switch (check_local_changes(addons_folder, entry->folders, entry->files, false)) {
        case LocalChanges::Changed:
          return S::ChangedLocally;
        case LocalChanges::Untouched:
          return S::UpToDate;
        case LocalChanges::NotPresent:
          break;
      }
    }
    return missing ? S::Missing : S::Unchecked;
  }

  // Left empty when there is no failure or its kind has no state of its own; each value_or below
  // then falls back to what the disk shows.
  std::optional<S> from_failure;
  if (const AddonWriteResult* failure = failure_for(failures, project, file->file)) {
    switch (failure->kind) {
      case R::ManualOnly:
        return fallback;
      case R::ForeignFolders:
        from_failure = S::InstalledSeparately;
        break;
      case R::DownloadFailed:
        from_failure = S::CouldntDownload;
        break;
      case R::NotVerified:
        from_failure = S::CouldntVerify;
        break;
      case R::CouldNotWrite:
        from_failure = S::CouldntWrite;
        break;
      case R::ChangedLocally:
        from_failure = S::ChangedLocally;
        break;
      default:
        break;
    }
  }

  // Reached without an entry when the group is missing, when it only shares a folder with another
  // entry, or when a failure let it through above.
  if (entry == nullptr) return from_failure.value_or(missing ? S::Missing : S::Unchecked);
  switch (check_local_changes(addons_folder, entry->folders, entry->files, false)) {
    case LocalChanges::Changed:
      // Changed files read as ChangedLocally only when the entry is for the latest file; with an
      // older file recorded and no failure the answer is Unchecked.
      return from_failure.value_or(entry->file == file->file ? S::ChangedLocally : S::Unchecked);
    case LocalChanges::Untouched:
      // The latest file lying untouched outranks any recorded failure. With latest file 12 and a
      // failed download of it, an untouched entry for 12 gives UpToDate, while one for 10 gives
      // CouldntDownload instead of UpdateAvailable.
      if (entry->file == file->file) return S::UpToDate;
      return from_failure.value_or(S::UpdateAvailable);
    case LocalChanges::NotPresent:
      break;
  }
  return from_failure.value_or(S::Missing);
}

AddonDiskState manager_claimed_state(AddonDiskState state, const PackAddonGroup& group, const LatestAnswer& latest,
                                     const std::map<std::uint64_t, std::uint64_t>& claimed_files) {
  // Only InstalledOutside is refined; any other state passes through unchanged.
  if (state != S::InstalledOutside || !group.curseforge_project) return state;
  const InstallableFile* file = latest_file_for_row(group, latest);
  if (file == nullptr) return state;
  auto claimed = claimed_files.find(*group.curseforge_project);
  if (claimed == claimed_files.end()) return state;
  // File numbers are compared by size. Against latest file 120, a claim of 100 is behind, while
  // 120 or 130 is current.
  return claimed->second < file->file ? S::OutsideBehind : S::OutsideCurrent;
}

std::vector<InstalledAddon> unclaimed_installed_addons(std::span<const PackAddonGroup> groups,
                                                       const InstalledRecord& record) {
  std::vector<InstalledAddon> out;
  for (const InstalledAddon& entry : record) {
    const bool claimed = std::any_of(groups.begin(), groups.end(), [&](const PackAddonGroup& group) {
      // A group without a project holds an empty optional, which equals no number, so it can claim
      // an entry only through a shared folder.
      return group.curseforge_project == entry.project || shares_a_folder(group, entry);
    });
    if (!claimed) out.push_back(entry);
  }
  return out;
}

// Gathers "folder/file.toc" paths in lower case, so that a rename in letter case alone makes no
// difference between two scans. An AddOns folder that cannot be listed gives an empty set.
std::set<std::string> scan_addon_folders(const std::filesystem::path& addons_folder) {
  std::set<std::string> out;
  auto outer = list_folder(addons_folder);
  if (!outer) return out;
  for (const FolderEntry& folder : *outer) {
    if (!is_valid_utf8(folder.name)) continue;
    // The game follows links into add-on folders, so this scan does too.
    std::error_code ec;
    std::filesystem::directory_iterator it(addons_folder / folder.name, ec);
    // Plain files and unreadable folders end up here too, since opening them as a directory fails;
    // they are skipped without ending the scan.
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (!is_valid_utf8(name) || !ends_with_ignoring_case(name, ".toc")) continue;
      out.insert(ascii_lowered(folder.name + "/" + name));
    }
  }
  return out;
}

// std::includes needs both ranges sorted, which std::set provides. Added paths alone give
// "reload"; one path of `before` missing from `after` gives "restart".
std::string_view reload_or_restart(const std::set<std::string>& before, const std::set<std::string>& after) {
  return std::includes(after.begin(), after.end(), before.begin(), before.end()) ? "reload" : "restart";
}

std::optional<std::uint32_t> cached_folder_fingerprint(FingerprintCache& cache,
                                                       const std::filesystem::path& addons_folder,
                                                       const std::string& name) {
  const std::string names[] = {name};
  auto walked = walk_folder_files(addons_folder, names);
  if (!walked) return std::nullopt;
  // The signature stands in for the folder's contents: while each file's path, size and
  // modification time match, the cached fingerprint is returned without being worked out again.
  // The vectors compare in order, so a hit also needs the walk to list files in the same order.
  std::vector<FolderFileSignature> signature;
  signature.reserve(walked->size());
  for (const FolderWalkEntry& file : *walked) signature.push_back({file.relative_path, file.size, file.modified});
  auto cached = cache.folders.find(name);
  if (cached != cache.folders.end() && cached->second.signature == signature) return cached->second.fingerprint;
  auto fingerprint = addon_folder_fingerprint(addons_folder / name, name);
  // The signature was taken before the fingerprint. If a file's size or time changes between the
  // two, the next call sees a different signature and computes again.
  cache.folders[name] = CachedFingerprint{std::move(signature), fingerprint};
  return fingerprint;
}

std::optional<std::vector<ProjectMatch>> list_installed_addons(FingerprintCache& cache,
                                                               const std::filesystem::path& addons_folder,
                                                               std::span<const std::string> names,
                                                               const FingerprintLookup& lookup, std::int64_t now_ms,
                                                               bool force) {
  // Everything in AddOns goes into `all`, which is what the lookup is asked about; `pairs` holds
  // just the wanted names and is what gets matched at the end. Folders that give no fingerprint
  // are left out of both.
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

  // One unknown fingerprint is enough to ask again about all of them. With no folders at all this
  // is true, and no lookup is made.
  const bool all_known =
      std::all_of(all.begin(), all.end(), [&](std::uint32_t f) { return cache.matches.contains(f); });
  if (!all_known) {
    // After a failed lookup, calls within kFingerprintRetryMs return nullopt without asking,
    // unless `force` is set. A clock that now reads earlier than the failure counts as resting as
    // well.
    const bool resting = cache.lookup_failed && !force &&
                         (now_ms < cache.failed_at_ms || now_ms - cache.failed_at_ms < kFingerprintRetryMs);
    if (resting) return std::nullopt;
    auto answer = lookup(all);
    if (!answer) {
      cache.lookup_failed = true;
      cache.failed_at_ms = now_ms;
      return std::nullopt;
    }
    // Replaces the earlier matches instead of adding to them, so fingerprints of folders that have
    // gone do not pile up.
    cache.matches = fingerprint_matches_for(*answer, all);
  }
  cache.lookup_failed = false;
  return match_curseforge_projects(pairs, cache.matches);
}

std::optional<std::vector<InstalledProjectFolders>> collect_installed_addon_list(
    FingerprintCache& cache, const std::filesystem::path& addons_folder, std::span<const std::string> names,
    const FingerprintLookup& lookup, std::int64_t now_ms, bool force) {
  auto matches = list_installed_addons(cache, addons_folder, names, lookup, now_ms, force);
  if (!matches) return std::nullopt;
  std::vector<InstalledProjectFolders> out;
  out.reserve(matches->size());
  // Moving the folders out is fine because `matches` is a local result that is not read again.
  for (ProjectMatch& match : *matches) out.push_back({std::move(match.folders), match.project});
  return out;
}

// Strips a file name down to its version: with the prefix "Foo", "Foo-v1.2.zip" becomes
// "Foo-v1.2", then "v1.2", then "1.2". Gives nullopt when what remains is no valid display name or
// has no digit.
std::optional<std::string> version_from_file_name(std::string_view name, std::span<const std::string> prefixes) {
  std::string_view text = trim_unicode_space(name);
  for (std::string_view ending : {".zip", ".rar", ".7z"}) {
    // Each ending is tried once, in this order, and a name that is nothing but the ending is left
    // alone.
    if (text.size() > ending.size() && ends_with_ignoring_case(text, ending)) text.remove_suffix(ending.size());
  }
  for (const std::string& prefix : prefixes) {
    // Skipping prefixes as long as the text or longer guarantees that a character follows the
    // prefix, which is read below.
    if (prefix.empty() || prefix.size() >= text.size()) continue;
    if (!same_folder_name(text.substr(0, prefix.size()), prefix)) continue;
    const char next = text[prefix.size()];
    // A separator must follow, so the prefix "Foo" does not cut into "Foobar-1.0". The first
    // prefix that fits ends the search, which makes their order matter.
    if (next != ' ' && next != '-' && next != '_') continue;
    text.remove_prefix(prefix.size() + 1);
    break;
  }
  // The v goes only when a digit follows, so "v2" becomes "2" while "vanilla-3" stays whole.
  if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && text[1] >= '0' && text[1] <= '9') {
    text.remove_prefix(1);
  }
  text = trim_unicode_space(text);
  if (!is_valid_display_name(text)) return std::nullopt;
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::string(text);
}

AddonWriteResult remove_installed_addons(const ArchiveInstallContext& context, const PackAddonGroup& group) {
  auto addons = ensure_addons_folder(context.game_folder, context.rules, context.ops);
  if (!addons) return AddonWriteResult::could_not_write(write_failure_of(addons.error()));
  const InstalledRecord record = read_installed_record(context.game_folder);

  std::vector<std::string> candidates;
  if (group.curseforge_project) {
    for (const InstalledAddon& entry : record) {
      if (entry.project == *group.curseforge_project) {
        candidates.insert(candidates.end(), entry.folders.begin(), entry.folders.end());
      }
    }
  }
  candidates.insert(candidates.end(), group.folders.begin(), group.folders.end());

  auto is_other = [&](const InstalledAddon& entry) {
    return !group.curseforge_project || entry.project != *group.curseforge_project;
  };
  // Names taken once each, present in AddOns and in no other entry's folders. The record read
  // above serves both this choice and the rewrite below.
  std::vector<std::string> taken;
  for (const std::string& name : candidates) {
    if (contains_folder_name(taken, name) || !exists_in_addons(*addons, name, context.rules)) continue;
    const bool shared = std::any_of(record.begin(), record.end(), [&](const InstalledAddon& entry) {
      return is_other(entry) && contains_folder_name(entry.folders, name);
    });
    if (!shared) taken.push_back(name);
  }

  if (!taken.empty()) {
    auto moved = install_staged_folder(context.game_folder, {}, taken, context.rules, context.ops, context.now_ms);
    if (!moved) return AddonWriteResult::could_not_write(write_failure_of(moved.error()));
  }

  // The record is rewritten after the folders have moved, so a failed move returns with the entry
  // still in it.
  if (group.curseforge_project && entry_of_project(record, *group.curseforge_project) != nullptr) {
    InstalledRecord kept;
    for (const InstalledAddon& entry : record) {
      if (entry.project != *group.curseforge_project) kept.push_back(entry);
    }
    if (auto written = write_installed_record(context.game_folder, kept, context.rules); !written) {
      AddonWriteFailure failure = write_failure_of(written.error());
      // Counts as kept only when no folder was moved and the failed write could also be undone.
      failure.kept = taken.empty() && written.error().kind != FolderError::Kind::UndoFailed;
      return AddonWriteResult::could_not_write(failure);
    }
  }
  return AddonWriteResult::of(taken.empty() ? R::NothingDone : R::Removed);
}

}  // namespace brenmar
