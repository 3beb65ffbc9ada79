// The TOC files of the add-on folders before and after a change, and whether the
// running game needs a reload or a restart to see it. A disk that cannot be looked at
// gives an empty scan, which reads as a change.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace brenmar {

// "folder/file.toc", lower-cased in ASCII, for every TOC file directly inside each
// folder of AddOns (links followed; names that are not UTF-8 skipped).
std::set<std::string> scan_addon_folders(const std::filesystem::path& addons_folder);

// "reload" when every text of `before` is in `after`, else "restart".
std::string_view reload_or_restart(const std::set<std::string>& before, const std::set<std::string>& after);

}  // namespace brenmar
