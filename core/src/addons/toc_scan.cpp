/*
 * Lists the TOC files of the add-on folders as a sorted set of lower-cased names, and compares two
 * such sets to choose between a reload and a restart.
 */
#include "addons/toc_scan.h"

#include <algorithm>
#include <system_error>

#include "files/files.h"
#include "text/text_case.h"
#include "text/utf8.h"

namespace brenmar {

std::set<std::string> scan_addon_folders(const std::filesystem::path& addons_folder) {
  std::set<std::string> out;
  auto outer = list_folder(addons_folder);
  if (!outer) return out;
  for (const FolderEntry& folder : *outer) {
    if (!is_valid_utf8(folder.name)) continue;
    // The game follows links into add-on folders, so this scan does too.
    std::error_code ec;
    std::filesystem::directory_iterator it(addons_folder / folder.name, ec);
    // An entry that cannot be opened as a folder, such as a plain file, is passed over.
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (!is_valid_utf8(name) || !ascii_iends_with(name, ".toc")) continue;
      out.insert(ascii_lowered(folder.name + "/" + name));
    }
  }
  return out;
}

std::string_view reload_or_restart(const std::set<std::string>& before, const std::set<std::string>& after) {
  // Added files still give reload; one lost or renamed file gives restart. std::includes needs
  // sorted ranges, which the sets provide.
  return std::includes(after.begin(), after.end(), before.begin(), before.end()) ? "reload" : "restart";
}

}  // namespace brenmar
