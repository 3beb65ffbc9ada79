// Removal of a game's staging folder when the operation that prepared it ends.
//
// Whatever the outcome, the staging folder an operation prepared goes when the
// operation is done with it; a removal that fails is ignored, since the next
// prepare_staging_folder empties the folder in any case. The folder that holds it is
// opened when the clean-up is made, right after the staging folder was: the removal
// goes through that folder and never follows a link, so a folder swapped for a link
// meanwhile leads it nowhere else.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "files/file_ops.h"
#include "files/open_folder.h"

namespace brenmar {

class StagingCleanup {
 public:
  StagingCleanup(FileOps& ops, const std::filesystem::path& path) : ops_(ops), name_(path.filename().string()) {
    if (auto parent = OpenFolder::open(path.parent_path())) parent_ = std::move(*parent);
  }
  ~StagingCleanup() { remove(); }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;

  // Removes the folder now, for steps that must come after it; later calls do nothing.
  void remove() {
    if (done_) return;
    done_ = true;
    if (parent_.valid()) (void)ops_.remove_tree_in(parent_, name_);
  }

 private:
  FileOps& ops_;
  OpenFolder parent_;
  std::string name_;
  bool done_ = false;
};

}  // namespace brenmar
