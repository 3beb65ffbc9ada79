// Finding an entry of a folder by name the way Windows and the game do: without
// regard to letter case.
//
// Linux names are case-sensitive, so a name the program looks for (a TOC file, a
// flavor folder, "Interface", "AddOns") may sit on disk as a twin that differs only in
// case. The exact name wins when it exists in any form (even as a link, which the
// caller then refuses); otherwise the first entry, in name byte order, whose folded
// name (fold_name) equals the folded wanted name. Nothing here follows a link or writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

// The path of `folder`'s entry named `name` or its case-insensitive twin; none when
// there is neither (or `folder` cannot be listed).
std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& folder,
                                                              std::string_view name);

// Looks up each "/"-separated part of `relative` in turn below `folder`; none when a
// part is missing. Links on the way are not followed: a part that is a link ends the
// walk unless it is the last one.
std::optional<std::filesystem::path> find_path_ignoring_case(const std::filesystem::path& folder,
                                                             std::string_view relative);

}  // namespace brenmar
