/*
 * Turns folder texts and the .flavor.info files in folders into game installations. Collecting
 * candidates checks and compares texts without touching the disk; scanning then lists the real
 * sub-folders of each candidate, reads a product code from each and matches it with the flavor
 * table. Scanning, detection and flavor lookup get the code through read_flavor_info, so a
 * missing, unreadable or malformed file counts as no code for them alike. Folders are compared by
 * normalised text, while the paths returned keep their own spelling.
 */
#include "game/game_folder.h"

#include <algorithm>

#include "files/files.h"
#include "game/name_lookup.h"
#include "json/json_reader.h"
#include "text/text_case.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

constexpr std::string_view kFlavorInfoName = ".flavor.info";
constexpr std::string_view kFlavorInfoHeader = "Product Flavor!STRING:0";

bool is_absolute_folder(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Only a leading slash counts as absolute, so a text such as "C:\Games" is refused until it has
  // been mapped. A NUL inside the path would end it early in a system call, which would then act
  // on a different folder.
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string::npos;
}

// The real sub-folders of a folder in name order; empty when it cannot be listed.
std::vector<std::filesystem::path> real_subfolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  auto entries = list_folder(folder);
  if (!entries) return out;
  for (const FolderEntry& e : *entries) {
    if (e.type == EntryType::Folder) out.push_back(folder / e.name);
  }
  return out;
}

bool flavor_lists_code(const GameFlavor& flavor, std::string_view code) {
  return std::find(flavor.product_codes.begin(), flavor.product_codes.end(), code) != flavor.product_codes.end();
}

}  // namespace

std::optional<std::string> parse_flavor_info(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  // For "Product Flavor!STRING:0\nwow\n" the first pass sets this flag and the second returns
  // "wow". Blank lines are skipped and whatever follows the code is ignored. Another first line,
  // or a header with nothing after it, gives none.
  bool header_seen = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = trim_unicode_space(bytes.substr(0, end));
    // The last line may have no newline, and then the rest has to be emptied here to end the loop:
    // npos + 1 wraps to 0, so the plain substr would give the same line again for ever.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (line.empty()) continue;
    if (header_seen) return std::string(line);
    if (line != kFlavorInfoHeader) return std::nullopt;
    header_seen = true;
  }
  return std::nullopt;
}

std::optional<std::string> read_flavor_info(const std::filesystem::path& folder) {
  auto path = find_entry_ignoring_case(folder, kFlavorInfoName);
  if (!path) return std::nullopt;
  auto bytes = read_file_limited(*path, kFlavorInfoCap);
  if (!bytes) return std::nullopt;
  return parse_flavor_info(*bytes);
}

