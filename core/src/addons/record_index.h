// RecordIndex: the installed record's entries looked up by project and by folder name,
// for callers that ask about every group of a pack (the install view's rows), each
// lookup without going through the record again.
//
// Every answer is the one the plain search gives: the first entry with a project, as
// find_installed_entry finds it; folder names compared ignoring ASCII letter case, as
// the game compares them. The index points into the record: the record must outlive it
// and stay unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "addons/installed_record.h"

namespace brenmar {

class RecordIndex {
 public:
  explicit RecordIndex(const InstalledRecord& record);

  const InstalledRecord& record() const { return record_; }

  // find_installed_entry(record, project).
  const InstalledAddon* first_with_project(std::uint64_t project) const;

  // Whether an entry has a folder named like one of `folders`.
  bool has_folder_of(std::span<const std::string> folders) const;

 private:
  const InstalledRecord& record_;
  std::unordered_map<std::uint64_t, const InstalledAddon*> by_project_;
  std::unordered_set<std::string> folders_;  // ASCII lower case
};

}  // namespace brenmar
