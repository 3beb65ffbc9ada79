/*
 * Works out which project each installed folder belongs to, then which file of it is installed.
 * The first pass groups folders under the one project their candidates name; the second intersects
 * the candidate files of each group. Candidates are pointers into the caller's answer, and the
 * results hold copies.
 */
#include "curseforge/curseforge_match.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

#include "text/text_case.h"

namespace brenmar {

namespace {

bool lists_folder(const FingerprintMatch& match, std::string_view name) {
  return std::any_of(match.folders.begin(), match.folders.end(),
                     [&](const std::string& folder) { return ascii_iequals(folder, name); });
}

// Sorted and without duplicates, as std::set_intersection needs for a plain set result.
std::vector<std::uint64_t> distinct_files(const std::vector<const FingerprintMatch*>& candidates) {
  std::vector<std::uint64_t> files;
  for (const FingerprintMatch* m : candidates) files.push_back(m->file);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Borrows the name from the folder list and the candidates from the answer; both must outlive it.
struct GroupMember {
  const std::string* name;
  std::vector<const FingerprintMatch*> candidates;
};

}  // namespace

FingerprintAnswer fingerprint_matches_for(const FingerprintAnswer& answer,
                                          std::span<const std::uint32_t> fingerprints) {
  FingerprintAnswer restricted;
  for (std::uint32_t fingerprint : fingerprints) {
    const auto found = answer.find(fingerprint);
    // The empty list is stored on purpose: it records a fingerprint that was asked for and matched
    // nothing. A fingerprint given twice just stores the same list again.
    restricted.insert_or_assign(fingerprint, found == answer.end() ? std::vector<FingerprintMatch>{} : found->second);
  }
  return restricted;
}

std::vector<ProjectMatch> match_curseforge_projects(std::span<const FolderFingerprint> folders,
                                                    const FingerprintAnswer& answer) {
  std::map<std::uint64_t, std::vector<GroupMember>> groups;  // ascending project order
  for (const FolderFingerprint& folder : folders) {
    const auto found = answer.find(folder.fingerprint);
    if (found == answer.end()) continue;
    GroupMember member{&folder.name, {}};
    for (const FingerprintMatch& match : found->second) {
      if (lists_folder(match, folder.name)) member.candidates.push_back(&match);
    }
    if (member.candidates.empty()) continue;
    const std::uint64_t project = member.candidates.front()->project;
    // Candidates from projects 5 and 7 leave the folder out of both; several files of project 5
    // are fine.
    const bool one_project = std::all_of(member.candidates.begin(), member.candidates.end(),
                                         [&](const FingerprintMatch* m) { return m->project == project; });
    if (one_project) groups[project].push_back(std::move(member));
  }

  std::vector<ProjectMatch> matches;
  for (const auto& [project, members] : groups) {
    // A group is created only when a member is added, so front() exists. Example: files {10, 11}
    // and {11, 12} leave {11}, so the file is 11; {10, 11} twice leaves two, and the file stays 0.
    std::vector<std::uint64_t> files = distinct_files(members.front().candidates);
    for (std::size_t i = 1; i < members.size(); ++i) {
      const std::vector<std::uint64_t> theirs = distinct_files(members[i].candidates);
      std::vector<std::uint64_t> both;
      std::set_intersection(files.begin(), files.end(), theirs.begin(), theirs.end(), std::back_inserter(both));
      files = std::move(both);
    }
    ProjectMatch match;
    match.project = project;
    for (const GroupMember& m : members) match.folders.push_back(*m.name);
    // Sorted only in the result; members keep the order the folders were given in.
    std::sort(match.folders.begin(), match.folders.end());
    if (files.size() == 1) {
      match.file = files.front();
      // The agreed file survived every intersection, so it is among the first member's candidates.
      // If it is listed there more than once, the first in answer order gives the folders.
      for (const FingerprintMatch* candidate : members.front().candidates) {
        if (candidate->file == match.file) {
          match.file_folders = candidate->folders;
          break;
        }
      }
    }
    matches.push_back(std::move(match));
  }
  return matches;
}

}  // namespace brenmar
