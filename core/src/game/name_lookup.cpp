/*
 * Resolves a relative name part by part against the disk: the exact spelling is tried with a
 * single look, and a folder is listed only when that spelling is absent. The listings gathered on
 * the way sit in a FolderListings passed down by reference, so a later part or look-up is answered
 * from memory. The two functions that take no listings make their own for one call and keep only
 * the path.
 */
#include "game/name_lookup.h"

#include <algorithm>
#include <cerrno>

#include "file_names/file_name_rules.h"
#include "text/text_case.h"

namespace brenmar {

const std::optional<std::vector<FolderEntry>>* FolderListings::listed(const std::filesystem::path& folder) const {
  for (const auto& [path, entries] : listed_) {
    // Compares the path text as written, so "/a//b" and "/a/b" count as two folders and each gets
    // its own listing.
    if (path.native() == folder.native()) return &entries;
  }
  return nullptr;
}

const std::optional<std::vector<FolderEntry>>& FolderListings::of(const std::filesystem::path& folder) {
  if (const auto* entries = listed(folder)) return *entries;
  std::optional<std::vector<FolderEntry>> entries;
  // A failed listing is stored as well, as an empty optional, so the folder is not tried again;
  // callers tell it apart from the null pointer of a folder never listed.
  if (auto read = list_folder(folder)) entries = std::move(*read);
  return listed_.emplace_back(folder, std::move(entries)).second;
}

namespace {

// The entry named `name` of `folder`, or its first case-insensitive twin. The exact name
// is looked at, or read from the folder's listing when the look-ups listed it already.
std::optional<FoundEntry> find_entry(const std::filesystem::path& folder, std::string_view name,
                                     FolderListings& listings) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  const auto* entries = listings.listed(folder);
  if (entries == nullptr) {
    std::filesystem::path exact = folder / name;
    auto look = look_no_follow(exact);
    if (look) return FoundEntry{std::move(exact), look->type};
    // Only a name that is surely absent leads to the twin search; after another error the exact
    // entry may exist, and a twin must not take its place.
    if (look.error() != ENOENT) return std::nullopt;
    entries = &listings.of(folder);
  }
  if (!*entries) return std::nullopt;
  const auto& listing = **entries;
  // The listing is in name byte order.
  const auto exact = std::lower_bound(listing.begin(), listing.end(), name,
                                      [](const FolderEntry& e, std::string_view n) { return e.name < n; });
  if (exact != listing.end() && exact->name == name) return FoundEntry{folder / exact->name, exact->type};
  // Two ASCII names fold alike exactly when they are equal ignoring ASCII case.
  const std::string wanted = fold_name(name);
  const bool wanted_ascii = is_ascii(name);
  for (const FolderEntry& e : listing) {
    const bool twin = wanted_ascii && is_ascii(e.name) ? ascii_iequals(e.name, name) : fold_name(e.name) == wanted;
    if (twin) return FoundEntry{folder / e.name, e.type};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& folder,
                                                              std::string_view name) {
  FolderListings listings;
  auto found = find_entry(folder, name, listings);
  if (!found) return std::nullopt;
  return std::move(found->path);
}

std::optional<std::filesystem::path> find_path_ignoring_case(const std::filesystem::path& folder,
                                                             std::string_view relative) {
  FolderListings listings;
  auto found = find_path_ignoring_case(folder, relative, listings);
  if (!found) return std::nullopt;
  return std::move(found->path);
}

std::optional<FoundEntry> find_path_ignoring_case(const std::filesystem::path& folder, std::string_view relative,
                                                  FolderListings& listings) {
  FoundEntry current{folder, EntryType::Folder};
  bool first = true;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty()) continue;
    // Checks the entry found for the previous part, and only once another part follows, so a final
    // link or file is still returned with its type.
    if (!first && current.type != EntryType::Folder) return std::nullopt;
    first = false;
    auto next = find_entry(current.path, part, listings);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  if (first) {
    // No part to look up: the folder itself.
    auto look = look_no_follow(folder);
    // A failed look gives Other, so an empty `relative` yields the folder in every case.
    current.type = look ? look->type : EntryType::Other;
  }
  return current;
}

}  // namespace brenmar
