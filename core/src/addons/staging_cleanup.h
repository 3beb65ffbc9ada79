// Removal of a game's staging folder when the operation that prepared it ends.
//
// Whatever the outcome, the staging folder an operation prepared goes when the
// operation is done with it; a removal that fails is ignored, since the next
// prepare_staging_folder empties the folder in any case.
#pragma once

#include <filesystem>
#include <utility>

#include "files/file_ops.h"

namespace brenmar {

class StagingCleanup {
 public:
  StagingCleanup(FileOps& ops, std::filesystem::path path) : ops_(ops), path_(std::move(path)) {}
  ~StagingCleanup() { remove(); }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;

  // Removes the folder now, for steps that must come after it; later calls do nothing.
  void remove() {
    if (done_) return;
    done_ = true;
    (void)ops_.remove_tree(path_);
  }

 private:
  FileOps& ops_;
  std::filesystem::path path_;
  bool done_ = false;
};

}  // namespace brenmar
