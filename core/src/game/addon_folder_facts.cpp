/*
 * Answers presence and TOC questions about add-on folders from a map that is filled on demand. The
 * questions go through folder(), which reads a folder when it has no record for the name and
 * stores the result under the spelling asked; later questions with that spelling need only the
 * map. Spellings that differ have separate records, tied together by their folded name. The
 * listing is the one part of a record that is given away: take_listing() moves it out and the
 * other answers stay.
 */
#include "game/addon_folder_facts.h"

#include <algorithm>
#include <utility>

#include "file_names/file_name_rules.h"

namespace brenmar {

AddonFolderFacts AddonFolderFacts::of_game_folder(const std::filesystem::path& game_folder) {
  std::optional<std::filesystem::path> real = addons_folder_of(game_folder);
  if (real.has_value()) return AddonFolderFacts(std::move(*real), true);
  return AddonFolderFacts(game_folder / "Interface" / "AddOns", false);
}

AddonFolderFacts AddonFolderFacts::of_addons_folder(std::filesystem::path addons_folder) {
  return AddonFolderFacts(std::move(addons_folder), true);
}

AddonFolderFacts::Folder& AddonFolderFacts::folder(std::string_view name) {
  auto found = folders_.find(name);
  if (found == folders_.end()) {
    AddonFolderRead read = read_addon_folder(addons_folder_, name, tocs_readable_);
    Folder folder{fold_name(name), read.fields.has_toc, {}, std::move(read.entries)};
    // When TOC files are not to be read, the fields keep their defaults, whatever the read
    // returned.
    if (tocs_readable_) folder.fields = std::move(read.fields);
    // References into an unordered_map survive later insertions, so the returned record stays
    // valid while other folders are added. It ends when forget() erases it.
    found = folders_.emplace(std::string(name), std::move(folder)).first;
  }
  return found->second;
}

void AddonFolderFacts::forget(std::string_view name) {
  const std::string folded = fold_name(name);
  // The map is keyed by spelling, so one lookup could miss records. The walk compares folded names
  // and erases every spelling of the folder.
  std::erase_if(folders_, [&](const auto& kept) { return kept.second.folded == folded; });
}

std::optional<LookedFolder> AddonFolderFacts::take_listing(std::string_view name) {
  auto found = folders_.find(name);
  // Looked up directly and not through folder(), so a name that was not asked about before gives
  // none and causes no read.
  if (found == folders_.end()) return std::nullopt;
  std::optional<LookedFolder> listing = std::move(found->second.listing);
  // A moved-from optional still holds a value. Without the reset, a second call would return an
  // emptied listing instead of none.
  found->second.listing.reset();
  return listing;
}

void AddonFolderFacts::drop_listings() {
  for (auto& [name, kept] : folders_) kept.listing.reset();
}

bool AddonFolderFacts::has_entries(std::string_view name) {
  return folder(name).has_entries;
}

bool AddonFolderFacts::any_has_entries(std::span<const std::string> names) {
  // Stops at the first name that has entries, so the names after it are not read.
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return has_entries(name); });
}

std::optional<std::string> AddonFolderFacts::title(std::string_view name) {
  return folder(name).fields.title;
}

std::string AddonFolderFacts::title_or_folder(std::string_view name) {
  return title(name).value_or(std::string(name));
}

std::optional<std::string> AddonFolderFacts::version(std::string_view name) {
  const AddonTocSummary& toc = folder(name).fields;
  if (!toc.has_toc) return std::nullopt;
  return toc.version;
}

bool AddonFolderFacts::has_wago_id(std::string_view name) {
  return folder(name).fields.has_wago_id;
}

}  // namespace brenmar
