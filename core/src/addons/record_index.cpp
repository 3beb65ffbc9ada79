/*
 * Goes over the installed record once to fill two lookups: pointers to the first entry of each
 * project, and a set of folder names in lower case, which is why the folder question lowers its
 * names before it looks.
 */
#include "addons/record_index.h"

#include "text/text_case.h"

namespace brenmar {

RecordIndex::RecordIndex(const InstalledRecord& record) : record_(record) {
  by_project_.reserve(record.size());
  for (const InstalledAddon& entry : record) {
    by_project_.emplace(entry.project, &entry);  // the first of a project stays
    for (const std::string& folder : entry.folders) folders_.insert(ascii_lowered(folder));
  }
}

const InstalledAddon* RecordIndex::first_with_project(std::uint64_t project) const {
  const auto found = by_project_.find(project);
  return found == by_project_.end() ? nullptr : found->second;
}

bool RecordIndex::has_folder_of(std::span<const std::string> folders) const {
  for (const std::string& folder : folders) {
    if (folders_.contains(ascii_lowered(folder))) return true;
  }
  return false;
}

}  // namespace brenmar