std::optional<FlavorMatch> match_product_code(std::string_view code) {
  for (const GameFlavor& flavor : game_flavors()) {
    for (std::size_t i = 0; i < flavor.product_codes.size(); ++i) {
      if (flavor.product_codes[i] == code) return FlavorMatch{&flavor, i, flavor.folder_labels[i]};
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> folder_from_text(std::string_view text) {
  text = trim_unicode_space(text);
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  std::filesystem::path path{std::string(text)};
  // Trailing separators are gone by now, so "/" has become empty and is refused together with
  // relative texts, while "/games/wow\" gives "/games/wow".
  if (!is_absolute_folder(path)) return std::nullopt;
  return path;
}

std::string normalised_folder_text(std::string_view text) {
  // "/Games/Wow/" becomes "\Games\Wow\", then "\Games\Wow", then "\games\wow". The result serves
  // comparison only; it is not a path that can be opened.
  std::string out = utf8_lossy(text);
  std::replace(out.begin(), out.end(), '/', '\\');
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return lower_case_full(out);
}

bool same_game_folder(std::string_view a, std::string_view b) {
  return normalised_folder_text(a) == normalised_folder_text(b);
}

std::vector<std::filesystem::path> collect_install_candidates(
    std::optional<std::string_view> uninstall_location, std::optional<std::string_view> install_path,
    std::span<const std::filesystem::path> product_db_folders) {
  std::vector<std::filesystem::path> tried;
  if (uninstall_location) {
    if (auto a = folder_from_text(*uninstall_location)) tried.push_back(std::move(*a));
  }
  if (install_path) {
    if (auto b = folder_from_text(*install_path)) {
      // Taken before b is moved from. A value that names a flavor's sub-folder, such as
      // "/g/game/_retail_", leads in this way to "/g/game" as well, whose sub-folders a scan would
      // list.
      std::filesystem::path parent = b->parent_path();
      tried.push_back(std::move(*b));
      tried.push_back(std::move(parent));
    }
  }
  tried.insert(tried.end(), product_db_folders.begin(), product_db_folders.end());

  std::vector<std::filesystem::path> kept;
  std::vector<std::string> kept_texts;
  for (std::filesystem::path& candidate : tried) {
    // The parent path and the database folders did not pass through folder_from_text, so the
    // absolute test is made here for the whole list.
    if (!is_absolute_folder(candidate)) continue;
    std::string text = normalised_folder_text(candidate.native());
    // The first occurrence wins, so a folder given by several sources keeps the spelling and place
    // of the earliest one: uninstall entry, install path, its parent, then the database.
    if (std::find(kept_texts.begin(), kept_texts.end(), text) != kept_texts.end()) continue;
    kept_texts.push_back(std::move(text));
    kept.push_back(std::move(candidate));
  }
  return kept;
}

std::optional<std::filesystem::path> default_folder_under_root(const std::filesystem::path& mount_point) {
  static constexpr std::string_view kNames[] = {
      "World of Warcraft",
      "Games/World of Warcraft",
      "Program Files/World of Warcraft",
      "Program Files (x86)/World of Warcraft",
      "Battle.net/World of Warcraft",
  };
  // The names share their first parts: each folder on the way is listed once.
  FolderListings listings;
  // The order of the names is the order of preference: the first one that exists as a folder is
  // returned and the rest are not looked for.
  for (std::string_view name : kNames) {
    auto found = find_path_ignoring_case(mount_point, name, listings);
    // An entry that is not a folder is passed over and the search goes on with the next name.
    if (found && found->type == EntryType::Folder) return std::move(found->path);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> default_game_folders(std::span<const std::filesystem::path> mount_points) {
  std::vector<std::filesystem::path> out;
  for (const auto& mount : mount_points) {
    if (auto folder = default_folder_under_root(mount)) out.push_back(std::move(*folder));
  }
  return out;
}

std::vector<GameInstall> scan_game_folder(std::span<const std::filesystem::path> folders) {
  struct Found {
    GameInstall install;
    std::size_t flavor_index;
    std::size_t code_position;
  };
  std::vector<Found> found;
  std::vector<std::string> walked;
  std::vector<std::string> added;
  for (const auto& folder : folders) {
    std::string text = normalised_folder_text(folder.native());
    // Skips a root given twice, even in another spelling, before its sub-folders are listed and
    // their files read again.
    if (std::find(walked.begin(), walked.end(), text) != walked.end()) continue;
    walked.push_back(std::move(text));
    for (std::filesystem::path& sub : real_subfolders(folder)) {
      auto code = read_flavor_info(sub);
      if (!code) continue;
      auto match = match_product_code(*code);
      if (!match) continue;
      std::string sub_text = normalised_folder_text(sub.native());
      // The roots differ by now, but one root can still hold two sub-folders whose names differ
      // only in case. The first in name order is kept.
      if (std::find(added.begin(), added.end(), sub_text) != added.end()) continue;
      added.push_back(std::move(sub_text));
      // The path is moved from here, so its normalised text had to be made above. The flavor index
      // and code position are kept beside the install for the sort and dropped afterwards.
      found.push_back({GameInstall{std::move(sub), match->flavor, std::string(match->label)},
                       flavor_index(*match->flavor), match->code_position});
    }
  }
  // Orders by flavor and then by product code, so a forever install precedes a retail one
  // whichever root came first. The sort must be stable: installs with equal keys stay in root
  // order and, within a root, in name order.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.flavor_index != b.flavor_index) return a.flavor_index < b.flavor_index;
    return a.code_position < b.code_position;
  });
  std::vector<GameInstall> out;
  out.reserve(found.size());
  for (Found& f : found) out.push_back(std::move(f.install));
  return out;
}

std::vector<GameInstall> detect_game_folder(const std::filesystem::path& folder) {
  if (!is_real_folder(folder)) return {};
  if (auto code = read_flavor_info(folder)) {
    auto match = match_product_code(*code);
    // A code in the folder itself settles the matter: when no flavor lists it the result is empty
    // and the sub-folders are not scanned. Only a folder without a code is treated as one that may
    // contain installations.
    if (!match) return {};
    return {GameInstall{folder, match->flavor, std::string(match->label)}};
  }
  const std::filesystem::path one[] = {folder};
  return scan_game_folder(one);
}

std::optional<std::filesystem::path> find_flavor_subfolder(std::span<const std::filesystem::path> folders,
                                                           const GameFlavor& flavor) {
  for (const auto& folder : folders) {
    // Sub-folders of one folder are already in path order, and a name occurs once, so
    // the product code never has to break a tie.
    std::vector<std::pair<std::filesystem::path, std::string>> coded;
    for (std::filesystem::path& sub : real_subfolders(folder)) {
      // All codes of the folder are read before matching, so each file is read once however many
      // product codes the flavor has.
      if (auto code = read_flavor_info(sub)) coded.emplace_back(std::move(sub), std::move(*code));
    }
    // Within one folder the flavor's code order outranks name order: a sub-folder with the first
    // code wins over an earlier-named one with the second. Across folders the first with a match
    // wins, whichever code it was.
    for (std::string_view code : flavor.product_codes) {
      for (const auto& [sub, sub_code] : coded) {
        if (sub_code == code) return sub;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_flavor_folder(const std::filesystem::path& folder,
                                                           const GameFlavor& flavor) {
  if (!is_real_folder(folder)) return std::nullopt;
  // A code of another flavor does not end the search, unlike in detect_game_folder: the
  // sub-folders are looked at next.
  if (auto code = read_flavor_info(folder); code && flavor_lists_code(flavor, *code)) return folder;
  const std::filesystem::path one[] = {folder};
  return find_flavor_subfolder(one, flavor);
}

bool wtf_folder_exists(const std::filesystem::path& folder) {
  auto wtf = find_entry_ignoring_case(folder, "WTF");
  // Finding the name is not enough: a plain file called WTF gives false.
  return wtf && is_real_folder(*wtf);
}

}  // namespace brenmar
