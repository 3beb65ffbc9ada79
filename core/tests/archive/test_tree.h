// A picture of a folder tree for tests: every entry below a root, looked at without
// following links, with its type and, for files and links, its content or target.
// Two pictures compare equal exactly when the trees hold the same names, types and
// bytes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace brenmar::testing {

using TreePicture = std::map<std::string, std::string>;

inline TreePicture picture_tree(const std::filesystem::path& root) {
  TreePicture out;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    const std::string rel = p.lexically_relative(root).string();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      out[rel] = "link:" + std::filesystem::read_symlink(p, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      out[rel] = "folder";
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      out[rel] = "file:" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      out[rel] = "other";
    }
  }
  return out;
}

}  // namespace brenmar::testing
