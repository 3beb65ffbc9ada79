#include "game/name_lookup.h"

#include <cerrno>

#include "file_names/file_name_rules.h"
#include "files/files.h"

namespace brenmar {

std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& folder,
                                                              std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  std::filesystem::path exact = folder / name;
  auto look = look_no_follow(exact);
  if (look) return exact;
  if (look.error() != ENOENT) return std::nullopt;
  auto entries = list_folder(folder);
  if (!entries) return std::nullopt;
  const std::string wanted = fold_name(name);
  for (const FolderEntry& e : *entries) {
    if (fold_name(e.name) == wanted) return folder / e.name;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_path_ignoring_case(const std::filesystem::path& folder,
                                                             std::string_view relative) {
  std::filesystem::path current = folder;
  bool first = true;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty()) continue;
    if (!first && !is_real_folder(current)) return std::nullopt;
    first = false;
    auto next = find_entry_ignoring_case(current, part);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

}  // namespace brenmar
