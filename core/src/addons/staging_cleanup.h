// Removal of a game's staging folder when the operation that prepared it ends.
//
// Whatever the outcome, the staging folder an operation prepared goes when the
// operation is done with it, except the staged copy of an install whose intent is
// pending; a removal that fails is ignored, since the next prepare_staging_folder
// empties the folder in any case. The folder that holds it is opened when the
// clean-up is made, right after the staging folder was: the removal goes through that
// folder and never follows a link, so a folder swapped for a link meanwhile leads it
// nowhere else.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "addons/install_intent.h"
#include "addons/work_folder.h"
#include "files/file_ops.h"
#include "files/open_folder.h"

namespace brenmar {

class StagingCleanup {
 public:
  StagingCleanup(FileOps& ops, const std::filesystem::path& path) : ops_(ops), name_(path.filename().string()) {
    if (auto parent = OpenFolder::open(path.parent_path())) parent_ = std::move(*parent);
  }
  // The whole staging folder of `game_folder`: the staged copies of installs whose
  // intent is pending stay (clear_staging, addons/work_folder.h).
  StagingCleanup(FileOps& ops, std::filesystem::path game_folder, const std::filesystem::path& staging)
      : StagingCleanup(ops, staging) {
    game_folder_ = std::move(game_folder);
    staging_ = staging;
  }
  // The extraction folder of `project`'s install: it stays while the install's intent
  // is there, since the install may be finished forward from it.
  StagingCleanup(FileOps& ops, const std::filesystem::path& extraction, std::filesystem::path game_folder,
                 std::uint64_t project)
      : StagingCleanup(ops, extraction) {
    game_folder_ = std::move(game_folder);
    project_ = project;
  }
  ~StagingCleanup() { remove(); }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;

  // The staged folders moved in: what is left goes now, an intent there or not.
  void remove_moved() {
    project_.reset();
    remove();
  }

  // Removes the folder now, for steps that must come after it; later calls do nothing.
  void remove() {
    if (done_) return;
    done_ = true;
    if (project_ && install_intent_pending(game_folder_, *project_)) return;
    if (staging_) {
      (void)clear_staging(game_folder_, *staging_, ops_);
      return;
    }
    if (parent_.valid()) (void)ops_.remove_tree_in(parent_, name_);
  }

 private:
  FileOps& ops_;
  OpenFolder parent_;
  std::string name_;
  std::filesystem::path game_folder_;             // for the whole staging folder, or a project's
  std::optional<std::filesystem::path> staging_;  // the whole staging folder
  std::optional<std::uint64_t> project_;          // an install's extraction folder
  bool done_ = false;
};

}  // namespace brenmar
