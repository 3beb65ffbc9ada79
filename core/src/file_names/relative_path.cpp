/*
 * Checks relative path texts by their form alone, without looking at the disk, and cuts them into
 * parts. checked_relative_path runs the form check first and hands only a passing path to the
 * file-name rules.
 */
#include "file_names/relative_path.h"

namespace brenmar {

std::expected<std::string, FolderError> check_relative_path(std::string_view path) {
  using K = FolderError::Kind;
  if (path.empty()) return std::unexpected(FolderError::of(K::EmptyPath));
  if (path.find('\0') != std::string_view::npos) return std::unexpected(FolderError::of(K::NulByte));
  // Tested before the loop, which would report "/a" as EmptyPart because its first part is empty.
  if (path.front() == '/') return std::unexpected(FolderError::of(K::AbsolutePath));
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty()) return std::unexpected(FolderError::of(K::EmptyPart));
    if (part == ".") return std::unexpected(FolderError::of(K::DotPart));
    if (part == "..") return std::unexpected(FolderError::of(K::ParentPart));
    // Leaving only after the checks makes the last part count too: "a/" has an empty last part and
    // gives EmptyPart.
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(path);
}

std::expected<std::string, FolderError> checked_relative_path(std::string_view path, const FileNameRules& rules) {
  auto checked = check_relative_path(path);
  if (!checked) return checked;
  if (auto message = rules.check_file_name(*checked)) {
    return std::unexpected(FolderError::name_refused(rules.platform_name(), *message));
  }
  return checked;
}

std::vector<std::string_view> split_relative_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    // The last part is stored before the return, so the result has one part more than the path has
    // slashes.
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace brenmar
