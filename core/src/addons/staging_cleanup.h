// Removal of a game's staging folder when the operation that prepared it ends.
//
// Whatever the outcome, the staging folder an operation prepared goes when the
// operation is done with it, except the staged copy of an install whose intent is
// pending; a removal that fails is ignored, since the next prepare_staging_folder
// empties the folder in any case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "addons/install_intent.h"
#include "addons/work_folder.h"
#include "files/file_ops.h"

namespace brenmar {

class StagingCleanup {
 public:
  StagingCleanup(FileOps& ops, std::filesystem::path path) : ops_(ops), path_(std::move(path)) {}
  // The whole staging folder of `game_folder`: the staged copies of installs whose
  // intent is pending stay (clear_staging, addons/work_folder.h).
  StagingCleanup(FileOps& ops, std::filesystem::path game_folder, std::filesystem::path staging)
      : ops_(ops), path_(std::move(staging)), game_folder_(std::move(game_folder)) {}
  // The extraction folder of `project`'s install: it stays while the install's intent
  // is there, since the install may be finished forward from it.
  StagingCleanup(FileOps& ops, std::filesystem::path extraction, std::filesystem::path game_folder,
                 std::uint64_t project)
      : ops_(ops), path_(std::move(extraction)), game_folder_(std::move(game_folder)), project_(project) {}
  ~StagingCleanup() { remove(); }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;

  // The staged folders moved in: what is left goes now, an intent there or not.
  void remove_moved() {
    project_.reset();
    game_folder_.clear();
    remove();
  }

  // Removes the folder now, for steps that must come after it; later calls do nothing.
  void remove() {
    if (done_) return;
    done_ = true;
    if (project_) {
      if (!install_intent_pending(game_folder_, *project_)) (void)ops_.remove_tree(path_);
    } else if (game_folder_.empty()) {
      (void)ops_.remove_tree(path_);
    } else {
      (void)clear_staging(game_folder_, path_, ops_);
    }
  }

 private:
  FileOps& ops_;
  std::filesystem::path path_;
  std::filesystem::path game_folder_;     // set for the whole staging folder, or a project's
  std::optional<std::uint64_t> project_;  // an install's extraction folder
  bool done_ = false;
};

}  // namespace brenmar
