// Finding an entry of a folder by name the way Windows and the game do: without
// regard to letter case.
//
// Linux names are case-sensitive, so a name the program looks for (a TOC file, a
// flavor folder, "Interface", "AddOns") may sit on disk as a twin that differs only in
// case. The exact name wins when it exists in any form (even as a link, which the
// caller then refuses); otherwise the first entry, in name byte order, whose folded
// name (fold_name) equals the folded wanted name. Nothing here follows a link or writes.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/files.h"

namespace brenmar {

// The listings of the folders a few look-ups in a row needed, each folder listed once,
// so that names sharing their first parts (the usual game folders under one disk) do
// not list or look at the same folder again. For one caller's moment only: a listing
// kept longer would miss what changed since.
class FolderListings {
 public:
  // The entries of `folder` (list_folder); none when it cannot be listed.
  const std::optional<std::vector<FolderEntry>>& of(const std::filesystem::path& folder);
  // The same when `folder` was listed already; else null.
  const std::optional<std::vector<FolderEntry>>* listed(const std::filesystem::path& folder) const;

 private:
  // A deque: the listings handed out stay where they are while more are added.
  std::deque<std::pair<std::filesystem::path, std::optional<std::vector<FolderEntry>>>> listed_;
};

// The path of `folder`'s entry named `name` or its case-insensitive twin; none when
// there is neither (or `folder` cannot be listed).
std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& folder,
                                                              std::string_view name);

// Looks up each "/"-separated part of `relative` in turn below `folder`; none when a
// part is missing. Links on the way are not followed: a part that is a link ends the
// walk unless it is the last one.
std::optional<std::filesystem::path> find_path_ignoring_case(const std::filesystem::path& folder,
                                                             std::string_view relative);

// The same for one of several look-ups in a row, with what the entry found is (looked
// at without following links, or as its folder's listing gives it).
struct FoundEntry {
  std::filesystem::path path;
  EntryType type;
};
std::optional<FoundEntry> find_path_ignoring_case(const std::filesystem::path& folder, std::string_view relative,
                                                  FolderListings& listings);

}  // namespace brenmar
