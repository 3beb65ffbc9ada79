// Matching installed add-on folders to CurseForge projects by their fingerprints.
//
// A folder belongs to a project when every file that the service lists under the
// folder's fingerprint and that contains a folder of that name (ASCII case ignored)
// is of that one project. A project's folders agree on its installed file when the
// files they could be share exactly one file number. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "curseforge/curseforge_answers.h"

namespace brenmar {

// One installed CurseForge project.
struct ProjectMatch {
  std::vector<std::string> folders;       // the installed folders, ascending byte order
  std::vector<std::string> file_folders;  // the matched file's folders as answered; empty without one
  std::uint64_t project = 0;
  std::uint64_t file = 0;  // 0 when the folders do not agree on exactly one file
  friend bool operator==(const ProjectMatch&, const ProjectMatch&) = default;
};

// An installed folder and its fingerprint.
struct FolderFingerprint {
  std::string name;
  std::uint32_t fingerprint = 0;
};

// A new answer with one entry per fingerprint of `fingerprints`: its matches in
// `answer`, or an empty list when `answer` has none.
FingerprintAnswer fingerprint_matches_for(const FingerprintAnswer& answer, std::span<const std::uint32_t> fingerprints);

// The projects of `folders` (taken in the order given), in ascending project order.
std::vector<ProjectMatch> match_curseforge_projects(std::span<const FolderFingerprint> folders,
                                                    const FingerprintAnswer& answer);

}  // namespace brenmar
